#include "editors/animation.h"

#include "editors/imageundo.h"
#include "foundation/gif89a.h"
#include "foundation/picturefile.h"
#include "foundation/resstrings.h"
#include "platform/exceptions.h"
#include "platform/safefile.h"

#include <QFileInfo>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>
#include <unordered_set>

// ---- TAnimFrame -----------------------------------------------------------------

namespace {

// A patch of at least this many pixels takes its tiles from blocks, which a
// few tiles left of it may keep (at most about as much as the patch held).
constexpr qint64 ManyTilesPixels = 512 * 512;
// Rows of a patch converted at once: whole rows of tiles.
constexpr int BandRows = 4 * TTiledImage::TileHeight;

// The pixels of an area of a picture, read where they lie: valid while the
// picture is neither changed nor freed.
QImage AreaView(const QImage &picture, const QRect &area)
{
    const QRect r = area.intersected(picture.rect());
    if (r.isEmpty())
        return QImage();
    return QImage(picture.constScanLine(r.top()) + r.left() * (picture.depth() / 8), r.width(), r.height(),
                  picture.bytesPerLine(), picture.format());
}

} // namespace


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
    QImage kept;
    CopyToSignPixelFormat(bitmap, kept, colorType);
    FPixels = TTiledImage(kept, FPixels);
}

namespace {

// The picture in the sign pixel format when that holds each of its pixels as
// it is, else in three bytes a pixel.
QImage HeldExactly(const QImage &picture, int32_t colorType)
{
    QImage held;
    CopyToSignPixelFormat(picture, held, colorType);
    if (held.format() != QImage::Format_Indexed8)
        return held;
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    const QList<QRgb> table = held.colorTable();
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        const uchar *index = held.constScanLine(y);
        for (int x = 0; x < rgb.width(); ++x)
            if (((table.value(index[x]) ^ in[x]) & 0xFFFFFFu) != 0)
                return rgb.convertToFormat(QImage::Format_RGB888);
    }
    return held;
}

} // namespace

void TAnimFrame::SetBitmapExactly(const QImage &bitmap, int32_t colorType)
{
    FPixels = TTiledImage(HeldExactly(bitmap, colorType), FPixels);
}

void TAnimFrame::SetBitmapAreaExactly(const QImage &part, QPoint at, int32_t colorType)
{
    const QRect area = QRect(at, part.size()).intersected(QRect(QPoint(0, 0), Size()));
    if (area.isEmpty())
        return;
    // Many tiles are carved from a few blocks, not each taken on its own.
    TTiledImage::TTileArena arena;
    TTiledImage::TTileArena *const blocks = qint64(area.width()) * area.height() >= ManyTilesPixels ? &arena : nullptr;
    // Band by band of tile rows, so that what is converted at once stays
    // small however large the part.
    TTiledImage pixels = FPixels;
    for (int top = area.top(); top <= area.bottom();) {
        const int bottom = std::min(area.bottom(), (top / BandRows + 1) * BandRows - 1);
        const QRect band(QPoint(area.left(), top), QPoint(area.right(), bottom));
        QImage held = HeldExactly(AreaView(part, band.translated(-at)), colorType);
        if (pixels.Format() == QImage::Format_RGB888 && held.format() == QImage::Format_Indexed8)
            held = held.convertToFormat(QImage::Format_RGB888); // the frame keeps colours beyond the type's
        if (held.format() != pixels.Format() || held.colorTable() != pixels.ColorTable()) {
            // Held in another format (the colour type changed under it, or
            // the part brings colours beyond it): the frame is made anew whole.
            QImage whole = Picture();
            QPainter painter(&whole);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(at, part);
            painter.end();
            SetBitmapExactly(whole, colorType);
            return;
        }
        const QRect tiles = pixels.TileAligned(band);
        if (tiles == band) { // whole tiles: the band is their pixels
            pixels = pixels.Patched(held, band.topLeft(), blocks);
        } else { // the tiles under the band, with its pixels in place
            QImage region = pixels.Copy(tiles);
            const int bytes = held.depth() / 8;
            for (int y = band.top(); y <= band.bottom(); ++y)
                std::memcpy(region.scanLine(y - tiles.top()) + (band.left() - tiles.left()) * bytes,
                            held.constScanLine(y - band.top()), size_t(band.width()) * size_t(bytes));
            pixels = pixels.Patched(region, tiles.topLeft(), blocks);
        }
        top = bottom + 1;
    }
    FPixels = pixels;
}

