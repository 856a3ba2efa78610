#pragma once
// The test fonts (tests/support/make_test_fonts.py): glyphs made of rectangles
// on the pixel grid of 16 px (12 pt), so their pixels are exact under any
// hinting. Ascent 12 px, descent 4 px, no leading. Glyphs (advance; ink as
// x0..x1 by y0..y1 in pixels, y up from the baseline, ends excluded):
//   space 4; "." 4, 1..3 by 0..2; "A" 8, 1..7 by 0..10; "I" 4, 1..3 by 0..10;
//   "H" 10, stems 1..3 and 7..9 by 0..10, bar 3..7 by 4..6;
//   "O" 10, 1..9 by 0..10 less the hole 3..7 by 2..8;
//   "T" 7, bar 0..6 by 8..10, stem 2..4 by 0..8; "g" 5, 0..4 by -4..6;
//   "j" 3, -1..2 by -4..6; U+00BB 4, 1..3 by 2..4; U+00C2 6, 1..5 by 0..12.
#include <QString>

namespace testsupport {
// "Luma Test", an ordinary font; registered with the font database on first use.
QString TestFontFamily();
// "JVT Test", the same glyphs under a sign font's name.
QString TestSignFontFamily();
// "Luma Late" (lumalate.ttf) has the same glyphs again and is never registered
// here: the font installation tests install it while a text names it.
}
