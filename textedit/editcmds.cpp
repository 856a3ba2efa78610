#include "textedit/editcmds.h"

#include "textedit/kqhistory.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

const QString KQRichTextFormatName = QStringLiteral("cfKQRichText");
const QString KQRichTextMimeType =
    QStringLiteral("application/x-qt-windows-mime;value=\"cfKQRichText\"");

static QClipboard *Clipboard()
{
    return QGuiApplication::clipboard();
}

// ---- Commands --------------------------------------------------------------

static void EditCopy(TKQEdit &edit, const TSelectionRenderer &render)
{
    if (!HasSelection(edit))
        return;
    auto *data = new QMimeData;
    if (render) {
        const QImage picture = render(edit);
        if (!picture.isNull())
            data->setImageData(picture);
    }
    CopyOwnFormat(edit, *data);
    data->setText(GetSelectedText(edit));
    Clipboard()->setMimeData(data);  // the clipboard owns it
}

int EditCommand(TKQEdit &edit, uint32_t message, const TSelectionRenderer &render)
{
    switch (message) {
    case CM_EDITCOPY:
        EditCopy(edit, render);
        break;
    case CM_EDITCUT:
        EditCopy(edit, render);
        if (HasSelection(edit)) {
            edit.History.RecordDelete(false);
            edit.UpdateLayout();
        }
        break;
    case CM_EDITPASTE:
        if (CanPaste()) {
            edit.History.RecordPaste();
            edit.UpdateLayout();
        }
        break;
    case CM_EDITCLEAR:
        edit.History.RecordDelete(false);
        edit.UpdateLayout();
        break;
    case CM_EDITSELECTALL: {
        const int32_t oldCaret = edit.GapStart;
        const int32_t oldAnchor = edit.SelAnchor;
        edit.SelAnchor = 1;
        MoveCaret(edit, edit.Capacity - 1);
        edit.History.RecordCaretMove(oldCaret, oldAnchor);
        UpdateCaretAttributes(edit);
        break;
    }
    case CM_EDITUNDO:
        edit.History.Undo();
        edit.UpdateLayout();
        break;
    case CM_EDITREDO:
        edit.History.Redo();
        edit.UpdateLayout();
        break;
    default:
        break;
    }
    return 0;
}

// ---- Clipboard transfers ---------------------------------------------------

void CopyOwnFormat(TKQEdit &edit, QMimeData &data)
{
    TStreamWriter out;
    SaveToStream(edit, out, true);
    data.setData(KQRichTextMimeType, out.Data());
}

bool CanPaste(const QMimeData *data)
{
    return data && (data->hasFormat(KQRichTextMimeType) || data->hasText());
}

bool CanPaste()
{
    return CanPaste(Clipboard()->mimeData());
}

TClipboardContent ReadClipboard(const QMimeData *data)
{
    TClipboardContent content;
    if (!data)
        return content;
    if (data->hasFormat(KQRichTextMimeType)) {
        TBoundedReader stream(data->data(KQRichTextMimeType));
        content.Fragment = ReadKqtStream(stream);
    } else if (data->hasText()) {
        content.Text = data->text();
    }
    return content;
}

void InsertClipboardContent(TKQEdit &edit, const TClipboardContent &content)
{
    if (content.Fragment) {
        InsertKqtFragment(edit, *content.Fragment, false);
        return;
    }
    // Runs of characters go in as styled text; CR LF, LF and CR end a line.
    const QString &text = content.Text;
    QString run;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u >= 32) {
            run += QChar(u);
            continue;
        }
        if (!run.isEmpty()) {
            edit.InsertStyledText(run);
            run.clear();
        }
        if (u == 13 || u == 10) {
            edit.InsertFormatCell(kcLineBreak);
            if (u == 13 && i + 1 < text.size() && text[i + 1] == QChar(10))
                ++i;
        }
    }
    if (!run.isEmpty())
        edit.InsertStyledText(run);
}

void PasteClipboard(TKQEdit &edit)
{
    InsertClipboardContent(edit, ReadClipboard(Clipboard()->mimeData()));
}

void PasteOwnFormat(TKQEdit &edit)
{
    const QMimeData *data = Clipboard()->mimeData();
    if (!data || !data->hasFormat(KQRichTextMimeType))
        return;
    TBoundedReader stream(data->data(KQRichTextMimeType));
    LoadFromStream(edit, stream, false);
}

// ---- Caret helpers -----------------------------------------------------------

bool HasSelection(const TKQEdit &edit)
{
    return edit.SelAnchor >= 1 && edit.CountVisibleBetween(edit.SelAnchor, edit.GapStart) != 0;
}