// ---- TAnimation -----------------------------------------------------------------

std::vector<const TTiledImage *> PixelsOf(const TAnimation &animation)
{
    std::vector<const TTiledImage *> pixels;
    pixels.reserve(size_t(animation.Count()));
    for (int i = 0; i < animation.Count(); ++i)
        pixels.push_back(&animation.GetFrame(i).Pixels());
    return pixels;
}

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
        w = std::max(w, f.Size().width());
    return w;
}

int TAnimation::MaxHeight() const
{
    int h = 0;
    for (const TAnimFrame &f : FFrames)
        h = std::max(h, f.Size().height());
    return h;
}

namespace {

std::vector<const TTiledImage *> PixelsOf(const std::vector<TAnimFrame> &frames)
{
    std::vector<const TTiledImage *> pixels;
    pixels.reserve(frames.size());
    for (const TAnimFrame &f : frames)
        pixels.push_back(&f.Pixels());
    return pixels;
}


// The one colour table of an animation's GIF above type 2: the colours of
// every frame, each distinct tile read once.
TSignPalette GifPalette(const std::vector<TAnimFrame> &frames, int32_t colorType, bool *exact = nullptr)
{
    QList<QImage> tiles;
    if (GetSignPixelFormat(colorType) == 24) // the types whose palette follows the colours used
        TTiledImage::ForEachTile(PixelsOf(frames), [&tiles](const QImage &tile) { tiles << tile; });
    return PicturePalette(tiles, colorType, exact);
}

// Whether the colours of a GIF's tables (black aside), which are all its
// frames can show, fit in one colour table: then the frames' colours do too.
bool TablesFitOneTable(const TGif89a &gif)
{
    std::vector<bool> seen(size_t(1) << 24);
    int colors = 0;
    const auto take = [&](int frame, int entries) {
        for (int i = 0; i < entries; ++i) {
            const TColor c = gif.GetColor(frame, i) & 0xFFFFFF;
            if (c != clBlack && !seen[size_t(c)]) {
                seen[size_t(c)] = true;
                ++colors;
            }
        }
        return colors <= TAnimation::GifTableColors;
    };
    bool globalTaken = false;
    for (int f = 0; f < gif.FrameCount; ++f) {
        if (gif.HasLocalColorTable(f)) {
            if (!take(f, 1 << gif.LocalColorBits(f)))
                return false;
        } else if (!globalTaken && gif.HasGlobalColorTable()) {
            globalTaken = true;
            if (!take(f, 1 << gif.GlobalColorBits()))
                return false;
        }
    }
    return true;
}

// The colour table of the sign pixel format (empty without a palette).
QList<QRgb> SignColorTable(int32_t colorType)
{
    QImage one(1, 1, QImage::Format_RGB32);
    one.fill(0);
    QImage kept;
    CopyToSignPixelFormat(one, kept, colorType);
    return kept.colorTable();
}

// What new colours show as when they do not all fit one GIF table beside
// those in use (TAnimDocument::KeepsOneColorTable): each new colour
// (0x00RRGGBB, with its pixels) and the colour it takes.
std::unordered_map<uint32_t, uint32_t> FitNewColors(const std::vector<uint32_t> &inUse,
                                                    const std::unordered_map<uint32_t, qint64> &brought,
                                                    int32_t colorType)
{
    const TSignPalette &fixed = SignPalette(colorType);
    const std::unordered_set<uint32_t> used(inUse.begin(), inUse.end());
    std::unordered_map<uint32_t, qint64> wanted; // fixed entries, with the pixels that would take them
    for (const auto &[color, pixels] : brought) {
        const uint32_t entry = ColorToRgb(fixed[PaletteIndex(fixed, RgbToColor(color))]) & 0xFFFFFFu;
        if (entry != 0 && !used.count(entry))
            wanted[entry] += pixels;
    }
    std::vector<std::pair<uint32_t, qint64>> order(wanted.begin(), wanted.end());
    std::sort(order.begin(), order.end(),
              [](const auto &a, const auto &b) { return a.second != b.second ? a.second > b.second : a.first < b.first; });
    TSignPalette table{}; // black, those in use, then the wanted entries room allows
    size_t n = 1;
    for (uint32_t color : inUse)
        if (n < table.size())
            table[n++] = RgbToColor(color);
    for (const auto &entry : order)
        if (n < table.size())
            table[n++] = RgbToColor(entry.first);
    std::unordered_map<uint32_t, uint32_t> takes;
    for (const auto &[color, pixels] : brought)
        takes[color] = ColorToRgb(table[PaletteIndex(table, RgbToColor(color))]) & 0xFFFFFFu;
    return takes;
}

// Named as a picture that cannot be read is named (none for bytes that came
// from no file).
QString TooLarge(const QString &fileName, int frames, int width, int height)
{
    return FileMessage(fileName, QStringLiteral("The animation is too large to open (%1 frames of %2 x %3).")
                                     .arg(frames)
                                     .arg(width)
                                     .arg(height));
}

} // namespace

