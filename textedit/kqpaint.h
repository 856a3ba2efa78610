#pragma once
// Painting of laid-out pages (TKQEdit::PaintPage, DrawLine, DrawCell,
// RenderPage, PositionInPage; declared with the editor in kqedit.h).
//
// A page is painted in two walks over its lines: the cell backgrounds first,
// then the cells. Characters go through the editor's TKQColor, pictures and
// live fields through their object lists; line and page breaks show as small
// marks in the editing view. The same walker locates the caret, hit-tests a
// point and finds the position of a cell.
#include "platform/exceptions.h"
#include "textedit/kqlayout.h"

#include <QImage>
#include <array>
#include <cstdint>

// Rendering a page (RenderPage, RenderSelectionPage, the export) refuses a
// page above MaxPicturePixels with this.
class EPageTooLarge : public Exception {
public:
    EPageTooLarge(int64_t width, int64_t height);
};

// A picture of the editor's page at 1:1 (at least width wide) filled with
// the page background; raises EPageTooLarge for a picture above the cap.
QImage NewPagePicture(const TKQEdit &edit, int32_t width = 0);

// The 8 x 8 mark of a hard break cell (line break and end of text: a return
// arrow; page break: an arrow to the right); true where the pen draws.
const std::array<std::array<bool, 8>, 8> &BreakMarkPixels(uint32_t cell);
