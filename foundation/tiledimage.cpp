/*
 * Holds a picture as a grid of 64x16 tiles behind shared pointers, with a null pointer standing
 * for a tile whose bytes are all 0, so that copies share the tile table and Patched copies only
 * the table and replaces the tiles under a part. FillTiles copies each tile's area into a scratch
 * buffer, keeps the base picture's tile when the bytes match, and otherwise asks MakeTile, which
 * also records the lit box and whether blue occurs. NewTile places each tile's header and bytes in
 * a block, either one block per tile or a growing block shared through an arena. Readers such as
 * Copy, DrawRgb32, ForEachTile and Pack walk the table in row order. TPictureMaker, TWorkingCopy,
 * TConverter and TColorCensus key their work on tile addresses, so a tile that is still shared
 * counts as unchanged.
 */
#include "foundation/tiledimage.h"

#include "foundation/kqstream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <set>
#include <sys/mman.h>
#include <unordered_set>

namespace {
// Two MiB. It is both the alignment and the smallest size for which a block asks for huge pages.
constexpr size_t HugePage = size_t(2) << 20;
}

// NewTile places this header at the start of its slot in a block, with the pixel bytes after it.
// Place is clipped to the picture, so edge tiles can be narrower or shorter, and Size is Place's
// width times height times bytes per pixel.
struct TTiledImage::TTile {
    QRect Place;     // in the picture
    QRect Lit;       // in the picture; empty when no pixel is lit
    // Set by MakeTile when some pixel's colour has a nonzero blue component.
    bool HasBlue = false;
    size_t Size = 0;
    uchar *Bytes = nullptr; // Place's rows, no padding, right after the tile

    const uchar *Data() const { return Bytes; }
};

// Memory that tiles are carved from; it goes with the last tile in it.
struct TTiledImage::TBlock {
    uchar *Data = nullptr;
    size_t Size = 0;
    // Tells the destructor whether to unmap the block or to delete[] it.
    bool Mapped = false;

    TBlock(size_t size, bool hugePages) : Size(size)
    {
        if (hugePages) {
            // Mapped on a huge-page boundary in whole huge pages, else the
            // kernel backs it with small pages.
            void *p = ::mmap(nullptr, size + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p != MAP_FAILED) {
                auto *raw = static_cast<uchar *>(p);
                // Rounds raw up to the next multiple of HugePage. For example, if raw is 4096
                // bytes past a boundary, Data is raw + 2 MiB − 4096, and those leading bytes are
                // unmapped next.
                Data = reinterpret_cast<uchar *>((reinterpret_cast<uintptr_t>(raw) + HugePage - 1) & ~(HugePage - 1));
                if (Data > raw)
                    ::munmap(raw, size_t(Data - raw));
                // The tail works out to raw + HugePage − Data. Continuing the example it is 4096,
                // and when raw was already aligned it is one whole huge page.
                if (const size_t tail = size_t(raw + size + HugePage - (Data + size)))
                    ::munmap(Data + size, tail);
                ::madvise(Data, size, MADV_HUGEPAGE);
                Mapped = true;
                return;
            }
        }
        // Used for small blocks and when mmap fails. A failing new throws instead of returning
        // null.
        Data = new uchar[size];
    }
    ~TBlock()
    {
        if (Mapped)
            ::munmap(Data, Size);
        else
            delete[] Data;
    }
    // Copying is refused because the destructor releases Data, and two copies would release it
    // twice.
    TBlock(const TBlock &) = delete;
    TBlock &operator=(const TBlock &) = delete;
};

TTiledImage::TTileArena::TTileArena() = default;
TTiledImage::TTileArena::~TTileArena() = default;

// The state a picture shares with its copies. Pictures reach it only through a pointer to const,
// so once built it is changed only while being filled. Tiles are indexed as row * Columns +
// column.
struct TTiledImage::TData {
    QSize Size;
    QImage::Format Format = QImage::Format_Invalid;
    QList<QRgb> ColorTable;
    int BytesPerPixel = 0;
    int Columns = 0;
    int Rows = 0;
    std::vector<TTilePtr> Tiles; // row by row; null: black

    // When this holds, the tile tables of two pictures line up place by place and equal bytes mean
    // equal colours, so their tile pointers can be compared.
    bool SameKind(const TData &other) const
    {
        return Size == other.Size && Format == other.Format && ColorTable == other.ColorTable;
    }
    // Clips the last column and row to the picture. For a width of 100, column 1 gives x = 64 and
    // width min(64, 36) = 36.
    QRect Place(int column, int row) const
    {
        const int x = column * TileWidth, y = row * TileHeight;
        return QRect(x, y, std::min(TileWidth, Size.width() - x), std::min(TileHeight, Size.height() - y));
    }
};

namespace {

// Formats other than these are held as Format_RGB888, where black is all
// bytes 0 (a 32-bit black pixel may carry an alpha byte).
bool Held(QImage::Format format)
{
    return format == QImage::Format_Indexed8 || format == QImage::Format_RGB888;
}

int BytesPerPixelOf(QImage::Format format)
{
    // Only held formats reach this, so anything other than Indexed8 is RGB888.
    return format == QImage::Format_Indexed8 ? 1 : 3;
}

bool AllZero(const uchar *p, size_t n)
{
    // Compares each byte with the next one, so every byte equals p[0], which must be 0. An empty
    // range counts as all zero.
    return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0);
}

