/*
 * Runs the editor's command messages and moves data between an edit and the system clipboard. Copy
 * packs up to three formats into one QMimeData: a picture when a renderer is given and returns a
 * non-null image, the own stream written by SaveToStream, and the selected text. Paste reads the
 * clipboard once into a TClipboardContent, preferring the own format over text, and then inserts
 * it. The commands that change the text go through the edit's History and then call UpdateLayout,
 * so layout follows each change.
 */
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
    // With nothing selected, the clipboard keeps what it held, and a cut that follows finds no
    // selection either.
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
        // Copying leaves the selection as it was, so this check still tells whether there was
        // anything to cut; a cut with nothing selected records no history step.
        if (HasSelection(edit)) {
            edit.History.RecordDelete(false);
            edit.UpdateLayout();
        }
        break;
    case CM_EDITPASTE:
        // With nothing pasteable on the clipboard, no history step is recorded and the layout is
        // not updated.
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
        // The old caret and anchor are kept so the history can restore them; the anchor then goes
        // to 1 and the caret to Capacity - 1, which spans the whole text.
        const int32_t oldCaret = edit.GapStart;
        const int32_t oldAnchor = edit.SelAnchor;
        edit.SetSelAnchor(1);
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
    // Every message, including unknown ones that fall through to default, returns 0.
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
    // A null pointer counts as nothing to paste.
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
    // When both formats are present the own format wins and Text stays empty, so a copy made by
    // EditCopy, which sets both, pastes with its styling.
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
    // Worked trace for "AB\r\nC": "AB" is inserted at the CR, then one line break, the LF is
    // skipped, and "C" goes in after the loop. A tab (9) flushes the run but inserts nothing.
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
            // A CR directly followed by an LF counts as one break, because i steps over the LF.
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
    // Without the own format this does nothing, unlike PasteClipboard, which falls back to the
    // text.
    if (!data || !data->hasFormat(KQRichTextMimeType))
        return;
    TBoundedReader stream(data->data(KQRichTextMimeType));
    LoadFromStream(edit, stream, false);
}
