/*
 * Keeps the undo and redo journal of an animation's edits in a temporary file. Each record is
 * encoded as a byte stream and written at the position where the records in effect end. FIndex
 * holds every record's offset, kind and frame, so nothing is read back until an undo or redo needs
 * it. FUndoCount counts the records in effect; the entries past it are redo records, dropped by
 * the next Append or Rewrite. PushUndo builds a record from the document, merges it with a
 * previous record of the same kind where it can, and moves the document's base after pixel and
 * selection records. Undo and Redo read a record back with size checks and restore pixels, the
 * frame list or a delay, then select the frame concerned.
 */
#include "editors/imageundo.h"

#include "editors/pixelpack.h"
#include "foundation/kqstream.h"
#include "foundation/utilit.h"
#include "platform/exceptions.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// A snapshot larger than this is refused when read back (the journal is ours,
// but a damaged file must not make us allocate without bound).
constexpr qint64 MaxSnapshotPixels = 64LL * 1024 * 1024;
// A side of a pixel record holds at most the four strips round what the
// frames share and the box of what changed in it.
constexpr uint32_t MaxPatches = 5;
// Rows of a patch unpacked at once when it goes into a frame of its size.
constexpr int PatchBandRows = 64;

// Copies `from` into `to` at fromAt, as far as it lies in it; both
// Format_RGB32.
void CopyPixels(const QImage &from, QPoint fromAt, QImage &to)
{
    // fromAt may be negative or reach past `to`. Example: a 10x10 source at (-3, 2) in an 8x8
    // target clips to x 0..6, y 2..7, so source rows start at 0 and source columns at 3.
    const QRect r = to.rect().intersected(QRect(fromAt, from.size()));
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::memcpy(to.scanLine(y) + r.left() * 4, from.constScanLine(y - fromAt.y()) + (r.left() - fromAt.x()) * 4,
                    size_t(r.width()) * 4);
}

// Only a record of the pixels, or of the frame loaded or shown, makes them
// what the next edit is undone to: a change to the frame list or a delay
// leaves the picture as it was, and an edit still pending keeps its base.
bool SetsBase(int kind)
{
    return kind == TImageUndo::ukPixels || kind == TImageUndo::ukSelect;
}

QString WriteFailure(const QFile &file)
{
    return QStringLiteral("The undo journal \"%1\" cannot be written: %2").arg(file.fileName(), file.errorString());
}

} // namespace

TImageUndo::TImageUndo(TAnimDocument &doc) : FDoc(doc)
{
    // The file is opened with Truncate. If opening fails, it is removed before the exception, so
    // no file is left behind.
    FFileName = CreateTempFile();
    FFile.setFileName(FFileName);
    if (!FFile.open(QIODevice::ReadWrite | QIODevice::Truncate)) {
        const QString reason = FFile.errorString();
        QFile::remove(FFileName);
        throw Exception(QStringLiteral("The undo journal \"%1\" cannot be made: %2").arg(FFileName, reason));
    }
}

TImageUndo::~TImageUndo()
{
    FFile.close();
    // The journal exists only for this object's lifetime; its file goes with it.
    QFile::remove(FFileName);
}

// ---- Records --------------------------------------------------------------------

namespace {

QImage Unpack(const QByteArray &packed)
{
    // The pixel cap keeps a damaged record from asking for an unbounded image.
    return UnpackPixels(packed, MaxSnapshotPixels);
}

void WriteBytes(TStreamWriter &w, const QByteArray &bytes)
{
    // Every byte block has a 32-bit length prefix; ReadRecord reads it back with ReadU32 before
    // ReadBytes.
    w.WriteU32(uint32_t(bytes.size()));
    w.WriteBytes(bytes);
}

} // namespace

QByteArray TImageUndo::EncodeRecord(const TRecord &rec)
{
    TStreamWriter w;
    // Every record starts with kind and frame. Kinds without a case below, such as selection or
    // add, carry nothing more.
    w.WriteI32(rec.Kind);
    w.WriteI32(rec.Frame);
    switch (rec.Kind) {
    case ukPixels:
        w.WriteI32(rec.Moved.x());
        w.WriteI32(rec.Moved.y());
        // Before is written first, then After; ReadRecord must read them in the same order.
        for (const TPixels *side : {&rec.Before, &rec.After}) {
            w.WriteI32(side->Frame.width());
            w.WriteI32(side->Frame.height());
            w.WriteU32(uint32_t(side->Patches.size()));
            for (const TPatch &p : side->Patches) {
                w.WriteI32(p.At.x());
                w.WriteI32(p.At.y());
                WriteBytes(w, p.Pixels);
            }
        }
        break;
    case ukWhole:
        WriteBytes(w, rec.FramesBefore);
        WriteBytes(w, rec.FramesAfter);
        break;
    case ukMove:
        w.WriteI32(rec.Value1);
        break;
    case ukDelete:
        w.WriteI32(rec.Value1);
        WriteBytes(w, rec.Picture);
        break;
    case ukDelay:
        w.WriteI32(rec.Value1);
        w.WriteI32(rec.Value2);
        break;
    default:
        break;
    }
    return w.TakeData();
}