// How many bytes from the start, and from the end, are 0: eight at a time.
size_t ZerosAtStart(const uchar *p, size_t n)
{
    size_t i = 0;
    // Words are read with memcpy so the reads need no alignment. For example, with n = 20 and only
    // byte 11 nonzero, the word at 0 is zero, the word at 8 is not, and the byte loop then stops
    // at 11.
    for (uint64_t word; i + 8 <= n; i += 8) {
        std::memcpy(&word, p + i, 8);
        if (word != 0)
            break;
    }
    while (i < n && p[i] == 0)
        ++i;
    return i;
}

// Mirrors ZerosAtStart from the far end. With n = 20 and only byte 11 nonzero, the word ending at
// 20 is zero, end drops to 12, and the result is 8.
size_t ZerosAtEnd(const uchar *p, size_t n)
{
    size_t end = n;
    for (uint64_t word; end >= 8; end -= 8) {
        std::memcpy(&word, p + end - 8, 8);
        if (word != 0)
            break;
    }
    while (end > 0 && p[end - 1] == 0)
        --end;
    return n - end;
}

// Adds a fixed 96 bytes per tile to its pixel bytes. BytesBeyond and BytesHeld both count tiles
// this way.
qint64 TileCost(size_t bytes)
{
    // The tile, its bytes, and the shared pointer's count beside it.
    return qint64(bytes) + 96;
}

} // namespace

// Every tile starts null, meaning black. The colour table is kept only for Indexed8. A 130x40
// picture gets 3 columns and 3 rows, so 9 null tiles.
std::shared_ptr<TTiledImage::TData> TTiledImage::MakeData(QSize size, QImage::Format format, const QList<QRgb> &colorTable)
{
    auto d = std::make_shared<TData>();
    d->Size = size;
    d->Format = format;
    d->ColorTable = format == QImage::Format_Indexed8 ? colorTable : QList<QRgb>();
    d->BytesPerPixel = BytesPerPixelOf(format);
    d->Columns = (size.width() + TileWidth - 1) / TileWidth;
    d->Rows = (size.height() + TileHeight - 1) / TileHeight;
    d->Tiles.resize(size_t(d->Columns) * size_t(d->Rows));
    return d;
}

TTiledImage::TTiledImage(QSize size, QImage::Format format, const QList<QRgb> &colorTable)
{
    // An empty size leaves d null, so IsNull is true.
    if (size.isEmpty())
        return;
    d = MakeData(size, Held(format) ? format : QImage::Format_RGB888, colorTable);
}

TTiledImage::TTiledImage(const QImage &image, const TTiledImage &like)
{
    if (image.isNull())
        return;
    // Formats other than Indexed8 and RGB888 are converted to RGB888 before tiling.
    const QImage held = Held(image.format()) ? image : image.convertToFormat(QImage::Format_RGB888);
    auto data = MakeData(held.size(), held.format(), held.colorTable());
    // like's tiles are offered as a base only when SameKind holds, because FillTiles compares
    // bytes at equal indexes.
    FillTiles(*data, held, QPoint(0, 0), like.d && like.d->SameKind(*data) ? like.d.get() : nullptr, nullptr);
    d = std::move(data);
}

TTiledImage TTiledImage::Patched(const QImage &part, QPoint at, TTileArena *arena) const
{
    // Returns a copy that shares everything when there is nothing to patch into.
    if (!d || part.isNull())
        return *this;
    // Copying TData copies the vector of shared pointers, so every tile stays shared until
    // FillTiles replaces those under the part.
    auto data = std::make_shared<TData>(*d);
    const QImage held = part.format() == d->Format ? part : part.convertToFormat(d->Format, d->ColorTable);
    // With this picture as the base, tiles whose bytes did not change keep their old pointer. The
    // pointer comparisons in TPictureMaker, TWorkingCopy and TColorCensus then skip them.
    FillTiles(*data, held, at, d.get(), arena);
    TTiledImage result;
    result.d = std::move(data);
    return result;
}

QRect TTiledImage::TileAligned(const QRect &area) const
{
    const QRect r = area.intersected(QRect(QPoint(0, 0), Size()));
    if (r.isEmpty())
        return QRect();
    // For area (70,5,10,20) in a 200x30 picture, left is 64, top is 0, right is min(200, 128) =
    // 128 and bottom is min(30, 32) = 30, giving (64,0,64,30).
    const int left = r.left() / TileWidth * TileWidth, top = r.top() / TileHeight * TileHeight;
    const int right = std::min(Width(), (r.right() / TileWidth + 1) * TileWidth);
    const int bottom = std::min(Height(), (r.bottom() / TileHeight + 1) * TileHeight);
    return QRect(left, top, right - left, bottom - top);
}