qint64 TAnimation::BytesHeld() const
{
    return TTiledImage::BytesHeld(PixelsOf(FFrames));
}

qint64 TAnimation::FrameBaseBytes(QSize screen)
{
    return FrameOverheadBytes + TTiledImage::TableBytes(screen);
}

void TAnimation::ChangeColorType(int32_t colorType)
{
    // Tile by tile, so frames that shared tiles still do.
    TTiledImage::TConverter convert(SignPixelFormat(colorType), SignColorTable(colorType),
                                    [colorType](const QImage &tile, QImage &into) {
                                        CopyToSignPixelFormat(tile, into, colorType);
                                    });
    for (TAnimFrame &f : FFrames)
        f.FPixels = convert(f.FPixels);
}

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
    // What the file costs however little its frames change is refused
    // before anything is decoded: the composed screen and every frame's base.
    const QSize size(width, height);
    qint64 held = qint64(width) * height * 4;
    if (qint64(width) * height > TGif89a::MaxScreenPixels ||
        held + FrameBaseBytes(size) * gif.FrameCount > MaxTotalBytes)
        throw EStreamError(TooLarge(gif.FileName, gif.FrameCount, width, height));

    // The screen is composed in the sign's pixel format, each colour of a
    // frame's table snapped once (the frames of a file mostly share one
    // table), and carried from frame to frame; each frame is the one before
    // with the tiles that this frame and the disposal before it touched
    // taken anew, those that did not change shared. Every frame is decoded
    // once; what the frames hold is counted as they are kept, and a file
    // that passes the cap is refused there, its frames dropped.
    std::vector<QRgb> tableColors;
    std::vector<uint32_t> tablePixels;
    std::optional<std::pair<QRgb, uint32_t>> background;
    struct TMapScope {
        TGif89a &Gif;
        ~TMapScope() { Gif.PixelMap = nullptr; }
    } mapScope{gif};
    gif.PixelMap = [&](const QRgb *colors, int n, uint32_t *pixels) {
        if (n == 1) { // the background a disposal fills with, the same for every frame
            if (!background || background->first != colors[0]) {
                background.emplace(colors[0], 0);
                SignPixels(colors, n, &background->second, colorType);
            }
            pixels[0] = background->second;
            return;
        }
        // A frame's table, snapped anew only when it is not the one before.
        if (tableColors.size() != size_t(n) || !std::equal(colors, colors + n, tableColors.begin())) {
            tableColors.assign(colors, colors + n);
            tablePixels.resize(size_t(n));
            SignPixels(colors, n, tablePixels.data(), colorType);
        }
        std::copy(tablePixels.begin(), tablePixels.end(), pixels);
    };
    std::vector<TAnimFrame> frames;
    frames.reserve(size_t(gif.FrameCount));
    // Black is bytes of 0 in every sign format, as in a black tile: the
    // screen and the frame before the first start alike.
    QImage screen(size, SignPixelFormat(colorType));
    if (screen.isNull())
        throw std::bad_alloc();
    screen.fill(0);
    TTiledImage previous(size, SignPixelFormat(colorType), SignColorTable(colorType));
    QRect changed;
    TTiledImage::TTileArena arena;
    for (int i = 0; i < gif.FrameCount; ++i) {
        gif.SelectFrame(i);
        TGifFrameInfo info;
        gif.GetFrameInfo(info);
        const QRect area = QRect(info.Left, info.Top, info.Width, info.Height).intersected(screen.rect());
        changed |= area;
        gif.DrawFrame(i, screen); // a damaged frame keeps what was decoded
        TAnimFrame frame;
        const QRect tiles = previous.TileAligned(changed);
        if (tiles.isEmpty()) {
            frame.FPixels = previous;
        } else {
            const QImage part(screen.constScanLine(tiles.top()) + tiles.left() * (screen.depth() / 8), tiles.width(),
                              tiles.height(), screen.bytesPerLine(), screen.format());
            frame.FPixels = previous.Patched(part, tiles.topLeft(), &arena);
        }
        held += FrameOverheadBytes + frame.FPixels.BytesBeyond(previous);
        if (held > MaxTotalBytes)
            throw EStreamError(TooLarge(gif.FileName, gif.FrameCount, width, height));
        const int delay = gif.GetDelay(i) / 10;
        frame.Delay = delay == 0 ? 100 : delay;
        previous = frame.FPixels;
        frames.push_back(std::move(frame));
        gif.DisposeFrame(i, screen);
        // What the disposal touched: nothing, but for a frame restored to the
        // background or to what was under it.
        const int disposal = gif.GetDisposal(i);
        changed = disposal == 2 || disposal == 3 ? area : QRect();
    }
    FFrames = std::move(frames);
    // Frames of more colours together than the GIF's one table holds are
    // shown as they will be saved and sent. The tables tell, without reading
    // the pixels, when they cannot be.
    if (GetSignPixelFormat(colorType) == 24 && !TablesFitOneTable(gif))
        FitOneGifTable(colorType);
}

