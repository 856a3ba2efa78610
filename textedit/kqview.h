#pragma once
// What a text window shows of its document and how: the zoom, the gaps
// between the pages, where the block of pages stands in the window and how
// far it is scrolled, and the interactive state of the caret (the remembered
// column and row, a mouse drag, the caret's height, a pending double click,
// the blink). The document (TKQEdit) holds none of it; layout and painting
// walks take a view through their TKQLineState.
#include "textedit/kqlayout.h"

#include <cstdint>

class TKQView {
public:
    int32_t Zoom = 100;  // percent, 10..500
    int32_t GapX = 20;   // between the pages, unzoomed
    int32_t GapY = 20;
    TKQRect ViewRect;    // the block of pages in window pixels, before scrolling
    int32_t ScrollX = 0;
    int32_t ScrollY = 0;
    uint8_t ScrollBarKind = 0;  // 0 none, 1 horizontal, 2 vertical, 3 both

    // Remembered caret column and row of vertical moves: the offset from the
    // content's left or top + 0x10000; 0 when not remembered.
    int32_t DesiredX = 0;
    int32_t DesiredY = 0;
    int32_t MouseDrag = 0;      // 1 while the left button drags a selection
    int32_t CaretHeight = 0;    // of the caret last made; 0 makes a new one
    uint8_t DoubleClicked = 0;  // consumed by the mouse press that follows
    bool CaretVisible = false;  // the blink phase

    int32_t ScaleToZoom(int32_t v) const;
    int32_t UnscaleFromZoom(int32_t v) const;
    // Clamps to 10..500; true when the zoom changed (the view then lays out again).
    bool SetZoom(int32_t value);
    // Pages per row, from the width of ViewRect.
    int32_t ViewColumns(int32_t pageWidth) const;

    // The geometry of walks made without a window.
    static const TKQView &Default();
};