TTiledImage::TTilePtr TTiledImage::NewTile(size_t bytes, TTileArena *arena)
{
    // The header is rounded up to 16 bytes so that the pixel bytes start 16 bytes into the slot.
    constexpr size_t head = (sizeof(TTile) + 15) & ~size_t(15);
    // The bytes are rounded up too, so each following slot stays on a 16-byte step. A 5x3 RGB888
    // tile of 45 bytes takes 48.
    const size_t need = head + ((bytes + 15) & ~size_t(15));
    std::shared_ptr<TBlock> block;
    size_t at = 0;
    if (arena) {
        // A fresh block is made when there is none or the rest of the current one is too small.
        // The unused rest of the old block stays allocated until its tiles go.
        if (!arena->FBlock || arena->FUsed + need > arena->FBlock->Size) {
            // Blocks grow with what the arena holds, up to huge pages.
            const size_t size = std::max(need, std::min(HugePage, std::max(size_t(64) << 10, arena->FHeld)));
            // The arena lets go of its old block here, but tiles already carved from it keep it
            // alive.
            arena->FBlock = std::make_shared<TBlock>(size, size >= HugePage);
            arena->FUsed = 0;
        }
        block = arena->FBlock;
        at = arena->FUsed;
        arena->FUsed += need;
        arena->FHeld += need;
    } else {
        // Without an arena each tile gets its own heap block of exactly need bytes.
        block = std::make_shared<TBlock>(need, false);
    }
    auto *tile = new (block->Data + at) TTile;
    tile->Size = bytes;
    tile->Bytes = block->Data + at + head;
    // The tile keeps its block; TTile needs no destructor.
    return TTilePtr(std::move(block), tile);
}

TTiledImage::TTilePtr TTiledImage::MakeTile(const TData &d, const QRect &place, const uchar *bytes, TTileArena *arena)
{
    const int bpp = d.BytesPerPixel;
    const size_t rowBytes = size_t(place.width()) * size_t(bpp);
    // A null tile stands for all-zero bytes. Readers draw it as index 0 or as RGB black.
    if (AllZero(bytes, rowBytes * size_t(place.height())))
        return nullptr;
    // Which pixel values are lit (not black) and which have blue.
    bool litIndex[256] = {}, blueIndex[256] = {};
    // In a table, an entry is lit when its RGB part is nonzero, ignoring alpha, and an index past
    // the table is lit unless it is 0. blueInTable lets the blue scan be skipped when no entry has
    // blue.
    bool blueInTable = bpp != 1;
    if (bpp == 1)
        for (int i = 0; i < 256; ++i) {
            const QRgb c = i < d.ColorTable.size() ? d.ColorTable[i] : 0;
            litIndex[i] = i < d.ColorTable.size() ? (c & 0xFFFFFF) != 0 : i != 0;
            blueIndex[i] = qBlue(c) != 0;
            blueInTable = blueInTable || blueIndex[i];
        }
    const TTilePtr made = NewTile(rowBytes * size_t(place.height()), arena);
    // NewTile hands back a pointer to const, but this tile is new and not yet shared, so it is
    // filled in here.
    auto *tile = const_cast<TTile *>(made.get());
    tile->Place = place;
    std::memcpy(tile->Bytes, bytes, tile->Size);
    const auto lit = [&](const uchar *p) { return bpp == 1 ? litIndex[*p] : (p[0] | p[1] | p[2]) != 0; };
    const auto hasBlue = [&](const uchar *p) { return bpp == 1 ? blueIndex[*p] : p[2] != 0; };
    // Each row is read from its ends to its outermost lit pixels, and for
    // blue only while none was found and the colours can have it.
    const int w = place.width();
    // Bytes of 0 are black (in a table, when its first colour is).
    const bool zeroIsBlack = bpp != 1 || !litIndex[0];
    int left = w, right = -1, top = -1, bottom = -1;
    bool blue = false;
    for (int y = 0; y < place.height(); ++y) {
        const uchar *row = bytes + rowBytes * size_t(y);
        // A partial pixel of zeros rounds down. Seven zero RGB bytes give pixel 2, which the loop
        // below then tests.
        int first = zeroIsBlack ? int(ZerosAtStart(row, rowBytes) / size_t(bpp)) : 0;
        while (first < w && !lit(row + first * bpp))
            ++first;
        if (first == w)
            continue;
        int last = zeroIsBlack ? w - 1 - int(ZerosAtEnd(row, rowBytes) / size_t(bpp)) : w - 1;
        // This loop cannot run past first, because first is lit.
        while (!lit(row + last * bpp))
            --last;
        left = std::min(left, first);
        right = std::max(right, last);
        if (top < 0)
            top = y;
        bottom = y;
        // Only first..last is scanned. Unlit pixels outside that range have an RGB of 0 and so no
        // blue.
        for (int x = first; blueInTable && !blue && x <= last; ++x)
            blue = hasBlue(row + x * bpp);
    }
    // Lit is in picture coordinates. It stays empty when the nonzero bytes all map to black table
    // entries.
    if (right >= 0)
        tile->Lit = QRect(place.x() + left, place.y() + top, right - left + 1, bottom - top + 1);
    tile->HasBlue = blue;
    return made;
}

