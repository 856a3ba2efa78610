#include "editors/animation.h"

#include "editors/imageundo.h"
#include "foundation/gif89a.h"
#include "foundation/picturefile.h"
#include "foundation/resstrings.h"
#include "platform/safefile.h"

#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <sys/mman.h>

// ---- TAnimFrame -----------------------------------------------------------------

TAnimFrame::TAnimFrame(const QImage &bitmap, int32_t delay, int32_t colorType) : Delay(delay)
{
    SetBitmap(bitmap, colorType);
}

TAnimFrame TAnimFrame::Black(QSize size, int32_t delay, int32_t colorType)
{
    QImage black(size, QImage::Format_RGB32);
    black.fill(ColorToRgb(clBlack));
    return TAnimFrame(black, delay, colorType);
}

void TAnimFrame::SetBitmap(const QImage &bitmap, int32_t colorType)
{
    // A frame shared with a copy (undo, the panel) is not written over.
    QImage kept;
    CopyToSignPixelFormat(bitmap, kept, colorType);
    FBitmap = std::move(kept);
}

// ---- TAnimation -----------------------------------------------------------------

void TAnimation::Insert(int index, const TAnimFrame &frame)
{
    index = std::clamp(index, 0, Count());
    FFrames.insert(FFrames.begin() + index, frame);
}

void TAnimation::Delete(int index)
{
    if (index >= 0 && index < Count())
        FFrames.erase(FFrames.begin() + index);
}

void TAnimation::Move(int from, int to)
{
    if (from < 0 || from >= Count() || to < 0 || to >= Count() || from == to)
        return;
    TAnimFrame frame = std::move(FFrames[size_t(from)]);
    FFrames.erase(FFrames.begin() + from);
    FFrames.insert(FFrames.begin() + to, std::move(frame));
}

int TAnimation::MaxWidth() const
{
    int w = 0;
    for (const TAnimFrame &f : FFrames)
        w = std::max(w, f.Bitmap().width());
    return w;
}

int TAnimation::MaxHeight() const
{
    int h = 0;
    for (const TAnimFrame &f : FFrames)
        h = std::max(h, f.Bitmap().height());
    return h;
}

qint64 TAnimation::BytesHeld() const
{
    qint64 bytes = 0;
    for (const TAnimFrame &f : FFrames)
        bytes += f.Bitmap().sizeInBytes();
    return bytes;
}

void TAnimation::ChangeColorType(int32_t colorType)
{
    for (TAnimFrame &f : FFrames)
        f.SetBitmap(f.Picture(), colorType);
}

