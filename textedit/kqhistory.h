#pragma once
// The editor's undo history: every change to a text goes through it, and it
// both performs the change and records it for undo and redo.
//
// This is the history's interface as the editing code calls it. It performs
// each change but keeps no records yet, so nothing can be undone.
#include "textedit/kqobjs.h"
#include "textedit/pageprops.h"

#include <cstdint>

class TKQEdit;

class TKQHistory {
public:
    explicit TKQHistory(TKQEdit &editor) : Editor(editor) {}
    TKQHistory(const TKQHistory &) = delete;
    TKQHistory &operator=(const TKQHistory &) = delete;

    // Forgets every record; the editor is no longer modified.
    void Clear();
    bool CanUndo() const { return false; }
    bool CanRedo() const { return false; }
    void Undo() {}
    void Redo() {}

    // Deletes the selection, or without one the line cell after (before, when
    // backwards) the caret.
    void RecordDelete(bool backwards);
    // Replaces the selection by what the clipboard holds. The clipboard's data
    // is read and checked before anything changes; bad data raises and
    // changes nothing.
    void RecordPaste();
    // Applies the font to the selection, or at the caret.
    void RecordFontChange(const TKQFont &font);
    // Gives the caret's paragraph the format (found or added in the list).
    void RecordParagraphChange(const TKQParaFormat &format);
    // Records a page settings change before the caller applies it.
    void RecordPageChange(const TPageProperties &pp);
    // Records a caret or selection move that already happened.
    void RecordCaretMove(int32_t oldCaret, int32_t oldAnchor);

private:
    TKQEdit &Editor;
};
