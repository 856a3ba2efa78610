#include "editors/imageundo.h"

#include "foundation/kqstream.h"
#include "foundation/utilit.h"
#include "platform/exceptions.h"

#include <algorithm>

namespace {

// A snapshot larger than this is refused when read back (the journal is ours,
// but a damaged file must not make us allocate without bound).
constexpr qint64 MaxSnapshotPixels = 64LL * 1024 * 1024;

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
    QFile::remove(FFileName);
}

// ---- Records --------------------------------------------------------------------

QByteArray TImageUndo::PackImage(const QImage &image)
{
    const QImage img = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
    TStreamWriter w;
    w.WriteI32(img.width());
    w.WriteI32(img.height());
    for (int y = 0; y < img.height(); ++y)
        w.Write(img.constScanLine(y), qsizetype(img.width()) * 4);
    return qCompress(w.Data(), 1);
}

QImage TImageUndo::UnpackImage(const QByteArray &packed)
{
    const QByteArray raw = qUncompress(packed);
    TBoundedReader r(raw);
    const int32_t w = r.ReadI32(), h = r.ReadI32();
    if (w < 0 || h < 0 || qint64(w) * h > MaxSnapshotPixels || r.Remaining() != qint64(w) * h * 4)
        throw EStreamError(QStringLiteral("The undo journal is damaged."));
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        r.Read(img.scanLine(y), qsizetype(w) * 4);
    return img;
}

namespace {

void WriteBytes(TStreamWriter &w, const QByteArray &bytes)
{
    w.WriteU32(uint32_t(bytes.size()));
    w.WriteBytes(bytes);
}

} // namespace