namespace {

// The pixels of all frames of a loaded animation in one mapping with huge
// pages: touching fresh memory page by page costs more than decoding into it.
// The mapping starts on a huge-page boundary and fills whole huge pages, else
// the kernel backs its ends, or all of it, with small pages. Each frame's
// QImage releases its share; the last one unmaps.
class TFrameStore {
public:
    static std::unique_ptr<TFrameStore> Make(qsizetype frameBytes, int frames)
    {
        constexpr size_t HugePage = size_t(2) << 20;
        const size_t size = (size_t(frameBytes) * size_t(frames) + HugePage - 1) & ~(HugePage - 1);
        void *p = ::mmap(nullptr, size + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return nullptr;
        // Over by one huge page: what lies before the boundary and after the size goes back.
        auto *raw = static_cast<uchar *>(p);
        auto *data = reinterpret_cast<uchar *>((reinterpret_cast<uintptr_t>(raw) + HugePage - 1) & ~(HugePage - 1));
        if (data > raw)
            ::munmap(raw, size_t(data - raw));
        if (const size_t tail = size_t(raw + size + HugePage - (data + size)))
            ::munmap(data + size, tail);
        ::madvise(data, size, MADV_HUGEPAGE);
        return std::unique_ptr<TFrameStore>(new TFrameStore(data, size, frames));
    }
    ~TFrameStore() { ::munmap(FData, FSize); }
    // A frame over the store's pixels at index i; the store frees itself
    // once every frame made here is gone.
    QImage Frame(int i, qsizetype frameBytes, int w, int h, int bytesPerLine, QImage::Format format)
    {
        return QImage(FData + frameBytes * i, w, h, bytesPerLine, format, &TFrameStore::Release, this);
    }
    // The frames made so far own the store from now on.
    static void Adopt(std::unique_ptr<TFrameStore> store) { (void)store.release(); }

private:
    TFrameStore(uchar *data, size_t size, int refs) : FData(data), FSize(size), FRefs(refs) {}
    static void Release(void *info)
    {
        auto *store = static_cast<TFrameStore *>(info);
        if (store->FRefs.fetch_sub(1) == 1)
            delete store;
    }
    uchar *FData;
    size_t FSize;
    std::atomic<int> FRefs;
};

} // namespace

void TAnimation::LoadFromGif(const QString &fileName, int32_t colorType)
{
    TGif89a gif;
    gif.LoadFrameListFile(fileName);
    LoadFrames(gif, colorType);
}

void TAnimation::LoadFromGifData(const QByteArray &data, int32_t colorType)
{
    TGif89a gif;
    gif.LoadFrameList(data);
    LoadFrames(gif, colorType);
}

void TAnimation::LoadFrames(TGif89a &gif, int32_t colorType)
{
    gif.PreloadData = true;
    gif.BackgroundColor = clBlack;
    const int width = gif.GetWidth(), height = gif.GetHeight();
    if (gif.FrameCount < 1 || width < 1 || height < 1)
        throw EStreamError(QStringLiteral("The file is not a GIF picture or holds no frame."));
    const QImage::Format format = SignPixelFormat(colorType);
    const int bytesPerLine = (width * (format == QImage::Format_Indexed8 ? 1 : 3) + 3) & ~3;
    const qsizetype frameBytes = qsizetype(bytesPerLine) * height;
    if ((qint64(frameBytes) + FrameOverheadBytes) * gif.FrameCount > MaxTotalBytes)
        throw EStreamError(QStringLiteral("The animation is too large to open (%1 frames of %2 x %3).")
                               .arg(gif.FrameCount)
                               .arg(width)
                               .arg(height));

    // One pass: the composed screen is carried from frame to frame, and each
    // frame is kept in the sign's pixel format. A frame starts as a copy of
    // the one before; only the area that this frame and the disposal before
    // it touched is converted anew.
    std::unique_ptr<TFrameStore> store = TFrameStore::Make(frameBytes, gif.FrameCount);
    if (!store)
        throw EStreamError(QStringLiteral("Not enough memory to open the animation."));
    std::vector<TAnimFrame> frames;
    frames.reserve(size_t(gif.FrameCount));
    QImage screen(width, height, QImage::Format_RGB32);
    screen.fill(ColorToRgb(clBlack));
    const int bytesPerPixel = format == QImage::Format_Indexed8 ? 1 : 3;
    QRect changed = screen.rect();
    QList<QRgb> palette;
    for (int i = 0; i < gif.FrameCount; ++i) {
        gif.SelectFrame(i);
        TGifFrameInfo info;
        gif.GetFrameInfo(info);
        const QRect area = QRect(info.Left, info.Top, info.Width, info.Height).intersected(screen.rect());
        changed |= area;
        gif.DrawFrame(i, screen); // a damaged frame keeps what was decoded
        TAnimFrame frame;
        frame.FBitmap = store->Frame(i, frameBytes, width, height, bytesPerLine, format);
        uchar *pixels = frame.FBitmap.bits();
        if (i > 0)
            std::memcpy(pixels, frames.back().FBitmap.constBits(), size_t(frameBytes));
        if (!changed.isEmpty()) {
            const QImage from(screen.constScanLine(changed.top()) + changed.left() * 4, changed.width(),
                              changed.height(), screen.bytesPerLine(), QImage::Format_RGB32);
            QImage to(pixels + qsizetype(changed.top()) * bytesPerLine + changed.left() * bytesPerPixel,
                      changed.width(), changed.height(), bytesPerLine, format);
            CopyToSignPixelFormat(from, to, colorType);
            palette = to.colorTable();
        }
        frame.FBitmap.setColorTable(palette);
        const int delay = gif.GetDelay(i) / 10;
        frame.Delay = delay == 0 ? 100 : delay;
        frames.push_back(std::move(frame));
        gif.DisposeFrame(i, screen);
        changed = area; // what the disposal may touch
    }
    TFrameStore::Adopt(std::move(store));
    FFrames = std::move(frames);
}

void TAnimation::LoadFromFile(const QString &fileName, int32_t colorType)
{
    QImage picture;
    if (QFileInfo(fileName).suffix().compare(QLatin1String("gif"), Qt::CaseInsensitive) == 0) {
        // One read and one scan of the file: what counts the frames decodes them.
        TGif89a gif;
        gif.LoadFrameListFile(fileName);
        if (gif.FrameCount > 1) {
            LoadFrames(gif, colorType);
            return;
        }
        picture = GifFramePicture(gif, 0);
    } else {
        picture = ReadPictureFile(fileName);
    }
    if (picture.isNull())
        throw EInvalidGraphic();
    FFrames.assign(1, TAnimFrame(picture, 10, colorType));
}

void TAnimation::CropFrame(int i, QPoint &origin, QImage &cropped) const
{
    const QImage img = GetFrame(i).Picture();
    int left = img.width(), right = -1, top = img.height(), bottom = -1;
    for (int y = 0; y < img.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if ((line[x] & 0xFFFFFF) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0)
        left = right = top = bottom = 0;
    origin = QPoint(left, top);
    cropped = QImage(right - left + 1, bottom - top + 1, QImage::Format_RGB32);
    cropped.fill(ColorToRgb(clBlack));
    const int w = std::min(cropped.width(), img.width() - left);
    const int h = std::min(cropped.height(), img.height() - top);
    for (int y = 0; y < h; ++y)
        std::copy_n(reinterpret_cast<const QRgb *>(img.constScanLine(top + y)) + left, w,
                    reinterpret_cast<QRgb *>(cropped.scanLine(y)));
}

void TAnimation::WriteGif(TStreamWriter &stream, int32_t colorType) const
{
    if (FFrames.empty())
        throw Exception(QStringLiteral("An animation without frames cannot be saved."));
    // One colour table for every frame: for the on/off types its depth must
    // hold the colours of all frames, not just of the first.
    const TAnimFrame *deepest = &FFrames.front();
    if (colorType >= 0 && colorType <= 2) {
        for (const TAnimFrame &f : FFrames) {
            if (GetPaletteBitDepth(f.Bitmap()) > 2) {
                deepest = &f;
                break;
            }
        }
    }
    // Above type 2, one palette for the colours of every frame: the header
    // takes it from an 8-bit bitmap in it, and each frame comes in it.
    TSignPalette palette{};
    if (colorType >= 3) {
        QList<QImage> pictures;
        for (const TAnimFrame &f : FFrames)
            pictures << f.Bitmap();
        palette = PicturePalette(pictures, colorType);
    }
    TGifHeader header;
    header.ScreenWidth = uint16_t(MaxWidth());
    header.ScreenHeight = uint16_t(MaxHeight());
    const int depth = WriteGifHeader(header, stream, colorType >= 3 ? ToIndexed8(deepest->Bitmap(), palette)
                                                                    : deepest->Bitmap(), colorType);
    WriteGifLoopBlock(stream, 0);

    QPoint origin;
    QImage cropped;
    for (int i = 0; i < Count(); ++i) {
        CropFrame(i, origin, cropped);
        if (colorType >= 3)
            cropped = ToIndexed8(cropped, palette);
        stream.WriteU8(0x21);
        stream.WriteU8(0xF9);
        stream.WriteU8(4);
        stream.WriteU8(0x09); // restore to background, transparent index set
        stream.WriteU16(uint16_t(FFrames[size_t(i)].Delay));
        stream.WriteU8(0); // transparent index: black
        stream.WriteU8(0);
        WriteGifImage(depth, stream, cropped, origin, colorType);
    }
    stream.WriteU8(0x3B);
}

void TAnimation::SaveToGif(const QString &fileName, int32_t colorType) const
{
    TStreamWriter out;
    WriteGif(out, colorType);
    WriteWholeFile(fileName, out.Data());
}

// ---- TAnimDocument --------------------------------------------------------------

TAnimDocument::TAnimDocument()
{
    Animation.Add(TAnimFrame::Black(QSize(32, 32)));
    Bitmap = Animation.GetFrame(0).Picture();
    BaseBitmap = Bitmap;
}

void TAnimDocument::LoadFromFile(const QString &fileName)
{
    TAnimation animation;
    animation.LoadFromFile(fileName);
    if (Hooks.EndStroke)
        Hooks.EndStroke(false);
    Animation = std::move(animation);
    IsAnimation = Animation.Count() > 1;
    Modified = false;
    Sent = false;
    SelectFrame(0);
}

QByteArray TAnimDocument::EncodeImage(const QString &extension)
{
    if (!IsAnimation)
        return EncodePictureFile(Bitmap, extension);
    if (extension.toLower() != QLatin1String(".gif"))
        throw Exception(LoadResString(SAnimationMustBeSavedAs));
    UpdateCurrentFrame();
    if (Animation.Count() < 2)
        return EncodePictureFile(Bitmap, extension);
    TStreamWriter out;
    Animation.WriteGif(out);
    return out.Data();
}

void TAnimDocument::SaveToFile(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix();
    WriteWholeFile(fileName, EncodeImage(suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix));
}

void TAnimDocument::SelectFrame(int i)
{
    if (Animation.Count() == 0)
        return;
    CurrentFrame = std::clamp(i, 0, Animation.Count() - 1);
    Bitmap = Animation.GetFrame(CurrentFrame).Picture();
    BaseBitmap = Bitmap;
    if (Hooks.FrameShown)
        Hooks.FrameShown();
    UpdateAnimPanel();
}

void TAnimDocument::UpdateCurrentFrame()
{
    if (CurrentFrame >= 0 && CurrentFrame < Animation.Count())
        Animation.GetFrame(CurrentFrame).SetBitmap(Bitmap);
    UpdateAnimPanel();
}

void TAnimDocument::MarkModified()
{
    Modified = true;
    Sent = false;
    if (Hooks.DocChanged)
        Hooks.DocChanged();
}

TAnimPanelState TAnimDocument::AnimPanelState() const
{
    TAnimPanelState s;
    s.Visible = IsAnimation;
    const int count = Animation.Count();
    for (int i = 0; i < count; ++i) {
        s.Items << QStringLiteral("Frame %1").arg(i + 1);
        s.Frames << Animation.GetFrame(i).Bitmap();
    }
    s.Selected = CurrentFrame;
    s.Delay = CurrentFrame >= 0 && CurrentFrame < count ? Animation.GetFrame(CurrentFrame).Delay : 0;
    s.DeleteEnabled = count >= 2;
    s.UpEnabled = CurrentFrame >= 1;
    s.DownEnabled = CurrentFrame < count - 1;
    return s;
}

void TAnimDocument::UpdateAnimPanel() const
{
    if (Hooks.ShowAnimPanel)
        Hooks.ShowAnimPanel(AnimPanelState());
}

// ---- The panel's commands -------------------------------------------------------

namespace {

void EndStroke(TAnimDocument &doc, bool commit)
{
    if (doc.Hooks.EndStroke)
        doc.Hooks.EndStroke(commit);
}

void ShowDelayError(TAnimDocument &doc)
{
    if (doc.Hooks.ShowError)
        doc.Hooks.ShowError(LoadResString(SError), LoadResString(SInvalidIntegerValue));
}

} // namespace

void PerformAnimCommand(TAnimDocument &doc, TImageUndo &journal, const TAnimCommand &command)
{
    const int count = doc.Animation.Count();
    switch (command.Command) {
    case 0: {
        if (command.Frame < 0 || command.Frame >= count)
            return;
        EndStroke(doc, true);
        const bool modified = doc.Modified;
        doc.SelectFrame(command.Frame);
        journal.PushUndo(TImageUndo::ukSelect);
        doc.Modified = modified;
        break;
    }
    case 1: {
        // The GIF keeps a delay in 16 bits: anything else is refused, not cut.
        if (command.Delay < 0 || command.Delay > 0xFFFF) {
            ShowDelayError(doc);
            return;
        }
        TAnimFrame &frame = doc.Animation.GetFrame(doc.CurrentFrame);
        doc.OldDelay = frame.Delay;
        frame.Delay = command.Delay;
        doc.MarkModified();
        journal.PushUndo(TImageUndo::ukDelay);
        break;
    }
    case 4: {
        EndStroke(doc, true);
        const int index = doc.CurrentFrame + 1;
        doc.Animation.Insert(index, TAnimFrame::Black(doc.Animation.GetFrame(doc.CurrentFrame).Bitmap().size()));
        doc.SelectFrame(index);
        doc.MarkModified();
        journal.PushUndo(TImageUndo::ukAdd);
        break;
    }
    case 5: {
        if (count < 2)
            return;
        EndStroke(doc, false);
        journal.PushUndo(TImageUndo::ukDelete); // recorded before the frame goes
        doc.Animation.Delete(doc.CurrentFrame);
        doc.SelectFrame(std::min(doc.CurrentFrame, doc.Animation.Count() - 1));
        doc.MarkModified();
        break;
    }
    case 6:
    case 7: {
        const int from = doc.CurrentFrame;
        const int to = command.Command == 6 ? from - 1 : from + 1;
        if (to < 0 || to >= count)
            return;
        doc.Animation.Move(from, to);
        doc.SelectFrame(to);
        doc.MarkModified();
        journal.PushUndo(TImageUndo::ukMove, from);
        break;
    }
    case 8:
        if (doc.Hooks.ShowPreview)
            doc.Hooks.ShowPreview();
        break;
    default:
        break;
    }
}
