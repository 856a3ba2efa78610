/*
 * Keeps a picture's original pixels in 64-pixel tiles, each copied the first time Keep sees a
 * write reach it, or as one whole copy once KeepWhole runs. FTiles has a slot per grid square,
 * null until kept. FKept lists the kept indices, so Clear, RestoreAll, Changes and BytesKept visit
 * only those, and FKeptBox bounds them. Reset sizes the grid, and Keep must come before each write
 * so a tile holds the pixels as they were. Restore, Changes, Original and OriginalRows merge the
 * kept tiles with the picture's own pixels where nothing was kept.
 */
#include "editors/keptpixels.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Copies the pixels of `area` (in `to`'s coordinates) from `from`, which
// lies at fromAt in them.
void CopyArea(const QImage &from, QPoint fromAt, QImage &to, const QRect &area)
{
    // Four bytes a pixel on both sides; area must lie inside `to` and, shifted back by fromAt,
    // inside `from`.
    for (int y = area.top(); y <= area.bottom(); ++y)
        std::memcpy(to.scanLine(y) + area.left() * 4,
                    from.constScanLine(y - fromAt.y()) + (area.left() - fromAt.x()) * 4, size_t(area.width()) * 4);
}

// The box of the pixels in which two pictures differ, within area (a's
// coordinates; b is placed at bAt).
QRect Differences(const QImage &a, const QImage &b, QPoint bAt, const QRect &area)
{
    // left and right start inverted so the first differing row sets them; top stays -1 until a row
    // differs, and the result tests that.
    int left = area.right() + 1, right = area.left() - 1, top = -1, bottom = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y)) + area.left();
        const auto *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y - bAt.y())) + (area.left() - bAt.x());
        if (std::memcmp(pa, pb, size_t(area.width()) * 4) == 0)
            continue;
        // memcmp found a difference in this row, so both scans stop inside it: with width 5 and
        // only pixel 2 differing, l = 2 and r = 2.
        int l = 0;
        while (pa[l] == pb[l])
            ++l;
        int r = area.width() - 1;
        while (pa[r] == pb[r])
            --r;
        left = std::min(left, area.left() + l);
        right = std::max(right, area.left() + r);
        if (top < 0)
            top = y;
        bottom = y;
    }
    return top < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// The parts of `outer` outside `inner` (which lies in it): the rows above
// and below it, and beside it the columns left and right.
std::vector<QRect> Around(const QRect &outer, const QRect &inner)
{
    // With no inner part the whole of outer is the one part.
    if (inner.isEmpty())
        return outer.isEmpty() ? std::vector<QRect>() : std::vector<QRect>{outer};
    std::vector<QRect> parts;
    const auto add = [&parts](const QRect &r) {
        if (!r.isEmpty())
            parts.push_back(r);
    };
    // Full-width strips above and below, then side strips only as tall as inner, so no parts
    // overlap: outer 0..9 square, inner x 2..4 y 3..5 gives rows 0-2, rows 6-9, then columns 0-1
    // and 5-9 over rows 3-5.
    add(QRect(QPoint(outer.left(), outer.top()), QPoint(outer.right(), inner.top() - 1)));
    add(QRect(QPoint(outer.left(), inner.bottom() + 1), QPoint(outer.right(), outer.bottom())));
    add(QRect(QPoint(outer.left(), inner.top()), QPoint(inner.left() - 1, inner.bottom())));
    add(QRect(QPoint(inner.right() + 1, inner.top()), QPoint(outer.right(), inner.bottom())));
    return parts;
}

} // namespace

QRect TKeptPixels::Place(int index) const
{
    // Edge tiles are clipped to the picture: with width 100, tile 1 covers x 64..99.
    const QRect square((index % FColumns) * Tile, (index / FColumns) * Tile, Tile, Tile);
    return square.intersected(QRect(QPoint(0, 0), FSize));
}