void TTiledImage::FillTiles(TData &d, const QImage &part, QPoint at, const TData *base, TTileArena *arena)
{
    // Only the part of the area that falls inside the picture is filled.
    const QRect area = QRect(at, part.size()).intersected(QRect(QPoint(0, 0), d.Size));
    if (area.isEmpty())
        return;
    const int bpp = d.BytesPerPixel;
    std::vector<uchar> scratch(size_t(TileWidth) * TileHeight * size_t(bpp));
    for (int row = area.top() / TileHeight; row <= area.bottom() / TileHeight; ++row) {
        for (int column = area.left() / TileWidth; column <= area.right() / TileWidth; ++column) {
            const QRect place = d.Place(column, row);
            const size_t rowBytes = size_t(place.width()) * size_t(bpp);
            // Whole tile rows are read from part, offset by at. This relies on the part covering
            // every tile it touches, as Patched's precondition says.
            for (int y = 0; y < place.height(); ++y)
                std::memcpy(scratch.data() + rowBytes * size_t(y),
                            part.constScanLine(place.y() + y - at.y()) + (place.x() - at.x()) * bpp, rowBytes);
            const size_t index = size_t(row) * size_t(d.Columns) + size_t(column);
            const TTilePtr *before = base ? &base->Tiles[index] : nullptr;
            // Equal bytes reuse the base's pointer, keeping the tile shared. A null base tile is
            // not compared, and all-zero bytes become null through MakeTile anyway.
            if (before && *before && std::memcmp((*before)->Data(), scratch.data(), rowBytes * size_t(place.height())) == 0)
                d.Tiles[index] = *before;
            else
                d.Tiles[index] = MakeTile(d, place, scratch.data(), arena);
        }
    }
}

QSize TTiledImage::Size() const
{
    return d ? d->Size : QSize();
}

QImage::Format TTiledImage::Format() const
{
    return d ? d->Format : QImage::Format_Invalid;
}

QList<QRgb> TTiledImage::ColorTable() const
{
    return d ? d->ColorTable : QList<QRgb>();
}

QImage TTiledImage::ToImage() const
{
    // Copy clips to the picture, so the whole picture comes back in the held format.
    return d ? Copy(QRect(QPoint(0, 0), d->Size)) : QImage();
}

QImage TTiledImage::Copy(const QRect &rect) const
{
    if (!d)
        return QImage();
    const QRect area = rect.intersected(QRect(QPoint(0, 0), d->Size));
    // This image is null when the area is empty, and it is returned as it is.
    QImage image(area.size(), d->Format);
    if (image.isNull())
        return image;
    if (d->Format == QImage::Format_Indexed8)
        image.setColorTable(d->ColorTable);
    const int bpp = d->BytesPerPixel;
    for (int row = area.top() / TileHeight; row <= area.bottom() / TileHeight; ++row) {
        for (int column = area.left() / TileWidth; column <= area.right() / TileWidth; ++column) {
            const QRect place = d->Place(column, row);
            const QRect piece = place.intersected(area);
            const TTilePtr &tile = d->Tiles[size_t(row) * size_t(d->Columns) + size_t(column)];
            const size_t pieceBytes = size_t(piece.width()) * size_t(bpp);
            for (int y = piece.top(); y <= piece.bottom(); ++y) {
                uchar *to = image.scanLine(y - area.top()) + (piece.left() - area.left()) * bpp;
                // A null tile is written as bytes of 0, matching what it stands for.
                if (!tile)
                    std::memset(to, 0, pieceBytes);
                else
                    std::memcpy(to,
                                tile->Data() + (size_t(y - place.top()) * size_t(place.width()) +
                                                      size_t(piece.left() - place.left())) * size_t(bpp),
                                pieceBytes);
            }
        }
    }
    return image;
}

QImage TTiledImage::ToRgb32() const
{
    if (!d)
        return QImage();
    QImage image(d->Size, QImage::Format_RGB32);
    // The filter accepts every tile, so the whole picture is drawn.
    if (!image.isNull())
        DrawRgb32(*d, image, [](size_t) { return true; });
    return image;
}

// into must already be Format_RGB32 at d's size, because rows are written through its stride with
// no checks. Each caller ensures this before calling.
void TTiledImage::DrawRgb32(const TData &d, QImage &into, const std::function<bool(size_t tile)> &differ)
{
    // As Qt converts: table entries made opaque, indexes past the table
    // black, and no table a grey ramp.
    QRgb table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = d.ColorTable.isEmpty() ? qRgb(i, i, i)
                   : i < d.ColorTable.size() ? d.ColorTable[i] | 0xFF000000u
                                              : 0xFF000000u;
    const bool indexed = d.Format == QImage::Format_Indexed8;
    // A null tile means bytes of 0, which for Indexed8 is table entry 0 and need not be black.
    const QRgb black = indexed ? table[0] : 0xFF000000u;
    uchar *const bits = into.bits();
    const qsizetype stride = into.bytesPerLine();
    for (int row = 0; row < d.Rows; ++row) {
        for (int column = 0; column < d.Columns; ++column) {
            const size_t index = size_t(row) * size_t(d.Columns) + size_t(column);
            if (!differ(index))
                continue;
            const QRect place = d.Place(column, row);
            const TTile *tile = d.Tiles[index].get();
            const int w = place.width();
            for (int y = 0; y < place.height(); ++y) {
                QRgb *to = reinterpret_cast<QRgb *>(bits + stride * (place.y() + y)) + place.x();
                if (!tile) {
                    std::fill_n(to, w, black);
                } else if (indexed) {
                    const uchar *from = tile->Data() + size_t(y) * size_t(w);
                    for (int x = 0; x < w; ++x)
                        to[x] = table[from[x]];
                } else {
                    const uchar *from = tile->Data() + size_t(y) * size_t(w) * 3;
                    for (int x = 0; x < w; ++x, from += 3)
                        to[x] = 0xFF000000u | uint32_t(from[0]) << 16 | uint32_t(from[1]) << 8 | from[2];
                }
            }
        }
    }
}

