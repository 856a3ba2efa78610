#pragma once
// Sign colour types: what a sign can show, how colours are snapped, inverted
// and reduced to it, and the encoders that write a bitmap in the layouts sign
// files use (one-bit colour planes, pixel rows, continuously packed pixels).
//
// Bitmaps in memory are QImage::Format_RGB32 with pixels snapped to the sign's
// colours; the fixed 256-entry palette of each colour type is used only where
// bytes leave the program (8-bit BMP, GIF). Encoders accept any QImage format
// and read its pixels as colours. Every routine that depends on the colour type
// takes it as a parameter that defaults to the global SignColorType, so a job
// thread can pin the type it started with.
#include "foundation/common.h"
#include "foundation/kqstream.h"
#include "platform/tcolor.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

enum TSignColorType : int32_t {
    sctSingleColour = 0,
    sctBiColour = 1,
    sctTriColour = 2,
    sctSingleColour8 = 3,
    sctBiColour64 = 4,
    sctTriColour512 = 5,
    sctSingleColour256 = 6,
    sctBiColour65536 = 7,
    sctTriColour65536 = 8,
};
constexpr int32_t SignColorTypeCount = 9;

// "Single-Colour" ... "Tri-Colour 65536"; empty for a value outside 0..8.
QString SignColorTypeName(int32_t colorType);

// Bits per pixel of document bitmaps where they leave the program: 8 (with
// the type's palette) for types 0 to 4, 24 otherwise.
int GetSignPixelFormat(int32_t colorType = SignColorType);

// The colour as the sign shows it.
TColor SnapToSignColor(TColor color, int32_t colorType = SignColorType);
// The complement of the colour's 24 bits, kept to the channels the sign has;
// a system colour is resolved first.
TColor InvertSignColor(TColor color, int32_t colorType = SignColorType);

// 3-bit colour codes: bit 0 red, bit 1 green, bit 2 blue, set when that
// channel is 128 or more. Codes name the eight primaries 0 black, 1 red,
// 2 green, 3 yellow, 4 blue, 5 purple, 6 cyan, 7 white.
int ColorToCode(TColor color);
TColor CodeToColor(int code);
// The code of the primary that an on/off sign shows for the code.
int ReduceColorCode(int code, int32_t colorType = SignColorType);

// Types 0 to 2: every pixel becomes the primary its reduced code names;
// the bitmap becomes Format_RGB32. Other types: nothing.
void MapToSignColors(QImage &bitmap, int32_t colorType = SignColorType);
// Types 0 to 4, whose bitmaps keep a palette: each pixel the colour of the
// entry CopyToSignPixelFormat gives it (types 0 to 2 as MapToSignColors
// maps); other types: nothing. The bitmap becomes Format_RGB32 when it
// changes. True when a pixel changed.
bool MapToPaletteColors(QImage &bitmap, int32_t colorType = SignColorType);
// Types 3 and above: a plain copy; else the copy mapped as MapToSignColors
// would. The destination is Format_RGB32 either way.
void CopyToSignColors(const QImage &source, QImage &destination, int32_t colorType = SignColorType);

// 4 when any pixel has a non-zero blue channel, else 2 (also for an empty
// bitmap): the palette depth of PNG and GIF files for types 0 to 2.
int GetPaletteBitDepth(const QImage &bitmap);

// 9-bit colours: red in bits 8..6, green 5..3, blue 2..0.
TColor ColorFrom9Bit(int value);
int ColorTo9Bit(TColor color);

bool IsDarkColor(TColor color);
// The colour in which a shape is shown while it is dragged.
TColor ShapePreviewColor(TColor color);

using TSignPalette = std::array<TColor, 256>;
// The fixed palette of each colour type, index 0 black (for a value outside
// 0..8 that of type 8). Types 0 to 2: the primaries at their 3-bit codes.
const TSignPalette &SignPalette(int32_t colorType = SignColorType);
// The palette of an 8-bit picture (GIF) that shows the pictures in the
// colour type. Types 0 to 4: the type's fixed palette, which holds every
// colour their bitmaps take. The types of 24-bit bitmaps (5 to 8) take more
// colours than a palette holds: black and, in order, the other colours the
// pictures use when they are 255 or fewer (every one kept exactly), else the
// fixed palette (each colour shown as its nearest entry). `exact`, when
// given, tells whether every colour of the pictures is an entry.
TSignPalette PicturePalette(const QList<QImage> &pictures, int32_t colorType = SignColorType,
                            bool *exact = nullptr);