QByteArray TImageUndo::EncodeRecord(const TRecord &rec)
{
    TStreamWriter w;
    w.WriteI32(rec.Kind);
    w.WriteI32(rec.Frame);
    switch (rec.Kind) {
    case ukPixels:
        for (const TPatch *p : {&rec.Before, &rec.After}) {
            w.WriteI32(p->Frame.width());
            w.WriteI32(p->Frame.height());
            w.WriteI32(p->At.x());
            w.WriteI32(p->At.y());
            WriteBytes(w, p->Pixels);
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
    return size_t(index) + 1 < FIndex.size() ? FIndex[size_t(index) + 1].Offset : FEnd;
}

QByteArray TImageUndo::ReadRecordBytes(int index) const
{
    const qint64 start = FIndex.at(size_t(index)).Offset;
    const qint64 length = RecordEnd(index) - start;
    if (!FFile.seek(start))
        throw EStreamError(QStringLiteral("The undo journal cannot be read: %1").arg(FFile.errorString()));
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
    case ukPixels:
        for (TPatch *p : {&rec.Before, &rec.After}) {
            const int32_t w = r.ReadI32(), h = r.ReadI32();
            p->Frame = QSize(w, h);
            const int32_t x = r.ReadI32(), y = r.ReadI32();
            p->At = QPoint(x, y);
            p->Pixels = r.ReadBytes(r.ReadU32());
        }
        break;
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
    return FFile.seek(pos) && FFile.write(bytes) == bytes.size() && FFile.flush();
}

void TImageUndo::Truncate(qint64 size)
{
    FFile.resize(size);
    FEnd = size;
}

void TImageUndo::Rewrite(int index, const TRecord &rec)
{
    const qint64 pos = FIndex[size_t(index)].Offset;
    const QByteArray bytes = EncodeRecord(rec);
    FIndex.resize(size_t(FUndoCount));
    if (!WriteAt(pos, bytes)) {
        // The record is half written: it is gone, with everything after it.
        Truncate(pos);
        FIndex.resize(size_t(index));
        FUndoCount = index;
        throw EStreamError(WriteFailure(FFile));
    }
    Truncate(pos + bytes.size());
    FIndex[size_t(index)] = TEntry{pos, rec.Kind, rec.Frame};
}

void TImageUndo::Append(const TRecord &rec)
{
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
    if (base.OriginalSize() != now.size()) {
        // The canvas changed size: both whole.
        rec.Before = TPatch{base.OriginalSize(), QPoint(0, 0), PackImage(base.Whole())};
        rec.After = TPatch{now.size(), QPoint(0, 0), PackImage(now)};
        return;
    }
    const QRect changed = base.Changed(now);
    if (changed.isEmpty()) { // (QImage::copy of an empty rectangle copies all)
        rec.Before = rec.After = TPatch{now.size(), QPoint(0, 0), PackImage(QImage())};
        return;
    }
    rec.Before = TPatch{now.size(), changed.topLeft(), PackImage(base.Original(now, changed))};
    rec.After = TPatch{now.size(), changed.topLeft(), PackImage(now.copy(changed))};
}

void TImageUndo::PushUndo(int kind, int movedFrom)
{
    TRecord rec;
    rec.Kind = kind;
    rec.Frame = FDoc.CurrentFrame;
    const bool hasFrame = ValidFrame(FDoc.CurrentFrame);
    switch (kind) {
    case ukMove:
        rec.Value1 = movedFrom < 0 ? FDoc.CurrentFrame : movedFrom;
        break;
    case ukDelete:
        rec.Value1 = hasFrame ? FDoc.Animation.GetFrame(FDoc.CurrentFrame).Delay : 0;
        rec.Picture = PackImage(FDoc.Bitmap());
        break;
    case ukDelay:
        rec.Value1 = FDoc.OldDelay;
        rec.Value2 = hasFrame ? FDoc.Animation.GetFrame(FDoc.CurrentFrame).Delay : 0;
        break;
    default:
        break;
    }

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
                replaced.Value2 = rec.Value2;
            }
            break;
        case ukAdd:
            merged = unchanged = prev.Frame == rec.Frame;
            break;
        case ukPixels:
            // The frame the last record left, drawn over with itself.
            merged = unchanged = prev.Frame == rec.Frame && FDoc.Base().OriginalSize() == FDoc.Bitmap().size()
                                 && FDoc.Base().Changed(FDoc.Bitmap()).isEmpty();
            break;
        default: // every deletion is kept: each can be undone
            merged = false;
            break;
        }
        if (merged) {
            if (unchanged) {
                const qint64 end = RecordEnd(last);
                FIndex.resize(size_t(FUndoCount));
                Truncate(end);
            } else {
                Rewrite(last, replaced);
            }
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
    return FUndoCount > 1 || selectionFloats;
}

bool TImageUndo::CanRedo(bool strokeActive) const
{
    return FIndex.size() > size_t(FUndoCount) && !strokeActive;
}

// ---- Undo and redo --------------------------------------------------------------

void TImageUndo::RestoreFrames(const QByteArray &packed)
{
    const std::vector<TTiledImage> pixels = TTiledImage::Unpack(packed);
    TAnimation &anim = FDoc.Animation;
    bool indexed = false;
    for (int i = 0; i < anim.Count() && size_t(i) < pixels.size(); ++i) {
        anim.GetFrame(i).SetPixels(pixels[size_t(i)]);
        indexed = indexed || pixels[size_t(i)].Format() == QImage::Format_Indexed8;
    }
    // At the types of three bytes a pixel every frame is held so, as the
    // colours of the frames are counted.
    if (indexed && GetSignPixelFormat(SignColorType) == 24)
        anim.ChangeColorType(SignColorType);
}

void TImageUndo::RestoreFrameState(int frame, const TPatch &pixels)
{
    if (!ValidFrame(frame))
        return;
    TAnimFrame &f = FDoc.Animation.GetFrame(frame);
    const QImage image = UnpackImage(pixels.Pixels);
    if (pixels.At == QPoint(0, 0) && image.size() == pixels.Frame)
        f.SetBitmapExactly(image);
    else
        f.SetBitmapAreaExactly(image, pixels.At);
    FDoc.SelectFrame(frame);
}

void TImageUndo::Undo()
{
    // The first record (window made, file loaded) is never undone.
    if (FUndoCount <= 1)
        return;
    const TRecord rec = ReadRecord(FUndoCount - 1);
    const TEntry before = FIndex[size_t(FUndoCount - 2)];
    --FUndoCount;
    TAnimation &anim = FDoc.Animation;
    switch (rec.Kind) {
    case ukPixels:
        RestoreFrameState(rec.Frame, rec.Before);
        break;
    case ukWhole:
        RestoreFrames(rec.FramesBefore);
        FDoc.SelectFrame(rec.Frame);
        break;
    case ukSelect:
        FDoc.SelectFrame(before.Frame);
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
        frame.SetBitmapExactly(UnpackImage(rec.Picture));
        frame.Delay = rec.Value1;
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
        RestoreFrameState(rec.Frame, rec.After);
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
        if (anim.Count() < 2 || !ValidFrame(f))
            return;
        anim.Delete(f);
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