void TAnimation::FitOneGifTable(int32_t colorType)
{
    if (GetSignPixelFormat(colorType) != 24)
        return;
    bool exact = true;
    GifPalette(FFrames, colorType, &exact);
    if (exact)
        return;
    const TSignPalette &palette = SignPalette(colorType);
    TTiledImage::TConverter reduce(SignPixelFormat(colorType), SignColorTable(colorType),
                                   [&palette, colorType](const QImage &tile, QImage &into) {
                                       CopyToSignPixelFormat(ToIndexed8(tile, palette), into, colorType);
                                   });
    for (TAnimFrame &frame : FFrames)
        frame.FPixels = reduce(frame.FPixels);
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
        if (picture.isNull())
            throw EInvalidGraphic(fileName);
        FFrames.assign(1, TAnimFrame(picture, 10, colorType));
        FitOneGifTable(colorType); // a table of 256 colours, none of them black
        return;
    }
    picture = ReadPictureFile(fileName);
    if (picture.isNull())
        throw EInvalidGraphic(fileName);
    FFrames.assign(1, TAnimFrame(picture, 10, colorType));
}

void TAnimation::CropFrame(int i, QPoint &origin, QImage &cropped) const
{
    const TTiledImage &pixels = GetFrame(i).Pixels();
    QRect lit = pixels.LitRect();
    if (lit.isEmpty())
        lit = QRect(0, 0, 1, 1);
    origin = lit.topLeft();
    cropped = pixels.Copy(lit);
}