qint64 TImageUndo::RecordEnd(int index) const
{
    // A record runs to the next record's offset, or to FEnd for the last one. Example: offsets 0
    // and 40 with FEnd 100 give record 1 the bytes 40 to 100.
    return size_t(index) + 1 < FIndex.size() ? FIndex[size_t(index) + 1].Offset : FEnd;
}

QByteArray TImageUndo::ReadRecordBytes(int index) const
{
    const qint64 start = FIndex.at(size_t(index)).Offset;
    const qint64 length = RecordEnd(index) - start;
    if (!FFile.seek(start))
        throw EStreamError(QStringLiteral("The undo journal cannot be read: %1").arg(FFile.errorString()));
    // A short read, like a failed seek, raises a stream error rather than decoding partial bytes.
    QByteArray bytes = FFile.read(length);
    if (bytes.size() != length)
        throw EStreamError(QStringLiteral("The undo journal cannot be read: %1").arg(FFile.errorString()));
    return bytes;
}

TImageUndo::TRecord TImageUndo::ReadRecord(int index) const
{
    TBoundedReader r(ReadRecordBytes(index));
    TRecord rec;
    rec.Kind = r.ReadI32();
    rec.Frame = r.ReadI32();
    switch (rec.Kind) {
    case ukPixels: {
        const int32_t mx = r.ReadI32(), my = r.ReadI32();
        rec.Moved = QPoint(mx, my);
        for (TPixels *side : {&rec.Before, &rec.After}) {
            const int32_t w = r.ReadI32(), h = r.ReadI32();
            // The frame size is checked before it is used. The patch count is bounded by
            // MaxPatches before the vector is resized.
            if (w < 0 || h < 0 || qint64(w) * h > MaxSnapshotPixels)
                throw EStreamError(QStringLiteral("The undo journal is damaged."));
            side->Frame = QSize(w, h);
            side->Patches.resize(r.ReadCount(12, MaxPatches));
            for (TPatch &p : side->Patches) {
                const int32_t x = r.ReadI32(), y = r.ReadI32();
                p.At = QPoint(x, y);
                p.Pixels = r.ReadBytes(r.ReadU32());
            }
        }
        break;
    }
    case ukWhole:
        rec.FramesBefore = r.ReadBytes(r.ReadU32());
        rec.FramesAfter = r.ReadBytes(r.ReadU32());
        break;
    case ukMove:
        rec.Value1 = r.ReadI32();
        break;
    case ukDelete:
        rec.Value1 = r.ReadI32();
        rec.Picture = r.ReadBytes(r.ReadU32());
        break;
    case ukDelay:
        rec.Value1 = r.ReadI32();
        rec.Value2 = r.ReadI32();
        break;
    default:
        break;
    }
    return rec;
}

int TImageUndo::RecordKind(int index) const
{
    return FIndex.at(size_t(index)).Kind;
}

int TImageUndo::RecordFrame(int index) const
{
    return FIndex.at(size_t(index)).Frame;
}

bool TImageUndo::WriteAt(qint64 pos, const QByteArray &bytes)
{
    // True only if the seek, the whole write and the flush all succeed.
    return FFile.seek(pos) && FFile.write(bytes) == bytes.size() && FFile.flush();
}

void TImageUndo::Truncate(qint64 size)
{
    // FEnd always follows the file's size, so RecordEnd of the last record stays correct.
    FFile.resize(size);
    FEnd = size;
}