QImage TTiledImage::TPictureMaker::Make(const TTiledImage &picture)
{
    // Starts over when nothing was made yet, the pictures differ in size, format or table, or the
    // last image is null.
    if (!FMadeOf.d || !picture.d || !FMadeOf.d->SameKind(*picture.d) || FMade.isNull()) {
        FMade = picture.ToRgb32();
        // A failed make clears FMadeOf, so the next call starts over.
        FMadeOf = FMade.isNull() ? TTiledImage() : picture;
        return FMade;
    }
    // The caller may still hold the image returned last time. Copying first leaves that image as
    // it was.
    if (!FMade.isDetached())
        FMade = FMade.copy();
    // If the copy could not be made, the whole picture is made instead, and the next call starts
    // over.
    if (FMade.isNull()) {
        FMadeOf = TTiledImage();
        return picture.ToRgb32();
    }
    const std::vector<TTilePtr> &before = FMadeOf.d->Tiles;
    const std::vector<TTilePtr> &now = picture.d->Tiles;
    // Tiles are compared by pointer. A tile rebuilt with equal bytes is simply drawn again.
    DrawRgb32(*picture.d, FMade, [&](size_t tile) { return before[tile] != now[tile]; });
    FMadeOf = picture;
    return FMade;
}

void TTiledImage::TWorkingCopy::Show(const TTiledImage &picture, QImage &into)
{
    // Draws the whole picture unless into is what this copy last showed, with the same size,
    // format and table.
    if (!FShown.d || !picture.d || !FShown.d->SameKind(*picture.d) || into.size() != picture.Size()
        || into.format() != QImage::Format_RGB32) {
        into = picture.ToRgb32();
    } else {
        const std::vector<TTilePtr> &before = FShown.d->Tiles;
        const std::vector<TTilePtr> &now = picture.d->Tiles;
        // Tiles the owner marked through Written are redrawn even when the picture's tile is
        // unchanged.
        DrawRgb32(*picture.d, into, [&](size_t tile) { return FWritten[tile] != 0 || before[tile] != now[tile]; });
    }
    FShown = into.isNull() ? TTiledImage() : picture;
    // Written marks are cleared with each Show, one per tile of what was shown.
    FWritten.assign(FShown.d ? FShown.d->Tiles.size() : 0, 0);
}

void TTiledImage::TWorkingCopy::Written(const QRect &area)
{
    if (!FShown.d)
        return;
    const TData &d = *FShown.d;
    const QRect r = area.intersected(QRect(QPoint(0, 0), d.Size));
    if (r.isEmpty())
        return;
    // Marks every tile the area overlaps. Area (60,10,10,10) touches columns 0 and 1 of rows 0 and
    // 1, so four tiles.
    for (int row = r.top() / TileHeight; row <= r.bottom() / TileHeight; ++row)
        for (int column = r.left() / TileWidth; column <= r.right() / TileWidth; ++column)
            FWritten[size_t(row) * size_t(d.Columns) + size_t(column)] = 1;
}

QRect TTiledImage::LitRect() const
{
    QRect lit;
    if (d)
        for (const TTilePtr &tile : d->Tiles)
            if (tile)
                lit |= tile->Lit;
    return lit;
}

bool TTiledImage::HasBlue() const
{
    if (d)
        for (const TTilePtr &tile : d->Tiles)
            if (tile && tile->HasBlue)
                return true;
    return false;
}

qint64 TTiledImage::TableBytes(QSize size)
{
    const qint64 tiles = qint64((size.width() + TileWidth - 1) / TileWidth) * ((size.height() + TileHeight - 1) / TileHeight);
    // A 130x40 picture has 9 tiles, so this is sizeof(TData) + 32 + 9 pointers.
    return qint64(sizeof(TData)) + 32 + tiles * qint64(sizeof(TTilePtr));
}

qint64 TTiledImage::BytesBeyond(const TTiledImage &base) const
{
    if (!d)
        return 0;
    qint64 bytes = TableBytes(d->Size);
    // Tiles are compared only when both tables have the same size, because only then does an index
    // name the same place.
    const bool comparable = base.d && base.d->Size == d->Size;
    for (size_t i = 0; i < d->Tiles.size(); ++i)
        if (d->Tiles[i] && !(comparable && base.d->Tiles[i] == d->Tiles[i]))
            bytes += TileCost(d->Tiles[i]->Size);
    return bytes;
}