void TAnimation::WriteGif(TStreamWriter &stream, int32_t colorType) const
{
    if (FFrames.empty())
        throw Exception(QStringLiteral("An animation without frames cannot be saved."));
    TGifHeader header = TGifHeader::OfScreen(QSize(MaxWidth(), MaxHeight()));
    const std::vector<const TTiledImage *> pixels = PixelsOf(FFrames);
    // One colour table for every frame: for the on/off types its depth must
    // hold the colours of all frames, not just of the first; above type 2,
    // the palette of the colours of every frame, each distinct tile read once.
    QImage colors(1, 1, QImage::Format_RGB32);
    colors.fill(ColorToRgb(std::any_of(pixels.begin(), pixels.end(), [](const TTiledImage *p) { return p->HasBlue(); })
                               ? clBlue
                               : clBlack));
    TSignPalette palette{};
    if (colorType >= 3) {
        palette = GifPalette(FFrames, colorType);
        colors = ToIndexed8(colors, palette); // the header takes the palette from it
    }
    const int depth = WriteGifHeader(header, stream, colors, colorType);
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

namespace {


// Every colour of the area (of a Format_RGB32 picture) is one of the
// palette's: each colour is looked up once, however many pixels have it.
bool InPalette(const QImage &picture, const QRect &area)
{
    // Past this many, mapping every pixel costs no more than the look-ups.
    constexpr size_t MostColours = 4096;
    constexpr size_t Slots = 4 * MostColours; // a power of two
    std::vector<QRgb> seen(Slots, 0);        // colours with their alpha set; 0: none
    std::vector<QRgb> colours;
    QRgb last = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb c = row[x] | 0xFF000000u;
            if (c == last)
                continue;
            last = c;
            size_t slot = (c * 2654435761u) >> 18 & (Slots - 1);
            while (seen[slot] != 0 && seen[slot] != c)
                slot = (slot + 1) & (Slots - 1);
            if (seen[slot] == 0) {
                if (colours.size() == MostColours)
                    return false;
                seen[slot] = c;
                colours.push_back(c);
            }
        }
    }
    QImage list(int(colours.size()), 1, QImage::Format_RGB32);
    std::copy(colours.begin(), colours.end(), reinterpret_cast<QRgb *>(list.scanLine(0)));
    return !MapToPaletteColors(list);
}

} // namespace

TAnimDocument::TAnimDocument()
{
    Animation.Add(TAnimFrame::Black(QSize(32, 32)));
    FBitmap = Animation.GetFrame(0).Picture();
    FBase.Reset(FBitmap);
}

QImage &TAnimDocument::EditBitmap(const QRect &area, TKeptPixels *alsoKeep)
{
    FBase.Keep(FBitmap, area, alsoKeep);
    FShown.Written(area);
    FUnsaved |= area.intersected(FBitmap.rect());
    return FBitmap;
}

