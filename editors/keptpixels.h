#pragma once
// The pixels a picture had at one moment, kept only where it has been
// written since: what undoing a stroke, or redrawing a shape that follows
// the pointer, needs of the picture before it. Keeping them costs what the
// writes touch, not the size of the picture. The picture is Format_RGB32;
// its owner calls Keep before each write (KeepWhole before replacing it).
#include <QImage>
#include <QRect>
#include <functional>
#include <vector>

class TKeptPixels {
public:
    // Pixels are kept in squares of this side.
    static constexpr int Tile = 64;

    // The picture as it is now is the original; nothing is kept yet.
    void Reset(const QImage &picture);
    // Nothing is kept, nor will be until the next Reset.
    void Clear();
    bool IsActive() const { return FActive; }

    // The pixels of `area` are about to be written: those not kept yet are.
    // `also` keeps them too, for its own original: a tile that neither keeps
    // yet is copied once for both.
    void Keep(const QImage &picture, const QRect &area, TKeptPixels *also = nullptr);
    // The picture is about to be rewritten or replaced whole; `movedTo` is
    // where its pixels will lie in what replaces it (a canvas grown or cut
    // at the left or the top), so that what stays is not counted changed.
    void KeepWhole(const QImage &picture, QPoint movedTo = QPoint(0, 0));
    // The original was kept whole (it may have had another size).
    bool IsWhole() const { return !FWhole.isNull(); }
    // The box of what was kept: the part written since Reset lies in it.
    QRect Kept() const { return IsWhole() ? FWhole.rect() : FKeptBox; }
    QSize OriginalSize() const { return IsWhole() ? FWhole.size() : FSize; }
    // Where the original's top-left pixel lies in the picture.
    QPoint OriginalAt() const { return FWholeAt; }
    // The bytes of pixels kept.
    qint64 BytesKept() const;

    // The original pixels of `area` go back into the picture.
    void Restore(QImage &picture, const QRect &area) const;
    // Every pixel written since Reset goes back.
    void RestoreAll(QImage &picture) const;
    // What differs between the picture and the original placed at
    // OriginalAt: the areas of the picture that do not hold the original's
    // pixels, and those of the original (in its own coordinates) that the
    // picture does not hold. Each area lies wholly inside or wholly outside
    // the part the two share; none when the picture holds its original.
    struct TChanges {
        std::vector<QRect> Picture;
        std::vector<QRect> Original;
    };
    TChanges Changes(const QImage &picture) const;
    // The picture is its original: of its size, with its pixels.
    bool IsOriginal(const QImage &picture) const;
    // The original pixels of `area` (within the original): the kept ones,
    // and the picture's own where nothing was written.
    QImage Original(const QImage &picture, const QRect &area) const;
    // The same, row by row where they lie: rows(y), y from 0, gives the
    // area's row y, valid until the next call and while the picture and
    // this are unchanged.
    std::function<const QRgb *(int y)> OriginalRows(const QImage &picture, const QRect &area) const;

private:
    int Index(int column, int row) const { return row * FColumns + column; }
    QRect Place(int index) const;
    void Take(int index, const QImage &tile);
    // Calls f with the index of every tile that r (within the picture) meets.
    template <class F> void ForTiles(const QRect &r, F f) const
    {
        for (int row = r.top() / Tile; row <= r.bottom() / Tile; ++row)
            for (int column = r.left() / Tile; column <= r.right() / Tile; ++column)
                f(Index(column, row));
    }

    bool FActive = false;
    QSize FSize;
    QImage FWhole;
    QPoint FWholeAt;
    int FColumns = 0;
    std::vector<QImage> FTiles; // by tile; null: not written
    std::vector<int> FKept;     // the tiles kept, in the order kept
    QRect FKeptBox;
};
