#pragma once
// The undo journal of an image window: a temporary file of records, each a
// change to the current frame's pixels or to the frame list. Records of the
// same kind that follow each other are merged or dropped, so that browsing,
// reordering and unchanged strokes do not grow the file. Recording a change
// marks the document modified and not sent and tells the main window.
//
// A pixel record keeps, of the frame it was made on, the pixels the edit
// changed as they were before and after (packed by PackPixels), so undo and
// redo put back exactly that frame whichever frame is shown, and an edit
// costs what it changed, not the picture: a stroke the rectangle it drew
// in, a canvas grown or cut the strips it added or cut (with where the
// pixels that stay moved). A move keeps where the frame came from. A record
// is written whole before it counts; a failed write cuts the file back and
// raises.
#include "editors/animation.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <cstdint>
#include <vector>

class TImageUndo {
public:
    enum TUndoKind : int32_t {
        ukPixels = 0, // an edit of the current frame's pixels
        ukSelect = 1, // a frame loaded or selected
        ukAdd = 2,    // a frame added (after it was selected)
        ukMove = 3,   // a frame moved (after the move)
        ukDelete = 4, // a frame about to be deleted
        ukDelay = 5,  // a frame's delay changed
        ukWhole = 6,  // the whole picture changed (a colour type change, the colours a GIF holds)
    };

    // Makes the journal's temporary file (raises when it cannot).
    explicit TImageUndo(TAnimDocument &doc);
    // Deletes the file.
    virtual ~TImageUndo();
    TImageUndo(const TImageUndo &) = delete;
    TImageUndo &operator=(const TImageUndo &) = delete;

    // Records the document's current state; movedFrom is the index a moved
    // frame had before the move (kind 3 only). Raises when it cannot write.
    void PushUndo(int kind, int movedFrom = -1);
    // The frames become `after` (as many as the document has) in one step
    // that Undo takes back: kind 6, holding every frame before and after,
    // each tile once however many frames share it; nothing is recorded when
    // no pixel changed. The current frame must hold what the window shows,
    // with no stroke pending. Raises, the frames as they were, when it
    // cannot write.
    void PushWhole(const TAnimation &after);
    bool CanUndo(bool selectionFloats = false) const;
    bool CanRedo(bool strokeActive = false) const;
    // The window first drops a floating selection (which may record) and
    // clears the selection.
    void Undo();
    void Redo();

    int UndoCount() const { return FUndoCount; }
    int RecordCount() const { return int(FIndex.size()); }
    qint64 FileSize() const { return FEnd; }
    QString FileName() const { return FFileName; }
    // The kind, frame and bytes of a record (for tests and diagnostics).
    int RecordKind(int index) const;
    int RecordFrame(int index) const;
    qint64 RecordSize(int index) const { return RecordEnd(index) - FIndex.at(size_t(index)).Offset; }
    QByteArray ReadRecordBytes(int index) const;

protected:
    // Writes the bytes at pos; false on failure. Tests fail it on purpose.
    virtual bool WriteAt(qint64 pos, const QByteArray &bytes);

private:
    // Pixels of a frame, lying at At in it.
    struct TPatch {
        QPoint At;
        QByteArray Pixels; // PackPixels
    };
    // A frame's size, and its pixels that the frame on the other side of an
    // edit does not hold.
    struct TPixels {
        QSize Frame;
        std::vector<TPatch> Patches;
    };
    struct TRecord {
        int32_t Kind = -1;
        int32_t Frame = 0;
        int32_t Value1 = 0; // kind 3: moved from; 4: delay; 5: old delay
        int32_t Value2 = 0; // kind 5: new delay
        QByteArray Picture; // kind 4: the frame (PackPixels)
        // Kind 0: the frame before and after the edit, and where the pixels
        // before lie after it.
        TPixels Before, After;
        QPoint Moved;
        QByteArray FramesBefore, FramesAfter; // kind 6: every frame (TTiledImage::Pack)
    };
    // What the journal knows of each record without reading it.
    struct TEntry {
        qint64 Offset = 0;
        int32_t Kind = -1;
        int32_t Frame = 0;
    };

    TRecord ReadRecord(int index) const;
    static QByteArray EncodeRecord(const TRecord &r);
    // The current frame's change since its base, as a pixel record has it.
    void MakePixelRecord(TRecord &rec) const;
    qint64 RecordEnd(int index) const;
    // Replaces the record at index in place and drops every record after it.
    void Rewrite(int index, const TRecord &r);
    void Append(const TRecord &r);
    void Truncate(qint64 size);
    // Makes the frame what `to` says, its pixels lying at `moved` in it
    // (those `to` does not hold), and shows it.
    void RestoreFrameState(int frame, const TPixels &to, QPoint moved);
    // Every frame takes its pixels from the packed frames (kind 6).
    void RestoreFrames(const QByteArray &packed);
    bool ValidFrame(int frame) const { return frame >= 0 && frame < FDoc.Animation.Count(); }

    TAnimDocument &FDoc;
    QString FFileName;
    mutable QFile FFile;
    std::vector<TEntry> FIndex;
    int FUndoCount = 0;
    qint64 FEnd = 0;
};