QImage &TAnimDocument::EditWholeBitmap(QPoint movedTo)
{
    FBase.KeepWhole(FBitmap, movedTo);
    FShown.Forget();
    FUnsavedWhole = true;
    return FBitmap;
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

QByteArray TAnimDocument::EncodeImage(const QString &extension, TAnimation *held)
{
    StoreBitmap();
    const bool gif = extension.compare(QLatin1String(".gif"), Qt::CaseInsensitive) == 0;
    if (IsAnimation && !gif)
        throw Exception(LoadResString(SAnimationMustBeSavedAs));
    TAnimation frames = Animation;
    if (gif && GetSignPixelFormat(SignColorType) == 24) {
        // Counted at the cost of the tiles changed since the last count.
        FColors.Count(PixelsOf(Animation));
        if (FColors.Distinct() > TAnimation::GifTableColors)
            frames.FitOneGifTable();
    }
    QByteArray bytes;
    if (frames.Count() < 2 || !IsAnimation) {
        bytes = EncodePictureFile(gif ? frames.GetFrame(CurrentFrame).Picture() : FBitmap, extension);
    } else {
        TStreamWriter out;
        frames.WriteGif(out);
        bytes = out.TakeData();
    }
    if (held)
        *held = std::move(frames);
    return bytes;
}

void TAnimDocument::SaveToFile(const QString &fileName, TAnimation *held)
{
    const QString suffix = QFileInfo(fileName).suffix();
    WriteWholeFile(fileName, EncodeImage(suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix, held));
}

void TAnimDocument::SelectFrame(int i)
{
    if (Animation.Count() == 0)
        return;
    CurrentFrame = std::clamp(i, 0, Animation.Count() - 1);
    if (Hooks.ShowingFrame)
        Hooks.ShowingFrame();
    // Let go of what undo kept first, so the bitmap is made over in place.
    FBase.Clear();
    FShown.Show(Animation.GetFrame(CurrentFrame).Pixels(), FBitmap);
    FBase.Reset(FBitmap);
    FUnsaved = QRect();
    FUnsavedWhole = false;
    if (Hooks.FrameShown)
        Hooks.FrameShown();
    UpdateAnimPanel();
}

void TAnimDocument::UpdateCurrentFrame()
{
    StoreBitmap();
    UpdateAnimPanel();
}

void TAnimDocument::StoreBitmap()
{
    if (CurrentFrame >= 0 && CurrentFrame < Animation.Count()) {
        TAnimFrame &frame = Animation.GetFrame(CurrentFrame);
        if (FUnsavedWhole || frame.Size() != FBitmap.size())
            frame.SetBitmapExactly(FBitmap);
        else if (!FUnsaved.isEmpty())
            frame.SetBitmapAreaExactly(AreaView(FBitmap, FUnsaved), FUnsaved.topLeft());
    }
    FUnsaved = QRect();
    FUnsavedWhole = false;
}

bool TAnimDocument::KeepsOneColorTable() const
{
    return GetSignPixelFormat(SignColorType) == 24 && (IsAnimation || NamedGif);
}

void TAnimDocument::FitEditToOneTable()
{
    const bool palette = GetSignPixelFormat(SignColorType) == 8;
    if (!palette) {
        if (!KeepsOneColorTable())
            return;
        StoreBitmap();
        FColors.Count(PixelsOf(Animation));
        if (FColors.Distinct() <= TAnimation::GifTableColors)
            return;
    }
    // The pixels the edit changed, with what was there before where the
    // picture had pixels there before (read when they are needed).
    struct TEdited {
        QRect Area;
        bool New; // the picture had no pixels there
        QImage Before;
        bool Changed(int x, int y, uint32_t color) const
        {
            return New
                   || (reinterpret_cast<const QRgb *>(Before.constScanLine(y - Area.top()))[x - Area.left()] & 0xFFFFFFu)
                          != color;
        }
    };
    std::vector<TEdited> edited;
    const QRect before(FBase.OriginalAt(), FBase.OriginalSize());
    for (const QRect &area : FBase.Changes(FBitmap).Picture)
        edited.push_back({area, !before.contains(area), QImage()});
    const auto readBefore = [this](TEdited &e) {
        if (!e.New)
            e.Before = FBase.Original(FBitmap, e.Area.translated(-FBase.OriginalAt()));
    };
    if (palette) {
        // The frame keeps them in its palette: the window shows them so.
        for (TEdited &e : edited) {
            if (InPalette(FBitmap, e.Area))
                continue;
            QImage part = FBitmap.copy(e.Area);
            if (!MapToPaletteColors(part))
                continue;
            readBefore(e);
            QImage &image = EditBitmap(e.Area);
            for (int y = e.Area.top(); y <= e.Area.bottom(); ++y) {
                auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
                const auto *snapped = reinterpret_cast<const QRgb *>(part.constScanLine(y - e.Area.top()));
                for (int x = e.Area.left(); x <= e.Area.right(); ++x)
                    if (e.Changed(x, y, row[x] & 0xFFFFFFu))
                        row[x] = snapped[x - e.Area.left()];
            }
        }
        return;
    }
    for (TEdited &e : edited)
        readBefore(e);
    // The colours they brought.
    std::unordered_map<uint32_t, qint64> brought;
    for (const TEdited &e : edited)
        for (int y = e.Area.top(); y <= e.Area.bottom(); ++y) {
            const auto *row = reinterpret_cast<const QRgb *>(FBitmap.constScanLine(y));
            for (int x = e.Area.left(); x <= e.Area.right(); ++x) {
                const uint32_t color = row[x] & 0xFFFFFFu;
                if (color != 0 && e.Changed(x, y, color))
                    ++brought[color];
            }
        }
    // In use besides the edit: those with pixels the edit did not bring.
    std::vector<uint32_t> inUse;
    for (const auto &[color, pixels] : FColors.Colors()) {
        const auto at = brought.find(color);
        if (at == brought.end() || pixels > at->second) {
            inUse.push_back(color);
            if (at != brought.end())
                brought.erase(at);
        }
    }
    std::sort(inUse.begin(), inUse.end());
    const std::unordered_map<uint32_t, uint32_t> takes = FitNewColors(inUse, brought, SignColorType);
    for (const TEdited &e : edited) {
        QImage &image = EditBitmap(e.Area);
        for (int y = e.Area.top(); y <= e.Area.bottom(); ++y) {
            auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = e.Area.left(); x <= e.Area.right(); ++x) {
                const uint32_t color = row[x] & 0xFFFFFFu;
                const auto to = takes.find(color);
                if (to != takes.end() && e.Changed(x, y, color))
                    row[x] = 0xFF000000u | to->second;
            }
        }
    }
}

