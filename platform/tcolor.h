#pragma once
// Colours are Windows colour values everywhere in models, files and settings:
// 0x00BBGGRR, red = 0x0000FF; a negative value names a system colour. These two
// helpers are the only conversions to and from Qt's colours.
#include <QColor>
#include <cstdint>

using TColor = int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clWhite = 0xFFFFFF;

constexpr TColor RGBColor(int r, int g, int b)
{
    return TColor((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(TColor c) { return c & 0xFF; }
constexpr int GetGValue(TColor c) { return (c >> 8) & 0xFF; }
constexpr int GetBValue(TColor c) { return (c >> 16) & 0xFF; }

// System colours (negative values) resolve through the application palette.
QRgb ColorToRgb(TColor c);
TColor RgbToColor(QRgb rgb);
inline QColor ToQColor(TColor c) { return QColor::fromRgb(ColorToRgb(c)); }
inline TColor FromQColor(const QColor &c) { return RGBColor(c.red(), c.green(), c.blue()); }
