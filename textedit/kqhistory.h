#pragma once
// The editor's undo history: every change to a text goes through it, and it
// both performs the change and records it for undo and redo.
//
// Records are kept one after the other in one byte stream, in the same little-
// endian form a history file would hold; the removed or replaced text travels
// in a record as a ".kqt" fragment. Undo and Redo replay the run of records of
// one group (typing, deleting, attributes, caret moves, paragraph, page) at a
// time. A change and its record never part: a record is written before its
// change is made, or the change is taken back when the record cannot be
// written.
#include "foundation/kqstream.h"
#include "textedit/kqobjs.h"
#include "textedit/pageprops.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

class TKQEdit;

// Groups: undo and redo handle runs of records of one group together.
enum : uint8_t { hgTyping = 0, hgDeleting = 1, hgAttribute = 2, hgCaret = 3, hgParagraph = 4, hgPage = 5 };
// Kinds of record.
enum : uint8_t {
    hkTyped = 0, hkOverwritten = 1, hkAttribute = 2, hkCaretMove = 3, hkParagraph = 4, hkPage = 5,
    hkPaste = 6, hkDeletion = 7
};
// Flags of a record.
enum : uint8_t {
    hfFont = 1, hfColor = 2, hfSingleCell = 8, hfBackwards = 16, hfAnchorAfter = 32, hfOutline = 64,
    hfOutlineColor = 128
};
// OldPara of a paragraph change whose paragraph had no paragraph cell of its own.
constexpr int32_t NoParaCell = 0xFFFF;

// One record.
struct TKQOperation {
    uint8_t Group = 0;
    uint8_t Kind = 0;
    QByteArray Data;          // ".kqt" fragment (kinds 2, 6, 7)
    QString Text;             // typed or overwritten characters (kinds 0, 1)
    int32_t Font = 0;         // kinds 0, 1: of the characters; kind 2: the new font
    int32_t Color = 0;        // colour value, 0x8000 + pair index for a custom pair
    uint8_t Outline = 0;
    int32_t OutlineColor = 255;
    int32_t OldFont = 0;      // kind 2 without a selection: the font in force at the caret before
    int32_t OldPara = 0;      // kind 4
    int32_t NewPara = 0;
    uint32_t Cell = 0;        // kinds 0, 1
    int32_t CaretDelta = 0;   // kind 3: line cells from the old caret to the new one
    int32_t NewAnchorDelta = 0;
    int32_t OldAnchorDelta = 0;
    uint8_t Flags = 0;
    TPageProperties OldPage;  // kind 5
    TPageProperties NewPage;

    // Kinds 0 and 1 carry attributes for every styled cell, so a break or a
    // field redoes in the style it was typed in.
    bool HasAttributes() const;
    void SaveToStream(TStreamWriter &stream) const;
    // Raises EStreamError for a short or damaged record.
    void LoadFromStream(TBoundedReader &stream);
};

class TKQHistory {
public:
    explicit TKQHistory(TKQEdit &editor) : Editor(editor) {}
    TKQHistory(const TKQHistory &) = delete;
    TKQHistory &operator=(const TKQHistory &) = delete;

    // Forgets every record; the editor is no longer modified.
    void Clear();
    bool CanUndo() const { return Position > 0; }
    bool CanRedo() const { return Position < int32_t(Offsets.size()); }
    // Replay the run of records of one group backwards or forwards. A replay
    // that fails part way clears the history and raises.
    void Undo();
    void Redo();

    // Types one cell at the caret: replaces the selection, honours overwrite
    // mode, frames characters and styled cells with the caret attributes.
    void RecordTypedCell(uint32_t cell);
    // Deletes the selection, or without one the line cell after (before, when
    // backwards) the caret. With nothing to delete nothing is recorded.
    void RecordDelete(bool backwards);
    // Replaces the selection by what the clipboard holds. The clipboard's data
    // is read and checked before anything changes; bad data raises and
    // changes nothing.
    void RecordPaste();
    // Applies the font to the selection, or at the caret.
    void RecordFontChange(const TKQFont &font);
    // Colour, outline and outline colour: applied to the selection; without
    // one only the caret attribute changes.
    void RecordColorChange(int32_t code, TColor fore, TColor back);
    void RecordOutlineChange(uint8_t value);
    void RecordOutlineColorChange(int32_t value);
    // Gives the caret's paragraph the format (found or added in the list).
    void RecordParagraphChange(const TKQParaFormat &format);
    // Sets the page settings; a change to the same settings records nothing.
    void RecordPageChange(const TPageProperties &pp);
    // Records a caret or selection move that already happened.
    void RecordCaretMove(int32_t oldCaret, int32_t oldAnchor);

    // Records and their bytes (tests and measurements).
    int32_t Count() const { return int32_t(Offsets.size()); }
    int32_t Done() const { return Position; }
    TKQOperation Read(int32_t index) const;
    qsizetype StreamSize() const { return Stream.size(); }

private:
    // Appends op after merging it into the record before it. Raises when it
    // cannot be stored (the history then holds the records before it).
    void Add(TKQOperation op);
    // False when the merge left nothing to add.
    bool Merge(TKQOperation &op);
    // A character typed in the style of the run before it joins that run's
    // record in place, so a key costs the same however long the run is.
    // False when it cannot join.
    bool JoinRun(const TKQOperation &op);
    void DropLast();
    // Records the deletion of the selection (kind 7) in group, then deletes it.
    void RecordSelectionDeletion(uint8_t group, uint8_t flags);
    // The selection as a fragment; flag 32 when the anchor lies after the caret.
    QByteArray SelectionData() const;
    uint8_t AnchorFlag() const;
    // An attribute change of the selection (kind 2).
    void RecordAttribute(TKQOperation op, const std::vector<uint32_t> &cells);
    void Replay(const TKQOperation &op, bool undo);
    // Replays the run of records of one group before (undo) or after Position.
    void ReplayGroup(bool undo);
    void SetCaretAttributes(const TKQOperation &op);
    // Deletes the n line cells before the caret, or after it when forwards.
    void DeleteLineCells(int32_t n, bool forwards);
    // Reads a fragment in at the caret; the anchor ends before it, the caret after.
    void InsertData(const QByteArray &data);
    int32_t RunLength(const TKQOperation &op) const;

    TKQEdit &Editor;
    QByteArray Stream;             // the records, one after the other
    std::vector<uint32_t> Offsets; // where each record starts
    int32_t Position = 0;          // records done; those from Position on are redoable
};
