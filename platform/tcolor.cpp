#include "platform/tcolor.h"

#include <QGuiApplication>
#include <QPalette>

QRgb ColorToRgb(TColor c)
{
    if (c < 0) {
        // Windows system colours: 0x80000000 | index. Window, window text and
        // button face are the ones the program uses.
        const int index = c & 0xFF;
        const QPalette pal = QGuiApplication::palette();
        switch (index) {
        case 5: return pal.color(QPalette::Base).rgb();        // clWindow
        case 8: return pal.color(QPalette::Text).rgb();        // clWindowText
        case 15: return pal.color(QPalette::Button).rgb();     // clBtnFace
        case 13: return pal.color(QPalette::Highlight).rgb();  // clHighlight
        case 14: return pal.color(QPalette::HighlightedText).rgb();
        default: return pal.color(QPalette::Window).rgb();
        }
    }
    return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

TColor RgbToColor(QRgb rgb)
{
    return RGBColor(qRed(rgb), qGreen(rgb), qBlue(rgb));
}
