#!/usr/bin/env python3
"""Writes the test fonts of the pixel tests: "Luma Test" (an ordinary font),
"JVT Test" (a sign font by its name) and "Luma Late" (an ordinary font that no
test registers up front: the font installation tests install it while a text
naming it is open), all with the same glyphs.

Every glyph is made of rectangles whose edges lie on the pixel grid at 16 px
(12 pt at 96 DPI): 1024 units per em, 64 units per pixel. Pixels are then
exact under any hinting. Ascent 12 px, descent 4 px, no line gap.

Run from anywhere: /usr/bin/python3 make_test_fonts.py (needs Debian's python3-fonttools);
the generated .ttf files are committed so the build needs no Python."""
import os
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

PX = 64
ASCENT, DESCENT = 12, 4

# name: (code point or None, advance, [rectangles x0, y0, x1, y1 in pixels, y up
# from the baseline]); a hole is a rectangle listed with "hole".
GLYPHS = {
    ".notdef": (None, 8, []),
    "space": (0x20, 4, []),
    "period": (0x2E, 4, [(1, 0, 3, 2)]),
    "A": (0x41, 8, [(1, 0, 7, 10)]),
    "H": (0x48, 10, [(1, 0, 3, 10), (7, 0, 9, 10), (3, 4, 7, 6)]),
    "I": (0x49, 4, [(1, 0, 3, 10)]),
    "O": (0x4F, 10, [(1, 0, 9, 10), ("hole", 3, 2, 7, 8)]),
    "T": (0x54, 7, [(0, 8, 6, 10), (2, 0, 4, 8)]),
    "g": (0x67, 5, [(0, -4, 4, 6)]),
    "j": (0x6A, 3, [(-1, -4, 2, 6)]),
    "guillemotright": (0xBB, 4, [(1, 2, 3, 4)]),
    "Acircumflex": (0xC2, 6, [(1, 0, 5, 12)]),
}


def glyph(rects):
    pen = TTGlyphPen(None)
    for r in rects:
        hole = r[0] == "hole"
        x0, y0, x1, y1 = (v * PX for v in (r[1:] if hole else r))
        # Outer contours run clockwise, holes anticlockwise (TrueType rule).
        pts = [(x0, y0), (x0, y1), (x1, y1), (x1, y0)]
        if hole:
            pts.reverse()
        pen.moveTo(pts[0])
        for p in pts[1:]:
            pen.lineTo(p)
        pen.closePath()
    return pen.glyph()


def build(family, filename):
    fb = FontBuilder(16 * PX, isTTF=True)
    order = list(GLYPHS)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({cp: n for n, (cp, _, _) in GLYPHS.items() if cp is not None})
    fb.setupGlyf({n: glyph(r) for n, (_, _, r) in GLYPHS.items()})
    metrics = {}
    for n, (_, adv, rects) in GLYPHS.items():
        xs = [r[1] if r[0] == "hole" else r[0] for r in rects]
        metrics[n] = (adv * PX, min(xs) * PX if xs else 0)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=ASCENT * PX, descent=-DESCENT * PX, lineGap=0)
    fb.setupNameTable({"familyName": family, "styleName": "Regular",
                       "uniqueFontIdentifier": family + " Regular",
                       "fullName": family, "psName": family.replace(" ", "") + "-Regular",
                       "version": "Version 1.0"})
    fb.setupOS2(version=4, sTypoAscender=ASCENT * PX, sTypoDescender=-DESCENT * PX, sTypoLineGap=0,
                usWinAscent=ASCENT * PX, usWinDescent=DESCENT * PX,
                sxHeight=10 * PX, sCapHeight=10 * PX, fsSelection=0x40 | 0x80,
                achVendID="TEST")
    fb.setupPost()
    fb.setupHead(unitsPerEm=16 * PX)
    fb.save(os.path.join(os.path.dirname(os.path.abspath(__file__)), filename))


if __name__ == "__main__":
    build("Luma Test", "lumatest.ttf")
    build("JVT Test", "jvttest.ttf")
    build("Luma Late", "lumalate.ttf")
