#pragma once
// A picture held in tiles that its copies share, as animation frames are
// kept: a frame that differs from the one before it in a small area holds
// only the tiles of that area, and a copy costs a pointer. A tile never
// changes once made, and a tile whose bytes are all 0 (black) is not held.
#include "foundation/common.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class TTiledImage {
    struct TBlock;

public:
    static constexpr int TileWidth = 64;
    static constexpr int TileHeight = 16;

    // Memory for the tiles of many pictures made together (an animation
    // being read), taken in large blocks that the system backs with huge
    // pages: touching fresh memory a small page at a time costs more than
    // filling it. A block goes when the last tile in it does.
    class TTileArena {
    public:
        TTileArena();
        ~TTileArena();
        TTileArena(const TTileArena &) = delete;
        TTileArena &operator=(const TTileArena &) = delete;

    private:
        friend class TTiledImage;
        std::shared_ptr<TBlock> FBlock;
        size_t FUsed = 0;
        size_t FHeld = 0;
    };

    TTiledImage() = default;
    // The picture, held as Format_Indexed8 (its colour table kept) or
    // Format_RGB888 (any other format). Tiles equal to those of `like` at the same place are shared
    // with it when `like` has the same size and format.
    explicit TTiledImage(const QImage &image, const TTiledImage &like = TTiledImage());
    // A black picture: nothing held but the table of tiles.
    TTiledImage(QSize size, QImage::Format format, const QList<QRgb> &colorTable = {});

    // A copy whose pixels under `part` (placed at `at`, in this picture's
    // format) are the part's, its other tiles shared with this one. The
    // part covers whole tiles: `at` and its far edges lie on tile edges or
    // on the picture's edges (TileAligned gives such an area). New tiles
    // come from the arena when one is given.
    TTiledImage Patched(const QImage &part, QPoint at, TTileArena *arena = nullptr) const;
    // The area grown out to the tile edges round it, within the picture.
    QRect TileAligned(const QRect &area) const;

    bool IsNull() const { return !d; }
    QSize Size() const;
    int Width() const { return Size().width(); }
    int Height() const { return Size().height(); }
    QImage::Format Format() const;
    QList<QRgb> ColorTable() const;

    // The pixels as one picture in the held format: the whole, or the part
    // within rect (which must lie in the picture).
    QImage ToImage() const;
    QImage Copy(const QRect &rect) const;
    // The whole as Format_RGB32, the pixels ToImage().convertToFormat gives,
    // made from the tiles in one pass.
    QImage ToRgb32() const;
    // ToRgb32 of one picture after another, as a player steps through
    // frames: the picture made before is taken over (copied while it is in
    // use elsewhere) and only the tiles that differ from the ones it was
    // made of are made anew.
    class TPictureMaker;
    // A picture that its owner edits, brought to one tiled picture after
    // another: only the tiles that differ, or that the owner wrote, are
    // made anew.
    class TWorkingCopy;

    // The box of the pixels that are not black; empty when none is.
    QRect LitRect() const;
    // Any pixel's colour has a blue part.
    bool HasBlue() const;

    // What this picture holds beyond `base` (null: everything): its table of
    // tiles, and the tiles that `base` does not hold at the same place.
    qint64 BytesBeyond(const TTiledImage &base = TTiledImage()) const;
    // The table of tiles of a picture of this size.
    static qint64 TableBytes(QSize size);
    // Nothing else holds this picture's tiles table (copies share it).
    bool IsDetached() const { return !d || d.use_count() == 1; }

    // The tiles that the pictures hold, each once however many share it, as
    // pictures over the tiles' own bytes (valid while the pictures live).
    static void ForEachTile(const std::vector<const TTiledImage *> &pictures,
                            const std::function<void(const QImage &tile)> &visit);
    // The bytes the pictures hold together, each shared tile counted once.
    static qint64 BytesHeld(const std::vector<const TTiledImage *> &pictures);
    // The pictures as compressed bytes and back, each tile once however many
    // of them share it: the pictures read back are as they were, in their
    // formats, and share their tiles likewise. Reading raises EStreamError
    // for bytes that are not such pictures.
    static QByteArray Pack(const std::vector<const TTiledImage *> &pictures);
    static std::vector<TTiledImage> Unpack(const QByteArray &packed);
    // Each picture of a holds the same colour at every pixel as the one of b
    // at its place, whatever their formats.
    static bool SamePixels(const std::vector<const TTiledImage *> &a, const std::vector<const TTiledImage *> &b);

    // The colours that pictures of three bytes a pixel use, black aside,
    // each with its count of pixels (a tile that several pictures share
    // counted once).
    class TColorCensus;

    // Pictures converted tile by tile (black stays black): a tile shared by
    // several pictures is converted once and stays shared.
    class TConverter {
    public:
        // convert(tile, into) fills `into` (sized like the tile, in the
        // format) from the tile's pixels.
        TConverter(QImage::Format format, const QList<QRgb> &colorTable,
                   std::function<void(const QImage &tile, QImage &into)> convert);
        TTiledImage operator()(const TTiledImage &picture);

    private:
        QImage::Format FFormat;
        QList<QRgb> FColorTable;
        std::function<void(const QImage &, QImage &)> FConvert;
        TTileArena FArena;
        std::unordered_map<const void *, std::pair<std::shared_ptr<const void>, std::shared_ptr<const void>>> FDone;
    };

