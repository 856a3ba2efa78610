#pragma once
// How sign text looks on screen: a colour index (0 to 32) becomes the fore and
// back colour of a character cell, a moving-looking pattern that fills the
// glyph, inverse video and an optional one-pixel outline. Also the glyph codes
// of sign fonts, the measures of a character cell and the items of the colour
// lists.
//
// Drawing goes through the font factory (fontfactory.h): the painter's font
// must have been made or prepared by it.
#include "foundation/common.h"
#include "platform/tcolor.h"

#include <QChar>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class QFont;
class QImage;
class QPainter;

// Display codes held in TKQColor: a plain sign colour, an effect, or (any
// other value) an RGB colour.
constexpr uint32_t dcPlain = 0x01000000;   // + 0 black, 1 red, 2 green, 3 yellow, 4 white, 5 blue, 6 cyan, 7 purple
constexpr uint32_t dcEffect = 0x80000000;  // + effect 0 to 9
enum : uint32_t {
    dcBlack = dcPlain + 0, dcRed, dcGreen, dcYellow, dcWhite, dcBlue, dcCyan, dcPurple
};
constexpr int EffectCount = 10;

// The measures of one character cell.
struct TCellMetrics {
    int32_t Width = 0;  // advance width of the cell
    int32_t A = 0;      // left bearing
    int32_t B = 0;      // black-box width
    int32_t C = 0;      // right bearing
    int32_t Height = 0;
    int32_t Ascent = 0;
    int32_t Descent = 0;
};

// Request flags of GetCharMetrics.
enum : int {
    cmWidth = 1,       // Width from the text extent
    cmABC = 2,         // A, B, C and Width = A + B + C
    cmTextHeight = 4,  // Height from the text extent
    cmFontHeight = 8,  // Height, Ascent, Descent from the font metrics
};

class TKQColor {
public:
    uint32_t ForeCode = 255;  // RGB red
    uint32_t BackCode = 0;
    bool Inverse = false;
    // Position in the colour cycle of the effects: 0 to 2 (0 to 5 after effect 9).
    int32_t CycleStep = 0;
    // The owner's background, behind the indexes without a back colour of their own.
    uint32_t DefaultBack = 0;
    // The pair of index 26, set by the owner before SelectColor.
    uint32_t CustomFore = 0;
    uint32_t CustomBack = 0;

    void SetColors(uint32_t foreCode, uint32_t backCode, bool inverse);
    // Reduces the index to what the sign can show, then sets the codes.
    void SelectColor(int index, bool inverse, int32_t colorType = SignColorType);

    // The RGB fore colour; -1 for an effect whose pattern fills the glyph.
    // Effect 5 gives the cycle colour and advances the cycle.
    TColor GetForeColor();
    TColor GetBackColor() const;
    void NextCycle();

    // Fills the bitmap (the cell: B x Height of the metrics) with the effect's
    // pattern (0 to 9; effect 5 and any other value paint nothing).
    void PaintEffect(int effect, QImage &bitmap, const TCellMetrics &metrics);

    // Draws one character cell with its top-left at (x, y) in the painter's
    // font. Plain colours leave the background alone (the caller paints it
    // with GetBackColor); effects and outlines touch glyph and ring pixels only.
    void DrawChar(QPainter &dc, int x, int y, QChar ch, const TCellMetrics &metrics, bool outlined,
                  TColor outlineColor);
    // The same for a sign turned by a quarter: metrics from
    // GetRotatedCharMetrics; the cell is centred in the line and painted
    // whole, its background in the painter's brush colour.
    void DrawRotatedChar(QPainter &canvas, int x, int y, QChar ch, const TCellMetrics &metrics,
                         int lineHeight);
    // The bytes of the glyph pictures DrawChar keeps: a few tens of
    // megabytes at most, however many characters it drew.
    size_t GlyphPictureBytes() const;

private:
    TColor CycleColor() const;
    void PaintBands(QImage &bitmap, const TCellMetrics &metrics);

    // Characters drawn in a plain colour, each kept as the picture its text
    // draws: drawing one again draws that small picture, not the text.
    std::shared_ptr<class TGlyphPictures> FPictures;
};

// Whether the font is a sign font: its face name begins with "JVT" (any case).
bool IsSignFont(const QFont &font);
// The glyph code of a character in a sign font: below 128 the character
// itself, 128 + position for the characters of the sign fonts' table, else 127.
int SignFontCharCode(QChar ch);
// The text a character is drawn and measured as in the font: for a sign font
// the character of its glyph code through the single-byte output.
QString CharDrawText(const QFont &font, QChar ch);

// Fills the fields of metrics that the flags ask for; the others are kept.
void GetCharMetrics(int flags, const QFont &font, QChar ch, bool outlined, TCellMetrics &metrics);
// The measures of a character drawn turned by a quarter; fills every field.
void GetRotatedCharMetrics(int flags, const QFont &font, QChar ch, TCellMetrics &metrics);

// The colour indexes of the colour list's items, in item order.
const std::vector<int> &ColorListItems(int32_t colorType = SignColorType);
// The colour index of an item; an item outside the list counts as item 0.
int ColorIndexOfItem(int item, int32_t colorType = SignColorType);
// The item that shows a colour index (or stands in for it).
int ItemOfColorIndex(int index, int32_t colorType = SignColorType);