// The bytes are copied into the image row by row, since QImage rows can be padded.
QImage TTiledImage::TileImage(const TData &d, const TTile &tile)
{
    QImage image(tile.Place.size(), d.Format);
    if (d.Format == QImage::Format_Indexed8)
        image.setColorTable(d.ColorTable);
    const size_t rowBytes = size_t(tile.Place.width()) * size_t(d.BytesPerPixel);
    for (int y = 0; y < tile.Place.height(); ++y)
        std::memcpy(image.scanLine(y), tile.Data() + rowBytes * size_t(y), rowBytes);
    return image;
}

void TTiledImage::ForEachTile(const std::vector<const TTiledImage *> &pictures,
                              const std::function<void(const QImage &tile)> &visit)
{
    // Keyed by tile address, so a tile shared by several pictures or places is visited once.
    std::unordered_set<const TTile *> seen;
    for (const TTiledImage *picture : pictures) {
        if (!picture->d)
            continue;
        for (const TTilePtr &tile : picture->d->Tiles)
            if (tile && seen.insert(tile.get()).second) {
                const TData &d = *picture->d;
                // The view wraps the tile's bytes without copying them, with rows of exactly width
                // * bpp.
                QImage view(tile->Data(), tile->Place.width(), tile->Place.height(),
                            qsizetype(tile->Place.width()) * d.BytesPerPixel, d.Format);
                if (d.Format == QImage::Format_Indexed8)
                    view.setColorTable(d.ColorTable);
                visit(view);
            }
    }
}

qint64 TTiledImage::BytesHeld(const std::vector<const TTiledImage *> &pictures)
{
    // One set holds both table and tile addresses, so a table shared by copies is counted once,
    // and so is each shared tile.
    std::unordered_set<const void *> seen;
    qint64 bytes = 0;
    for (const TTiledImage *picture : pictures) {
        if (!picture->d || !seen.insert(picture->d.get()).second)
            continue;
        bytes += TableBytes(picture->d->Size);
        for (const TTilePtr &tile : picture->d->Tiles)
            if (tile && seen.insert(tile.get()).second)
                bytes += TileCost(tile->Size);
    }
    return bytes;
}

namespace {

// Pictures larger than this are refused when read back.
constexpr qint64 MaxPackedPixels = 64LL * 1024 * 1024;

} // namespace

QByteArray TTiledImage::Pack(const std::vector<const TTiledImage *> &pictures)
{
    // The tiles first, each once; then each picture: its size, format and
    // colour table, and for each place the tile there (0: black).
    std::unordered_map<const TTile *, uint32_t> ids;
    TStreamWriter tiles;
    TStreamWriter list;
    list.WriteU32(uint32_t(pictures.size()));
    for (const TTiledImage *picture : pictures) {
        const TData *d = picture->d.get();
        // A null picture is written as a 0x0 size with nothing after it.
        list.WriteI32(d ? d->Size.width() : 0);
        list.WriteI32(d ? d->Size.height() : 0);
        if (!d)
            continue;
        list.WriteI32(int32_t(d->Format));
        list.WriteU32(uint32_t(d->ColorTable.size()));
        for (const QRgb c : d->ColorTable)
            list.WriteU32(c);
        for (const TTilePtr &tile : d->Tiles) {
            uint32_t id = 0;
            if (tile) {
                const auto [at, added] = ids.emplace(tile.get(), uint32_t(ids.size() + 1));
                if (added) {
                    tiles.WriteU32(uint32_t(tile->Size));
                    tiles.Write(tile->Data(), qsizetype(tile->Size));
                }
                id = at->second;
            }
            list.WriteU32(id);
        }
    }
    TStreamWriter out;
    // Unpack reads the tile count, then each tile as its size and bytes, then the picture list.
    out.WriteU32(uint32_t(ids.size()));
    out.WriteBytes(tiles.Data());
    out.WriteBytes(list.Data());
    return qCompress(out.Data(), 1);
}