private:
    struct TTile;
    struct TData;
    using TTilePtr = std::shared_ptr<const TTile>;

    static std::shared_ptr<TData> MakeData(QSize size, QImage::Format format, const QList<QRgb> &colorTable);
    // The tile of those bytes (rows without padding) at the place; null when all are 0.
    static TTilePtr MakeTile(const TData &d, const QRect &place, const uchar *bytes, TTileArena *arena);
    // A tile with room for the bytes, from the arena or alone.
    static TTilePtr NewTile(size_t bytes, TTileArena *arena);
    // Fills the tiles of d under `part` at `at`, sharing those equal to `base`'s.
    static void FillTiles(TData &d, const QImage &part, QPoint at, const TData *base, TTileArena *arena);
    static QImage TileImage(const TData &d, const TTile &tile);
    // The tiles of d that `differ` says to make, into a Format_RGB32 image
    // of d's size.
    static void DrawRgb32(const TData &d, QImage &into, const std::function<bool(size_t tile)> &differ);

    std::shared_ptr<const TData> d;
};

class TTiledImage::TColorCensus {
public:
    // Brings the census to the pictures. Only the tiles that are not those
    // of the pictures counted last are read, so a count after an edit costs
    // what the edit changed (and a pointer a picture). Pictures of one byte a
    // pixel are not counted: their palette holds every colour they take.
    void Count(const std::vector<const TTiledImage *> &pictures);
    // The colours counted: 0x00RRGGBB, with their pixels.
    const std::unordered_map<uint32_t, qint64> &Colors() const { return FColors; }
    int Distinct() const { return int(FColors.size()); }
    // The tiles read so far, each time one came or went.
    qint64 TilesRead() const { return FTilesRead; }

private:
    struct TCounted {
        TTilePtr Tile; // kept, so that its address names it while counted
        int Uses = 0;  // the places among the pictures that hold it
    };
    void Take(const TTilePtr &tile, int uses);
    void Tally(const TTile &tile, int sign);
    void Compare(const TTiledImage &before, const TTiledImage &after);

    std::vector<TTiledImage> FPictures; // as counted last
    std::unordered_map<const TTile *, TCounted> FTiles;
    std::unordered_map<uint32_t, qint64> FColors;
    qint64 FTilesRead = 0;
};

class TTiledImage::TPictureMaker {
public:
    QImage Make(const TTiledImage &picture);

private:
    TTiledImage FMadeOf;
    QImage FMade;
};

class TTiledImage::TWorkingCopy {
public:
    // Afterwards `into` holds the pixels picture.ToRgb32() gives. `into` is
    // the owner's, as this made it last, changed since only where Written
    // says; anything else (another size, Forget) is made whole.
    void Show(const TTiledImage &picture, QImage &into);
    // The owner wrote this area of its picture.
    void Written(const QRect &area);
    // The owner replaced or rewrote its picture.
    void Forget() { FShown = TTiledImage(); }

private:
    TTiledImage FShown;
    std::vector<uint8_t> FWritten; // by tile of FShown
};