void TKeptPixels::Reset(const QImage &picture)
{
    // Clear nulls only kept tiles, so the grid is reused at the same size; it is rebuilt only on a
    // size change or first use (width 130 gives (130 + 63) / 64 = 3 columns).
    Clear();
    FActive = true;
    if (picture.size() != FSize || FTiles.empty()) {
        FSize = picture.size();
        FColumns = (FSize.width() + Tile - 1) / Tile;
        const int rows = (FSize.height() + Tile - 1) / Tile;
        FTiles.assign(size_t(FColumns) * size_t(std::max(rows, 0)), QImage());
    }
}

void TKeptPixels::Clear()
{
    for (const int i : FKept)
        FTiles[size_t(i)] = QImage();
    FKept.clear();
    FKeptBox = QRect();
    FWhole = QImage();
    FWholeAt = QPoint(0, 0);
    FActive = false;
}

void TKeptPixels::Take(int index, const QImage &tile)
{
    FTiles[size_t(index)] = tile;
    FKept.push_back(index);
    FKeptBox |= Place(index);
}

void TKeptPixels::Keep(const QImage &picture, const QRect &area, TKeptPixels *also)
{
    const QRect r = area.intersected(QRect(QPoint(0, 0), FSize));
    // Nothing is kept when inactive, when the whole original is already held, or when the picture
    // no longer matches the grid.
    if (FActive && !IsWhole() && picture.size() == FSize && !r.isEmpty()) {
        const bool both = also && also->FActive && !also->IsWhole() && also->FSize == FSize;
        ForTiles(r, [&](int i) {
            if (!FTiles[size_t(i)].isNull())
                return;
            const QImage tile = picture.copy(Place(i));
            // A null copy means the pixels could not be kept, so the write must not go ahead.
            if (tile.isNull())
                throw std::bad_alloc();
            Take(i, tile);
            // The same QImage is handed to `also`, so a tile neither held is copied once.
            if (both && also->FTiles[size_t(i)].isNull())
                also->Take(i, tile);
        });
    }
    // `also` still keeps, under its own checks, the tiles this one already had or could not keep.
    if (also)
        also->Keep(picture, area);
}

void TKeptPixels::KeepWhole(const QImage &picture, QPoint movedTo)
{
    if (!FActive)
        return;
    // Already whole: the original stays and only the offsets add up, so moves of (10,0) then (0,5)
    // give (10,5).
    if (IsWhole()) {
        FWholeAt += movedTo;
        return;
    }
    QImage whole = picture;
    // Kept tiles mean the picture has been written; restoring them into a copy rebuilds the
    // original as at Reset.
    if (!FKept.empty()) {
        whole = picture.copy();
        RestoreAll(whole);
    }
    // Clear leaves the journal inactive, hence FActive is set again.
    Clear();
    FActive = true;
    FWhole = whole;
    FWholeAt = movedTo;
}

qint64 TKeptPixels::BytesKept() const
{
    qint64 bytes = FWhole.sizeInBytes();
    for (const int i : FKept)
        bytes += FTiles[size_t(i)].sizeInBytes();
    return bytes;
}

void TKeptPixels::Restore(QImage &picture, const QRect &area) const
{
    // A whole original of another size replaces the picture; of the same size only the area is
    // copied back.
    if (IsWhole()) {
        if (picture.size() != FWhole.size())
            picture = FWhole;
        else
            CopyArea(FWhole, QPoint(0, 0), picture, area.intersected(picture.rect()));
        return;
    }
    // Tiles only fit a picture of the grid's size.
    if (picture.size() != FSize)
        return;
    const QRect r = area.intersected(QRect(QPoint(0, 0), FSize));
    if (r.isEmpty())
        return;
    ForTiles(r, [&](int i) {
        const QImage &tile = FTiles[size_t(i)];
        if (!tile.isNull())
            CopyArea(tile, Place(i).topLeft(), picture, Place(i).intersected(r));
    });
}

void TKeptPixels::RestoreAll(QImage &picture) const
{
    if (IsWhole()) {
        picture = FWhole;
        return;
    }
    if (picture.size() != FSize)
        return;
    for (const int i : FKept)
        CopyArea(FTiles[size_t(i)], Place(i).topLeft(), picture, Place(i));
}