std::vector<TTiledImage> TTiledImage::Unpack(const QByteArray &packed)
{
    const auto damaged = [] { return EStreamError(QStringLiteral("The packed pictures are damaged.")); };
    TBoundedReader r(qUncompress(packed));
    // The tile bytes are read in stream order, so id k names bytes[k - 1].
    std::vector<QByteArray> bytes(r.ReadCount(4));
    for (QByteArray &b : bytes)
        b = r.ReadBytes(r.ReadU32());
    // Tiles are built on first use, because MakeTile needs the place that the table gives.
    std::vector<TTilePtr> made(bytes.size());
    TTileArena arena;
    std::vector<TTiledImage> pictures(r.ReadCount(8));
    for (TTiledImage &picture : pictures) {
        const int32_t w = r.ReadI32(), h = r.ReadI32();
        // Negative sizes and pictures over MaxPackedPixels are rejected before any table is
        // allocated.
        if (w < 0 || h < 0 || qint64(w) * h > MaxPackedPixels)
            throw damaged();
        // A zero width or height is how Pack writes a null picture, so it stays null and nothing
        // more is read for it.
        if (w == 0 || h == 0)
            continue;
        const auto format = QImage::Format(r.ReadI32());
        if (!Held(format))
            throw damaged();
        QList<QRgb> table(qsizetype(r.ReadCount(4, 256)));
        for (QRgb &c : table)
            c = r.ReadU32();
        auto d = MakeData(QSize(w, h), format, table);
        for (int row = 0; row < d->Rows; ++row)
            for (int column = 0; column < d->Columns; ++column) {
                const uint32_t id = r.ReadU32();
                if (id == 0)
                    continue;
                if (id > bytes.size())
                    throw damaged();
                TTilePtr &tile = made[id - 1];
                const QRect place = d->Place(column, row);
                const QByteArray &b = bytes[id - 1];
                if (!tile) {
                    // On first use the byte count must match the place's width times height times
                    // bytes per pixel.
                    if (b.size() != qsizetype(place.width()) * place.height() * d->BytesPerPixel)
                        throw damaged();
                    // All-zero bytes give a null tile here, which is stored as black and rebuilt
                    // at each later use.
                    tile = MakeTile(*d, place, reinterpret_cast<const uchar *>(b.constData()), &arena);
                } else if (tile->Place != place || tile->Size != size_t(b.size())) {
                    throw damaged();
                }
                d->Tiles[size_t(row) * size_t(d->Columns) + size_t(column)] = tile;
            }
        picture.d = std::move(d);
    }
    return pictures;
}

bool TTiledImage::SamePixels(const std::vector<const TTiledImage *> &a, const std::vector<const TTiledImage *> &b)
{
    if (a.size() != b.size())
        return false;
    // Two tiles that pictures share are compared once.
    std::set<std::pair<const TTile *, const TTile *>> same;
    // A null tile is drawn as opaque black, and any other tile is converted to RGB32 by Qt.
    const auto rgb = [](const TData &d, const TTile *t, const QRect &place) {
        if (!t) {
            QImage black(place.size(), QImage::Format_RGB32);
            black.fill(0xFF000000u);
            return black;
        }
        return TileImage(d, *t).convertToFormat(QImage::Format_RGB32);
    };
    for (size_t n = 0; n < a.size(); ++n) {
        const TData *da = a[n]->d.get(), *db = b[n]->d.get();
        // The same table, or both null, means the same pixels.
        if (da == db)
            continue;
        if (!da || !db || da->Size != db->Size)
            return false;
        for (size_t i = 0; i < da->Tiles.size(); ++i) {
            const TTile *ta = da->Tiles[i].get(), *tb = db->Tiles[i].get();
            // Tiles that are the same pointer, or a pair already found equal, are not compared
            // again.
            if (ta == tb || same.count({ta, tb}))
                continue;
            const QRect place = da->Place(int(i % size_t(da->Columns)), int(i / size_t(da->Columns)));
            const QImage pa = rgb(*da, ta, place), pb = rgb(*db, tb, place);
            for (int y = 0; y < pa.height(); ++y)
                for (int x = 0; x < pa.width(); ++x)
                    if (((reinterpret_cast<const QRgb *>(pa.constScanLine(y))[x]
                          ^ reinterpret_cast<const QRgb *>(pb.constScanLine(y))[x])
                         & 0xFFFFFFu)
                        != 0)
                        return false;
            same.insert({ta, tb});
        }
    }
    return true;
}

TTiledImage::TConverter::TConverter(QImage::Format format, const QList<QRgb> &colorTable,
                                    std::function<void(const QImage &tile, QImage &into)> convert)
    : FFormat(Held(format) ? format : QImage::Format_RGB888), FColorTable(colorTable), FConvert(std::move(convert))
{
}

TTiledImage TTiledImage::TConverter::operator()(const TTiledImage &picture)
{
    // A null picture is returned as it is.
    if (!picture.d)
        return picture;
    auto data = MakeData(picture.d->Size, FFormat, FColorTable);
    for (size_t i = 0; i < data->Tiles.size(); ++i) {
        const TTilePtr &tile = picture.d->Tiles[i];
        if (!tile)
            continue;
        // FDone is keyed by source tile address, so a tile shared by several pictures or places is
        // converted only once.
        auto done = FDone.find(tile.get());
        if (done == FDone.end()) {
            QImage into(tile->Place.size(), FFormat);
            if (FFormat == QImage::Format_Indexed8)
                into.setColorTable(FColorTable);
            FConvert(TileImage(*picture.d, *tile), into);
            const size_t rowBytes = size_t(into.width()) * size_t(data->BytesPerPixel);
            std::vector<uchar> bytes(rowBytes * size_t(into.height()));
            for (int y = 0; y < into.height(); ++y)
                std::memcpy(bytes.data() + rowBytes * size_t(y), into.constScanLine(y), rowBytes);
            // The source is kept while converting: its address names it.
            done = FDone.emplace(tile.get(), std::make_pair(std::static_pointer_cast<const void>(tile),
                                                            std::static_pointer_cast<const void>(
                                                                MakeTile(*data, tile->Place, bytes.data(), &FArena))))
                       .first;
        }
        // A converted tile whose bytes are all 0 is null, so it becomes black.
        data->Tiles[i] = std::static_pointer_cast<const TTile>(done->second.second);
    }
    TTiledImage result;
    result.d = std::move(data);
    return result;
}

