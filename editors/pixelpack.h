#pragma once
// Pixels of a picture packed for the undo journal, at about the speed of
// copying them: runs of one colour take a few bytes, and the colours of an
// area of at most 256 colours are numbered, each pixel taking 1, 2, 4 or 8
// bits; other pixels take three bytes. A sign picture of a few colours, or
// an area filled with one, packs small; a photograph costs three bytes a
// pixel, about what a general compressor leaves of it, in a small part of
// the time.
#include <QByteArray>
#include <QImage>
#include <QRect>
#include <functional>

// The rows of pixels of a picture of a size: rows(y) gives row y's pixels
// (0xffRRGGBB), valid until the next call. Each row is read twice.
using TRowSource = std::function<const QRgb *(int y)>;
QByteArray PackPixels(QSize size, const TRowSource &rows);
// The pixels of `area` (within the picture); an empty area packs as a
// picture of no pixels.
QByteArray PackPixels(const QImage &picture, const QRect &area);
// The picture that PackPixels packed (Format_RGB32; null for no pixels).
// Raises EStreamError for bytes it did not make or a picture of more than
// maxPixels.
QImage UnpackPixels(const QByteArray &packed, qint64 maxPixels);
// The same picture handed over in bands of at most bandRows rows, top to
// bottom: take(band, top) with the band's rows (Format_RGB32), to be used
// before take returns. Bytes found damaged part-way raise after the bands
// before them were taken.
using TBandTaker = std::function<void(const QImage &band, int top)>;
void UnpackPixels(const QByteArray &packed, qint64 maxPixels, int bandRows, const TBandTaker &take);
