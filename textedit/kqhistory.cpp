#include "textedit/kqhistory.h"

#include "textedit/editcmds.h"
#include "textedit/kqedit.h"

#include <QClipboard>
#include <QGuiApplication>

void TKQHistory::Clear()
{
    Editor.Modified = false;
}

void TKQHistory::RecordDelete(bool backwards)
{
    TKQEdit &e = Editor;
    if (!HasSelection(e)) {
        // The one line cell next to the caret becomes the selection.
        TKQCell cell = 0;
        if (backwards) {
            int32_t p = e.GapStart;
            do
                e.PrevCell(p, cell);
            while (cell != kcEndSentinel && !TKQEdit::IsVisibleOrBreak(cell));
            if (cell == kcEndSentinel) {
                e.SelAnchor = 0;
                return;
            }
            e.SelAnchor = e.LogicalIndex(p);
        } else {
            int32_t p = e.GapEnd;
            do
                e.NextCell(p, cell);
            while (cell != kcEndSentinel && !TKQEdit::IsVisibleOrBreak(cell));
            if (cell == kcEndSentinel) {
                e.SelAnchor = 0;
                return;
            }
            e.SelAnchor = e.LogicalIndex(p);
        }
    }
    e.DeleteSelection();
    e.Modified = true;
}

void TKQHistory::RecordPaste()
{
    // Read and checked first: damaged data leaves the selection in place.
    const TClipboardContent content = ReadClipboard(QGuiApplication::clipboard()->mimeData());
    if (content.Empty())
        return;
    if (HasSelection(Editor))
        Editor.DeleteSelection();
    Editor.SelAnchor = 0;
    InsertClipboardContent(Editor, content);
    Editor.Modified = true;
}

void TKQHistory::RecordFontChange(const TKQFont &font)
{
    TKQEdit &e = Editor;
    const int index = e.FontList.FindOrAdd(font);
    e.SelectedFont = font;
    if (HasSelection(e)) {
        e.ApplyFormatToSelection(kcFont | (TKQCell(index) & 0xFFFF));
    } else {
        e.SelAnchor = 0;
        InsertCaretFont(e);
    }
    e.Modified = true;
}

void TKQHistory::RecordParagraphChange(const TKQParaFormat &format)
{
    const int index = Editor.ParaFormats.FindOrAdd(format);
    SetParagraphCell(Editor, kcParaFormat | (TKQCell(index) & 0xFFFF));
    Editor.Modified = true;
}

void TKQHistory::RecordPageChange(const TPageProperties &)
{
}

void TKQHistory::RecordCaretMove(int32_t, int32_t)
{
}