void TImageUndo::Rewrite(int index, const TRecord &rec)
{
    const qint64 pos = FIndex[size_t(index)].Offset;
    const QByteArray bytes = EncodeRecord(rec);
    // index must lie below FUndoCount; the redo records past it are dropped first.
    FIndex.resize(size_t(FUndoCount));
    if (!WriteAt(pos, bytes)) {
        // The record is half written: it is gone, with everything after it.
        Truncate(pos);
        FIndex.resize(size_t(index));
        FUndoCount = index;
        throw EStreamError(WriteFailure(FFile));
    }
    Truncate(pos + bytes.size());
    // The entry keeps its offset but takes the new kind and frame.
    FIndex[size_t(index)] = TEntry{pos, rec.Kind, rec.Frame};
}

void TImageUndo::Append(const TRecord &rec)
{
    // The new record overwrites the first redo record, or goes at the file's end when there is
    // none.
    const qint64 pos = size_t(FUndoCount) < FIndex.size() ? FIndex[size_t(FUndoCount)].Offset : FEnd;
    const QByteArray bytes = EncodeRecord(rec);
    // The redo records are dropped whether or not the write succeeds.
    FIndex.resize(size_t(FUndoCount));
    if (!WriteAt(pos, bytes)) {
        Truncate(pos);
        throw EStreamError(WriteFailure(FFile));
    }
    Truncate(pos + bytes.size());
    FIndex.push_back(TEntry{pos, rec.Kind, rec.Frame});
    ++FUndoCount;
    // A selection record leaves the document unmodified; any other kind marks it modified. Either
    // kind clears Sent.
    FDoc.Modified = rec.Kind != ukSelect;
    FDoc.Sent = false;
    if (FDoc.Hooks.DocChanged)
        FDoc.Hooks.DocChanged();
}

// ---- Recording ------------------------------------------------------------------

void TImageUndo::MakePixelRecord(TRecord &rec) const
{
    const TKeptPixels &base = FDoc.Base();
    const QImage &now = FDoc.Bitmap();
    // Changes compares the current bitmap with the base. Before patches come from the base's
    // original rows, After patches from the current bitmap.
    const TKeptPixels::TChanges changes = base.Changes(now);
    // The offset at which the original pixels now sit; Undo passes its negation.
    rec.Moved = base.OriginalAt();
    rec.Before.Frame = base.OriginalSize();
    for (const QRect &r : changes.Original)
        rec.Before.Patches.push_back({r.topLeft(), PackPixels(r.size(), base.OriginalRows(now, r))});
    rec.After.Frame = now.size();
    for (const QRect &r : changes.Picture)
        rec.After.Patches.push_back({r.topLeft(), PackPixels(now, r)});
}

void TImageUndo::PushUndo(int kind, int movedFrom)
{
    TRecord rec;
    rec.Kind = kind;
    rec.Frame = FDoc.CurrentFrame;
    const bool hasFrame = ValidFrame(FDoc.CurrentFrame);
    switch (kind) {
    case ukMove:
        // A negative movedFrom stands for the current frame's own index.
        rec.Value1 = movedFrom < 0 ? FDoc.CurrentFrame : movedFrom;
        break;
    case ukDelete:
        rec.Value1 = hasFrame ? FDoc.Animation.GetFrame(FDoc.CurrentFrame).Delay : 0;
        rec.Picture = PackPixels(FDoc.Bitmap(), FDoc.Bitmap().rect());
        break;
    case ukDelay:
        rec.Value1 = FDoc.OldDelay;
        rec.Value2 = hasFrame ? FDoc.Animation.GetFrame(FDoc.CurrentFrame).Delay : 0;
        break;
    default:
        break;
    }

    // Only a record of the same kind as the last one in effect can merge. A merge rewrites that
    // record, or drops just the redo records when nothing changed.
    if (FUndoCount > 0 && FIndex[size_t(FUndoCount - 1)].Kind == kind) {
        const int last = FUndoCount - 1;
        const TEntry &prev = FIndex[size_t(last)];
        bool merged = true;
        bool unchanged = false; // nothing to record, only the redo records go
        TRecord replaced;
        switch (kind) {
        case ukSelect:
            replaced = ReadRecord(last);
            replaced.Frame = rec.Frame;
            break;
        case ukMove:
            // Moving the same frame on: one record from its first index
            // to its last.
            merged = prev.Frame == rec.Value1;
            if (merged) {
                replaced = ReadRecord(last);
                replaced.Frame = rec.Frame;
            }
            break;
        case ukDelay:
            merged = prev.Frame == rec.Frame;
            if (merged) {
                replaced = ReadRecord(last);
                // Delay changes of one frame merge: the first old delay stays, and the latest new
                // one replaces Value2.
                replaced.Value2 = rec.Value2;
            }
            break;
        case ukAdd:
            // A second add of the same frame records nothing; only the redo records go.
            merged = unchanged = prev.Frame == rec.Frame;
            break;
        case ukPixels:
            // The frame the last record left, drawn over with itself.
            merged = unchanged = prev.Frame == rec.Frame && FDoc.Base().IsOriginal(FDoc.Bitmap());
            break;
        default: // every deletion is kept: each can be undone
            merged = false;
            break;
        }
        if (merged) {
            if (unchanged) {
                // Cutting the file at the last record's end drops every redo record's bytes.
                const qint64 end = RecordEnd(last);
                FIndex.resize(size_t(FUndoCount));
                Truncate(end);
            } else {
                Rewrite(last, replaced);
            }
            // Even a merged or unchanged pixel or selection record moves the base, so the next
            // pixel record compares against the current picture.
            if (SetsBase(kind))
                FDoc.SetBase();
            return;
        }
    }
    if (kind == ukPixels)
        MakePixelRecord(rec);
    Append(rec);
    if (SetsBase(kind))
        FDoc.SetBase();
}