void TAnimDocument::FitPictureToOneTable(QImage &picture)
{
    if (MapToPaletteColors(picture) || !KeepsOneColorTable() || picture.isNull())
        return;
    FColors.Count(PixelsOf(Animation));
    const std::unordered_map<uint32_t, qint64> &inUse = FColors.Colors();
    if (picture.format() != QImage::Format_RGB32)
        picture = picture.convertToFormat(QImage::Format_RGB32);
    std::unordered_map<uint32_t, qint64> brought;
    for (int y = 0; y < picture.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const uint32_t color = row[x] & 0xFFFFFFu;
            if (color != 0 && !inUse.count(color))
                ++brought[color];
        }
    }
    if (inUse.size() + brought.size() <= size_t(TAnimation::GifTableColors))
        return;
    std::vector<uint32_t> used;
    used.reserve(inUse.size());
    for (const auto &entry : inUse)
        used.push_back(entry.first);
    std::sort(used.begin(), used.end());
    const std::unordered_map<uint32_t, uint32_t> takes = FitNewColors(used, brought, SignColorType);
    for (int y = 0; y < picture.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            if (const auto to = takes.find(row[x] & 0xFFFFFFu); to != takes.end())
                row[x] = 0xFF000000u | to->second;
    }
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
        s.Frames << Animation.GetFrame(i).Pixels();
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
        // The new delay is in place before the stroke ends: ending it shows
        // the panel again, which then keeps the number being typed.
        TAnimFrame &frame = doc.Animation.GetFrame(doc.CurrentFrame);
        const int32_t oldDelay = frame.Delay;
        frame.Delay = command.Delay;
        EndStroke(doc, true);
        doc.OldDelay = oldDelay;
        doc.MarkModified();
        journal.PushUndo(TImageUndo::ukDelay);
        break;
    }
    case 4: {
        EndStroke(doc, true);
        const int index = doc.CurrentFrame + 1;
        doc.Animation.Insert(index, TAnimFrame::Black(doc.Animation.GetFrame(doc.CurrentFrame).Size()));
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
        EndStroke(doc, true);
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
