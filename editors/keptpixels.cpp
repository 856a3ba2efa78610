#include "editors/keptpixels.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Copies the pixels of `area` (in `to`'s coordinates) from `from`, which
// lies at fromAt in them.
void CopyArea(const QImage &from, QPoint fromAt, QImage &to, const QRect &area)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        std::memcpy(to.scanLine(y) + area.left() * 4,
                    from.constScanLine(y - fromAt.y()) + (area.left() - fromAt.x()) * 4, size_t(area.width()) * 4);
}

// The box of the pixels in which two pictures differ, within area (a's
// coordinates; b is placed at bAt).
QRect Differences(const QImage &a, const QImage &b, QPoint bAt, const QRect &area)
{
    int left = area.right() + 1, right = area.left() - 1, top = -1, bottom = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y)) + area.left();
        const auto *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y - bAt.y())) + (area.left() - bAt.x());
        if (std::memcmp(pa, pb, size_t(area.width()) * 4) == 0)
            continue;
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

} // namespace

QRect TKeptPixels::Place(int index) const
{
    const QRect square((index % FColumns) * Tile, (index / FColumns) * Tile, Tile, Tile);
    return square.intersected(QRect(QPoint(0, 0), FSize));
}

void TKeptPixels::Reset(const QImage &picture)
{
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
    FActive = false;
}

void TKeptPixels::Keep(const QImage &picture, const QRect &area)
{
    if (!FActive || IsWhole() || picture.size() != FSize)
        return;
    const QRect r = area.intersected(QRect(QPoint(0, 0), FSize));
    if (r.isEmpty())
        return;
    ForTiles(r, [&](int i) {
        QImage &tile = FTiles[size_t(i)];
        if (!tile.isNull())
            return;
        tile = picture.copy(Place(i));
        if (tile.isNull())
            throw std::bad_alloc();
        FKept.push_back(i);
        FKeptBox |= Place(i);
    });
}

void TKeptPixels::KeepWhole(const QImage &picture)
{
    if (!FActive || IsWhole())
        return;
    QImage whole = picture;
    if (!FKept.empty()) {
        whole = picture.copy();
        RestoreAll(whole);
    }
    Clear();
    FActive = true;
    FWhole = whole;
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
    if (IsWhole()) {
        if (picture.size() != FWhole.size())
            picture = FWhole;
        else
            CopyArea(FWhole, QPoint(0, 0), picture, area.intersected(picture.rect()));
        return;
    }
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

QRect TKeptPixels::Changed(const QImage &picture) const
{
    if (IsWhole()) {
        if (picture.size() != FWhole.size())
            return picture.rect();
        return Differences(picture, FWhole, QPoint(0, 0), picture.rect());
    }
    if (picture.size() != FSize)
        return picture.rect();
    QRect changed;
    for (const int i : FKept)
        changed |= Differences(picture, FTiles[size_t(i)], Place(i).topLeft(), Place(i));
    return changed;
}

QImage TKeptPixels::Original(const QImage &picture, const QRect &area) const
{
    if (area.isEmpty())
        return QImage();
    if (IsWhole())
        return FWhole.copy(area);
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
