#pragma once
// The one place that makes sign fonts and measures their glyphs.
//
// Sign text must show on screen exactly as the sign shows it: whole pixels,
// no smoothing, no kerning, and the measured ink equal to the drawn ink. So
// every font is sized in pixels at 96 DPI, drawn without antialiasing and with
// full hinting, and a sign font never borrows glyphs from other fonts. A glyph's
// A, B and C widths come from its rendered one-bit image, not from the font's
// outline metrics.
#include <QFont>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class QPainter;

// Style bits of a sign font: bit 0 bold, bit 1 italic, bit 2 underline,
// bit 3 strike-out.
enum : int { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// The largest font the factory makes, in pixels: twice the tallest page the
// page setup allows. Larger ones are drawn at this size, so no glyph picture
// grows without bound.
constexpr int MaxFontPixels = 1024;

// Pixels of a point size at 96 DPI, rounded (1 to MaxFontPixels).
int PointsToPixels(int points);

// The largest point size a document holds: MaxFontPixels at 96 DPI. A size
// typed or read from a file beyond it (either sign) becomes it when it is
// taken, so a document never stores a size it cannot show.
constexpr int32_t MaxFontPoints = MaxFontPixels * 72 / 96;
constexpr int32_t ClampFontPoints(int64_t points)
{
    return int32_t(points > MaxFontPoints ? MaxFontPoints : points < -MaxFontPoints ? -MaxFontPoints : points);
}

// Whether a face name is that of a sign font ("JVT..." in any case).
bool IsSignFontName(const QString &family);

// A font of the family, point size and style, ready for sign text.
QFont MakeSignFont(const QString &family, int points, int style = 0);
// Applies the rendering rules to a font made elsewhere (a font dialog, a
// stored description); a point size is turned into pixels, and a size above
// MaxFontPixels becomes that.
void PrepareSignFont(QFont &font);

// Text antialiasing off (and no other smoothing) for a painter of sign text.
void PrepareTextPainter(QPainter &painter);

// Draws text with its cell's top-left at (x, y): the baseline is at
// y + ascent of the painter's font.
void DrawCellText(QPainter &painter, int x, int y, const QString &text);

// The character that a single-byte text output draws for a byte of a sign
// font: the byte through Windows-1252 (where the sign fonts keep their glyphs,
// whatever the locale's code page), or, for a font that maps its
// glyphs in the symbol area, U+F000 + the byte.
QString SingleByteText(const QFont &font, uint8_t byte);

// One measured glyph. Mask holds MaskWidth x MaskHeight cells, row by row:
// 0 background, 1 ink, 2 outline ring (only when measured outlined). Column 0
// of the mask is the first ink column (outlined: the ring column before it);
// row 0 is the cell's top (outlined: the ring row above it).
struct TGlyphInfo {
    int Advance = 0;  // the text extent's width
    int A = 0;        // left bearing
    int B = 0;        // black-box width (+ 2 outlined)
    int C = 0;        // right bearing
    int MaskWidth = 0;
    int MaskHeight = 0;
    std::vector<uint8_t> Mask;
    uint8_t At(int x, int y) const
    {
        return (x >= 0 && y >= 0 && x < MaskWidth && y < MaskHeight) ? Mask[size_t(y) * MaskWidth + x] : 0;
    }
};

// The measured glyph of text (one character) in the font; cached per font,
// outline and text until the installed fonts change. An empty glyph (a
// space) has A = C = 0 and B = its advance. Safe to call from any thread.
std::shared_ptr<const TGlyphInfo> GlyphInfo(const QFont &font, const QString &text, bool outlined);

// Counts the changes of the installed fonts while the program runs (fonts
// installed from the File menu). A font named before a change may have been
// measured in another that stood in for it: whatever keeps measures of its
// own keeps them only for one count.
int FontsGeneration();