void TImageUndo::PushWhole(const TAnimation &after)
{
    // A record is only made when some frame's pixels differ. The new animation is always installed
    // and the current frame reselected.
    const std::vector<const TTiledImage *> was = PixelsOf(FDoc.Animation), is = PixelsOf(after);
    if (!TTiledImage::SamePixels(was, is)) {
        TRecord rec;
        rec.Kind = ukWhole;
        rec.Frame = FDoc.CurrentFrame;
        rec.FramesBefore = TTiledImage::Pack(was);
        rec.FramesAfter = TTiledImage::Pack(is);
        Append(rec);
    }
    FDoc.Animation = after;
    FDoc.SelectFrame(FDoc.CurrentFrame);
}

bool TImageUndo::CanUndo(bool selectionFloats) const
{
    // The first record can't be undone, so undo needs a second one. A floating selection also
    // counts as something to undo.
    return FUndoCount > 1 || selectionFloats;
}

bool TImageUndo::CanRedo(bool strokeActive) const
{
    // Redo is refused while a stroke is active, even if redo records exist.
    return FIndex.size() > size_t(FUndoCount) && !strokeActive;
}

// ---- Undo and redo --------------------------------------------------------------

void TImageUndo::RestoreFrames(const QByteArray &packed)
{
    const std::vector<TTiledImage> pixels = TTiledImage::Unpack(packed);
    TAnimation &anim = FDoc.Animation;
    bool indexed = false;
    // Only frames that both the animation and the packed data have are restored; extra frames on
    // either side are left alone.
    for (int i = 0; i < anim.Count() && size_t(i) < pixels.size(); ++i) {
        anim.GetFrame(i).SetPixels(pixels[size_t(i)]);
        indexed = indexed || pixels[size_t(i)].Format() == QImage::Format_Indexed8;
    }
    // At the types of three bytes a pixel every frame is held so, as the
    // colours of the frames are counted.
    if (indexed && GetSignPixelFormat(SignColorType) == 24)
        anim.ChangeColorType(SignColorType);
}

void TImageUndo::RestoreFrameState(int frame, const TPixels &to, QPoint moved)
{
    if (!ValidFrame(frame))
        return;
    // Made on a copy (which shares the frame's tiles): a damaged record
    // leaves the frame as it was.
    TAnimFrame f = FDoc.Animation.GetFrame(frame);
    // Same size and no move: the patches are written in place in bands of PatchBandRows rows, so
    // no full-size image is built.
    if (f.Size() == to.Frame && moved == QPoint(0, 0)) {
        // Band by band into the frame: nothing of the picture's size is made.
        for (const TPatch &p : to.Patches)
            UnpackPixels(p.Pixels, MaxSnapshotPixels, PatchBandRows, [&f, &p](const QImage &band, int top) {
                f.SetBitmapAreaExactly(band, p.At + QPoint(0, top));
            });
    } else {
        // The frame changes size: made anew of the pixels that stay, where
        // they went, and the patches (which may cover it all).
        std::vector<QImage> patches;
        qint64 patched = 0;
        for (const TPatch &p : to.Patches) {
            patches.push_back(Unpack(p.Pixels));
            patched += qint64(patches.back().width()) * patches.back().height();
        }
        QImage image(to.Frame, QImage::Format_RGB32);
        // A null image for a non-empty size means the allocation failed.
        if (image.isNull() && !to.Frame.isEmpty())
            throw std::bad_alloc();
        image.fill(0xFF000000u);
        // Old pixels are copied only when the patches can't cover the whole frame. Example: a
        // 100x50 frame with one 100x50 patch has 5000 patched pixels, so the copy is skipped.
        if (patched < qint64(to.Frame.width()) * to.Frame.height())
            CopyPixels(f.Picture(), moved, image);
        for (size_t i = 0; i < patches.size(); ++i)
            CopyPixels(patches[i], to.Patches[i].At, image);
        f.SetBitmapExactly(image);
    }
    // The copy replaces the frame only after every patch unpacked, so an exception leaves the
    // frame untouched.
    FDoc.Animation.GetFrame(frame) = f;
    FDoc.SelectFrame(frame);
}