TKeptPixels::TChanges TKeptPixels::Changes(const QImage &picture) const
{
    TChanges changes;
    if (!IsWhole() && picture.size() != FSize) { // (not kept: nothing to compare with)
        changes.Picture = Around(picture.rect(), QRect());
        changes.Original = Around(QRect(QPoint(0, 0), FSize), QRect());
        return changes;
    }
    if (!IsWhole()) {
        QRect changed;
        // Only kept tiles can differ, and nothing moved, so one union box serves both sides.
        for (const int i : FKept)
            changed |= Differences(picture, FTiles[size_t(i)], Place(i).topLeft(), Place(i));
        if (!changed.isEmpty())
            changes.Picture = changes.Original = {changed};
        return changes;
    }
    // What the two share, in the picture's coordinates; outside it each
    // side's pixels are its own.
    const QRect shared = QRect(FWholeAt, FWhole.size()).intersected(picture.rect());
    // An original 100x100 at (10,0) in a 120x100 picture shares x 10..109: the picture gets strips
    // x 0..9 and 110..119, the original none.
    changes.Picture = Around(picture.rect(), shared);
    changes.Original = Around(FWhole.rect(), shared.translated(-FWholeAt));
    if (!shared.isEmpty()) {
        if (const QRect d = Differences(picture, FWhole, FWholeAt, shared); !d.isEmpty()) {
            changes.Picture.push_back(d);
            changes.Original.push_back(d.translated(-FWholeAt));
        }
    }
    return changes;
}

bool TKeptPixels::IsOriginal(const QImage &picture) const
{
    const TChanges changes = Changes(picture);
    return changes.Picture.empty() && changes.Original.empty();
}

QImage TKeptPixels::Original(const QImage &picture, const QRect &area) const
{
    if (area.isEmpty())
        return QImage();
    if (IsWhole())
        return FWhole.copy(area);
    // Starts from the picture's pixels; kept tiles then overwrite the parts they cover.
    QImage original = picture.copy(area);
    const QRect r = area.intersected(QRect(QPoint(0, 0), FSize));
    if (original.isNull() || r.isEmpty())
        return original;
    ForTiles(r, [&](int i) {
        const QImage &tile = FTiles[size_t(i)];
        if (tile.isNull())
            return;
        const QRect piece = Place(i).intersected(r);
        for (int y = piece.top(); y <= piece.bottom(); ++y)
            std::memcpy(original.scanLine(y - area.top()) + (piece.left() - area.left()) * 4,
                        tile.constScanLine(y - Place(i).top()) + (piece.left() - Place(i).left()) * 4,
                        size_t(piece.width()) * 4);
    });
    return original;
}

std::function<const QRgb *(int y)> TKeptPixels::OriginalRows(const QImage &picture, const QRect &area) const
{
    const QImage &whole = IsWhole() ? FWhole : picture;
    const auto own = [&whole, area](int y) {
        return reinterpret_cast<const QRgb *>(whole.constScanLine(area.top() + y)) + area.left();
    };
    // Here each original row lies contiguously in one image and is returned without copying.
    if (IsWhole() || FKept.empty() || picture.size() != FSize)
        return own;
    // A row runs through tiles kept and tiles not: gathered in one place.
    auto row = std::make_shared<std::vector<QRgb>>(size_t(area.width()));
    // Holds this and picture by reference: both must outlive the function.
    return [this, &picture, area, row](int y) {
        const int py = area.top() + y;
        // Each tile column the row crosses is copied from its kept tile, or from the picture where
        // the tile was never kept.
        for (int column = area.left() / Tile; column <= area.right() / Tile; ++column) {
            const int i = Index(column, py / Tile);
            const QRect place = Place(i);
            const int left = std::max(place.left(), area.left()), right = std::min(place.right(), area.right());
            const QImage &tile = FTiles[size_t(i)];
            const auto *from = tile.isNull()
                                   ? reinterpret_cast<const QRgb *>(picture.constScanLine(py)) + left
                                   : reinterpret_cast<const QRgb *>(tile.constScanLine(py - place.top())) + (left - place.left());
            std::memcpy(row->data() + (left - area.left()), from, size_t(right - left + 1) * 4);
        }
        return static_cast<const QRgb *>(row->data());
    };
}