// ---- TColorCensus ---------------------------------------------------------------

void TTiledImage::TColorCensus::Tally(const TTile &tile, int sign)
{
    // Counts only three-byte pixels. The colour 0 is never entered, because flush skips a run of
    // 0.
    ++FTilesRead;
    // Runs of one colour are common (text on a plain ground): each run
    // is counted in one step.
    const uchar *p = tile.Data();
    const uchar *const end = p + tile.Size;
    uint32_t run = 0;
    qint64 length = 0;
    // Adds sign times the run length. An entry that reaches 0 is erased, so Distinct counts only
    // colours in use.
    const auto flush = [&] {
        if (run != 0 && length != 0) {
            auto at = FColors.try_emplace(run, 0).first;
            at->second += sign * length;
            if (at->second == 0)
                FColors.erase(at);
        }
    };
    for (; p < end; p += 3) {
        // For bytes red, red, blue, the red run of length 2 is flushed when blue appears, and the
        // blue run of 1 is flushed after the loop.
        const uint32_t c = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        if (c != run) {
            flush();
            run = c;
            length = 0;
        }
        ++length;
    }
    flush();
}

// Uses counts the places that hold the tile. Its pixels are tallied once when it first arrives and
// taken off once when its uses fall to 0 or below. A release for a tile not being counted is
// ignored.
void TTiledImage::TColorCensus::Take(const TTilePtr &tile, int uses)
{
    if (!tile)
        return; // black
    auto at = FTiles.find(tile.get());
    if (at == FTiles.end()) {
        if (uses <= 0)
            return;
        at = FTiles.emplace(tile.get(), TCounted{tile, 0}).first;
        Tally(*tile, 1);
    }
    at->second.Uses += uses;
    if (at->second.Uses <= 0) {
        Tally(*tile, -1);
        FTiles.erase(at);
    }
}

void TTiledImage::TColorCensus::Compare(const TTiledImage &before, const TTiledImage &after)
{
    const bool before3 = before.d && before.d->BytesPerPixel == 3;
    const bool after3 = after.d && after.d->BytesPerPixel == 3;
    // With both pictures in three bytes and of one size, only the places whose pointers differ are
    // read.
    if (before3 && after3 && before.d->Size == after.d->Size) {
        // The same place in both: only the tiles that differ.
        for (size_t i = 0; i < after.d->Tiles.size(); ++i)
            if (before.d->Tiles[i] != after.d->Tiles[i]) {
                // Adding the new tile before removing the old one means a tile that only moves
                // between places is never taken off and tallied again. For example, a tile moving
                // from index 5 to index 2 gets +1 at index 2 and then −1 at index 5.
                Take(after.d->Tiles[i], 1);
                Take(before.d->Tiles[i], -1);
            }
        return;
    }
    // Otherwise every tile of the new picture is added, then every tile of the old one is removed,
    // and the tiles they share cancel without being read twice.
    if (after3)
        for (const TTilePtr &tile : after.d->Tiles)
            Take(tile, 1);
    if (before3)
        for (const TTilePtr &tile : before.d->Tiles)
            Take(tile, -1);
}

void TTiledImage::TColorCensus::Count(const std::vector<const TTiledImage *> &pictures)
{
    if (FPictures.size() == pictures.size()) {
        // Mostly the same pictures in the same places, one edited: each
        // compared with what was counted in its place.
        for (size_t i = 0; i < pictures.size(); ++i)
            if (FPictures[i].d != pictures[i]->d) {
                Compare(FPictures[i], *pictures[i]);
                FPictures[i] = *pictures[i];
            }
        return;
    }
    // Pictures added or taken out: those that were counted as they are now
    // are matched by their table of tiles; those that are new are compared
    // with those that went, in order.
    std::unordered_map<const TData *, int> unchanged;
    for (const TTiledImage &p : FPictures)
        ++unchanged[p.d.get()];
    std::vector<const TTiledImage *> fresh;
    for (const TTiledImage *p : pictures) {
        auto at = unchanged.find(p->d.get());
        if (at != unchanged.end() && at->second > 0)
            --at->second;
        else
            fresh.push_back(p);
    }
    std::vector<const TTiledImage *> gone;
    for (const TTiledImage &p : FPictures) {
        // The counts left over are counted pictures that no new picture matched. For example, with
        // [A,B,C] counted and [A,C,D] now, B is gone and D is fresh, and Compare(B, D) follows.
        int &left = unchanged[p.d.get()];
        if (left > 0) {
            --left;
            gone.push_back(&p);
        }
    }
    // When more pictures went than came, or the other way, the extras are compared with a null
    // picture, which removes or adds all their tiles.
    const TTiledImage none;
    for (size_t i = 0; i < std::max(fresh.size(), gone.size()); ++i)
        Compare(i < gone.size() ? *gone[i] : none, i < fresh.size() ? *fresh[i] : none);
    std::vector<TTiledImage> counted;
    counted.reserve(pictures.size());
    for (const TTiledImage *p : pictures)
        counted.push_back(*p);
    // The copies kept here hold the tile tables that the next Count compares against.
    FPictures = std::move(counted);
}