void TImageUndo::Undo()
{
    // The first record (window made, file loaded) is never undone.
    if (FUndoCount <= 1)
        return;
    const TRecord rec = ReadRecord(FUndoCount - 1);
    // The record still in effect after this undo; selection and add undos return to its frame.
    const TEntry before = FIndex[size_t(FUndoCount - 2)];
    --FUndoCount;
    TAnimation &anim = FDoc.Animation;
    switch (rec.Kind) {
    case ukPixels:
        RestoreFrameState(rec.Frame, rec.Before, -rec.Moved);
        break;
    case ukWhole:
        RestoreFrames(rec.FramesBefore);
        FDoc.SelectFrame(rec.Frame);
        break;
    case ukSelect:
        FDoc.SelectFrame(before.Frame);
        // A selection undo changes no picture, so it returns before MarkModified.
        return;
    case ukAdd:
        if (anim.Count() > 1 && ValidFrame(rec.Frame))
            anim.Delete(rec.Frame);
        FDoc.SelectFrame(before.Frame);
        break;
    case ukMove:
        anim.Move(rec.Frame, rec.Value1);
        FDoc.SelectFrame(rec.Value1);
        break;
    case ukDelete: {
        TAnimFrame frame;
        frame.SetBitmapExactly(Unpack(rec.Picture));
        frame.Delay = rec.Value1;
        // The saved index is clamped to the current count. Example: frame 7 in a 3-frame animation
        // is inserted at 3.
        const int index = std::clamp(rec.Frame, 0, anim.Count());
        anim.Insert(index, frame);
        FDoc.SelectFrame(index);
        break;
    }
    case ukDelay:
        if (ValidFrame(rec.Frame))
            anim.GetFrame(rec.Frame).Delay = rec.Value1;
        FDoc.SelectFrame(rec.Frame);
        break;
    default:
        return;
    }
    FDoc.MarkModified();
}

void TImageUndo::Redo()
{
    if (!CanRedo())
        return;
    const TRecord rec = ReadRecord(FUndoCount);
    ++FUndoCount;
    TAnimation &anim = FDoc.Animation;
    switch (rec.Kind) {
    case ukPixels:
        RestoreFrameState(rec.Frame, rec.After, rec.Moved);
        break;
    case ukWhole:
        RestoreFrames(rec.FramesAfter);
        FDoc.SelectFrame(rec.Frame);
        break;
    case ukSelect:
        FDoc.SelectFrame(rec.Frame);
        return;
    case ukAdd: {
        const int index = std::clamp(rec.Frame, 0, anim.Count());
        // The re-added frame is black, sized like the frame before it, or like the current bitmap
        // when it goes first.
        anim.Insert(index, TAnimFrame::Black(index > 0 ? anim.GetFrame(index - 1).Size() : FDoc.Bitmap().size()));
        FDoc.SelectFrame(index);
        break;
    }
    case ukMove:
        anim.Move(rec.Value1, rec.Frame);
        FDoc.SelectFrame(rec.Frame);
        break;
    case ukDelete: {
        int f = rec.Frame;
        // The only frame is never deleted, and an invalid index does nothing. The count was
        // already advanced, though.
        if (anim.Count() < 2 || !ValidFrame(f))
            return;
        anim.Delete(f);
        // When the deleted frame was last, the new last frame is selected.
        if (f == anim.Count())
            --f;
        FDoc.SelectFrame(f);
        break;
    }
    case ukDelay:
        if (ValidFrame(rec.Frame))
            anim.GetFrame(rec.Frame).Delay = rec.Value2;
        FDoc.SelectFrame(rec.Frame);
        break;
    default:
        return;
    }
    FDoc.MarkModified();
}