QString GetSelectedText(const TKQEdit &edit)
{
    QString text;
    if (edit.SelAnchor == 0)
        return text;
    const int32_t lo = std::clamp(std::min(edit.SelAnchor, edit.GapStart), 1, edit.TextLength() + 1);
    const int32_t hi = std::clamp(std::max(edit.SelAnchor, edit.GapStart), 1, edit.TextLength() + 1);
    int32_t p = edit.PhysicalIndex(lo);
    TKQCell cell;
    while (edit.LogicalIndex(p) < hi) {
        edit.NextCell(p, cell);
        if (cell == kcEndSentinel)
            break;
        if (IsCharCell(cell))
            text += QChar(char16_t(cell & 0xFFFF));
        else if (cell == kcLineBreak || cell == kcPageBreak)
            text += QStringLiteral("\r\n");
    }
    return text;
}

int32_t MoveCaret(TKQEdit &edit, int32_t p)
{
    const int32_t moved = edit.MoveGap(p);
    int32_t q = edit.GapEnd;
    TKQCell cell;
    for (;;) {
        edit.NextCell(q, cell);
        if (cell == kcEndSentinel || TKQEdit::IsVisibleOrBreak(cell))
            break;
    }
    // The caret stands after the format cells in front of the next line cell.
    if (cell != kcEndSentinel && q - 1 > edit.GapEnd)
        edit.MoveGap(q - 1);
    return moved;
}

bool MoveCaretLeft(TKQEdit &edit)
{
    const int32_t caret = edit.GapStart;
    MoveCaret(edit, edit.MoveByVisible(edit.GapStart, -1));
    return edit.CountVisibleBetween(caret, edit.GapStart) != 0;
}

bool MoveCaretRight(TKQEdit &edit)
{
    const int32_t caret = edit.GapStart;
    MoveCaret(edit, edit.MoveByVisible(edit.GapStart, 1));
    return edit.CountVisibleBetween(caret, edit.GapStart) != 0;
}

void UpdateCaretAttributes(TKQEdit &edit)
{
    TKQAttrState state;
    edit.GetStateAt(edit.GapEnd, state);
    if (IsHardBreak(state.Cell)) {
        TKQAttrState before;
        edit.GetStateBefore(edit.GapStart, before);
        if (!IsHardBreak(before.Cell))
            state = before;
    }
    if (edit.FontList.ValidIndex(state.Font) &&
        state.Font != edit.FontList.IndexOf(edit.SelectedFont)) {
        edit.SelectedFont = edit.FontList[state.Font];
        emit edit.OnFontChange(edit.SelectedFont);
    }
    if (state.Color & int32_t(kcCustomColor)) {
        const int index = state.Color & 0x7FFF;
        if (const TKQTextColor *pair = edit.TextColorList.Find(index)) {
            const bool changed = edit.SelectedColor != CustomColorCode ||
                                 edit.CustomForeColor != pair->Fore ||
                                 edit.CustomBackColor != pair->Back;
            edit.CustomColorIndex = index;
            edit.SelectedColor = CustomColorCode;
            edit.CustomForeColor = pair->Fore;
            edit.CustomBackColor = pair->Back;
            if (changed)
                emit edit.OnColorChange(CustomColorCode, pair->Fore, pair->Back);
        }
    } else if (state.Color != edit.SelectedColor) {
        edit.SelectedColor = state.Color;
        emit edit.OnColorChange(state.Color, edit.CustomForeColor, edit.CustomBackColor);
    }
    if (state.Outline != edit.SelectedOutline) {
        edit.SelectedOutline = state.Outline;
        emit edit.OnOutLineChange(state.Outline);
    }
    if (state.OutlineColor != edit.SelectedOutlineColor) {
        edit.SelectedOutlineColor = state.OutlineColor;
        emit edit.OnOutLineColorChange(state.OutlineColor);
    }
}

void InsertCaretFont(TKQEdit &edit)
{
    const int index = edit.FontList.FindOrAdd(edit.SelectedFont);
    edit.InsertFormatCell(kcFont | (TKQCell(index) & 0xFFFF));
    edit.RemoveRedundantFormat();
}

void SetCaretColor(TKQEdit &edit, int32_t code, TColor fore, TColor back)
{
    edit.SelectedColor = code;
    if (code == CustomColorCode) {
        edit.CustomForeColor = fore;
        edit.CustomBackColor = back;
        edit.CustomColorIndex = edit.TextColorList.FindOrAdd(TKQTextColor(fore, back));
    }
}

void SetSelFont(TKQEdit &edit, const TKQFont &font)
{
    TKQAttrState state;
    edit.GetStateAt(edit.GapEnd, state);
    if (!HasSelection(edit) && !IsHardBreak(state.Cell)) {
        edit.SelectedFont = font;  // for the next typed text
        return;
    }
    edit.History.RecordFontChange(font);
    edit.UpdateLayout();
}