// The index of the nearest palette entry (the first of equals).
uint8_t PaletteIndex(const TSignPalette &palette, TColor color);
uint8_t SignPaletteIndex(TColor color, int32_t colorType = SignColorType);
// A Format_Indexed8 copy, each pixel the nearest entry of the palette.
QImage ToIndexed8(const QImage &bitmap, const TSignPalette &palette);
// A Format_Indexed8 copy in the palette of the picture for the type
// (PicturePalette): 8-bit BMP and GIF output.
QImage ToSignIndexed8(const QImage &bitmap, int32_t colorType = SignColorType);
// The bitmap in the sign pixel format, as animation frames are kept: types 0
// to 4 Format_Indexed8 in the type's palette (types 0 to 2 mapped as
// MapToSignColors maps, types 3 and 4 to the nearest entry), other types
// Format_RGB888. A destination of the source's size and that format is
// written in place (so a caller can place it in memory of its own); any
// other is made anew.
void CopyToSignPixelFormat(const QImage &source, QImage &destination, int32_t colorType = SignColorType);
// The format CopyToSignPixelFormat makes.
QImage::Format SignPixelFormat(int32_t colorType = SignColorType);
// Each colour's pixel in that format as CopyToSignPixelFormat makes it: the
// palette index, or the three bytes from the low one up.
void SignPixels(const QRgb *colors, int n, uint32_t *pixels, int32_t colorType = SignColorType);

// Red, green and (unless planeMode is 2) blue plane; each row of one bit per
// pixel, most significant bit first, ends on a byte boundary.
void WriteBitPlanes(int planeMode, const QImage &bitmap, TStreamWriter &stream);
// Rows from the top. Mode 24: red, green, blue bytes; mode 2: two bits
// (green, red) per pixel; any other mode: four bits (0, blue, green, red).
// Rows of modes 2 and 4 are filled up to a byte with 0 bits.
void WritePixelRows(int mode, const QImage &bitmap, TStreamWriter &stream);
// The length in bytes of one row that WritePixelRows writes.
qsizetype PixelRowSize(int mode, int width);
// The rows WritePixelRows writes, one at a time: a writer that streams them
// on holds one row, not the whole picture again.
class TPixelRows {
public:
    TPixelRows(int mode, const QImage &bitmap);
    qsizetype RowSize() const { return FRowSize; }
    int Height() const { return FImage.height(); }
    // Row y's bytes, valid until the call after next (so that a row and the
    // one before it can be read together).
    const uint8_t *Row(int y);

private:
    int FMode;
    QImage FImage; // the bitmap's 32-bit pixels
    qsizetype FRowSize;
    std::vector<uint8_t> FRows; // two rows, taken in turn
    bool FSecond = false;
};
// The GIF writer's pixel source. Types 0 to 2: bits 2 gives (green, red),
// any other value (blue, green, red) per pixel, running on across rows; only
// the last byte is filled up. Types 3 and above: one palette index byte per
// pixel: a Format_Indexed8 bitmap's own indexes (the caller put it in the
// palette the file's header holds), any other bitmap's in ToSignIndexed8.
void WritePackedPixels(int bits, const QImage &bitmap, TStreamWriter &stream,
                       int32_t colorType = SignColorType);

// Draws rows of one-bit pixels (1 white, 0 black), each row
// ceil(bitsPerRow / 8) bytes, most significant bit first, from x = 0 up to
// the bitmap's width. Rows are limited to the bitmap's height and to the rows
// that data holds. The bitmap becomes Format_RGB32 when it is not 32-bit.
void DrawBitRows(QImage &bitmap, const QByteArray &data, int bitsPerRow, int rows);

// Every pixel is black.
bool IsBitmapBlack(const QImage &bitmap);

// A quarter turn anticlockwise: destination pixel (y, source width - 1 - x)
// takes source pixel (x, y). The caller sizes the destination (source height
// by source width); pixels that would fall outside it are skipped.
void RotateBitmap90(QImage &destination, const QImage &source);

// The bitmap's rectangle; when the first column (scanned from the left, each
// from the top) holding a pixel other than brushColor is 2 or more, its left
// is that column - 1.
QRect FindLeftContentEdge(const QImage &bitmap, TColor brushColor);
