#pragma once
// The pixels a picture had at one moment, kept only where it has been
// written since: what undoing a stroke, or redrawing a shape that follows
// the pointer, needs of the picture before it. Keeping them costs what the
// writes touch, not the size of the picture. The picture is Format_RGB32;
// its owner calls Keep before each write (KeepWhole before replacing it).
#include <QImage>
#include <QRect>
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
    void Keep(const QImage &picture, const QRect &area);
    // The picture is about to be rewritten or replaced whole.
    void KeepWhole(const QImage &picture);
    // The original was kept whole (it may have had another size).
    bool IsWhole() const { return !FWhole.isNull(); }
    // The box of what was kept: the part written since Reset lies in it.
    QRect Kept() const { return IsWhole() ? FWhole.rect() : FKeptBox; }
    QSize OriginalSize() const { return IsWhole() ? FWhole.size() : FSize; }
    const QImage &Whole() const { return FWhole; }
    // The bytes of pixels kept.
    qint64 BytesKept() const;

    // The original pixels of `area` go back into the picture.
    void Restore(QImage &picture, const QRect &area) const;
    // Every pixel written since Reset goes back.
    void RestoreAll(QImage &picture) const;
    // The smallest rectangle outside which the picture holds its original
    // pixels; empty when it holds them all. A whole original of another
    // size: the whole picture.
    QRect Changed(const QImage &picture) const;
    // The original pixels of `area` (within the original): the kept ones,
    // and the picture's own where nothing was written.
    QImage Original(const QImage &picture, const QRect &area) const;

private:
    int Index(int column, int row) const { return row * FColumns + column; }
    QRect Place(int index) const;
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
    int FColumns = 0;
    std::vector<QImage> FTiles; // by tile; null: not written
    std::vector<int> FKept;     // the tiles kept, in the order kept
    QRect FKeptBox;
};
