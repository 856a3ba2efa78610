#pragma once
// The headless side of caret and selection: where the caret stands on the
// laid-out pages, hit testing a point, the caret movement commands (by
// character, word, line, paragraph, page and screenful, with the remembered
// column and row), the selection commands, scrolling the caret into view and
// the attribute setters of the selection and the caret. The view widget turns
// keys and the mouse into these calls.
#include "textedit/kqedit.h"
#include "textedit/kqview.h"

#include <QString>

// ---- Caret and selection basics ----------------------------------------------

bool HasSelection(const TKQEdit &edit);
// The selected characters in order; line and page breaks as CR LF.
QString GetSelectedText(const TKQEdit &edit);
// Moves the caret to physical p and over the format cells in front of the
// next line cell (or to the end after the last line cell); result: the
// cells the first move moved.
int32_t MoveCaret(TKQEdit &edit, int32_t p);
// One line cell left or right; false when the caret did not move.
bool MoveCaretLeft(TKQEdit &edit);
bool MoveCaretRight(TKQEdit &edit);
// The caret takes the attributes of the text at the caret; changes are announced.
void UpdateCaretAttributes(TKQEdit &edit);
// A font cell for the caret font at the caret, dropped when it changes nothing.
void InsertCaretFont(TKQEdit &edit);
// TKQEdit::SetCaretColor: for the custom code the pair is found or added.
void SetCaretColor(TKQEdit &edit, int32_t code, TColor fore, TColor back);
// The font for the next typed text, or applied to the selection (or at a line end).
void SetSelFont(TKQEdit &edit, const TKQFont &font);

// ---- Caret placement, movement and selection ------------------------------

// Shift state bits of keys and the mouse.
enum : int { ssShift = 1, ssAlt = 2, ssCtrl = 4 };

// What the status bar shows of the caret (1-based).
struct TKQEditStatus {
    int32_t Page = 1;
    int32_t Line = 1;
    int32_t Column = 1;
    int32_t PageCount = 0;
    bool Overwrite = false;
};

// Where the caret stands, in unzoomed view coordinates.
struct TCaretPlace {
    bool Found = false;
    int32_t Page = 0;
    int32_t Line = 0;       // line index within the page
    int32_t CellIndex = 0;  // within the line
    int32_t CellCount = 0;  // of the line
    int32_t X = 0;
    int32_t Y = 0;          // the line's top
    int32_t LineHeight = 0;
    int32_t Height = 0;     // the caret's: "H" in the caret font
};

// Walks the caret's page to the caret: a window locates it once for all that
// needs it (the overloads below without a place locate it themselves).
TCaretPlace LocateCaret(TKQEdit &edit, const TKQView &view);
TKQEditStatus CaretStatus(const TKQEdit &edit, const TCaretPlace &place);
TKQEditStatus CaretStatus(TKQEdit &edit, const TKQView &view);
// The caret rectangle in window pixels (2 wide, standing on the line's bottom).
QRect CaretRect(const TCaretPlace &place, const TKQView &view);
QRect CaretRect(TKQEdit &edit, const TKQView &view);

// The page under a point in window pixels (each page grown by half the gaps), or -1.
int32_t PageAt(const TKQEdit &edit, const TKQView &view, int32_t x, int32_t y);
// The cell at a point: with po::Zoomed the point is in window pixels, else
// unzoomed. False when no page is there; state.Cell is the physical position
// and state.Flags may hold lf::RightHalf or lf::StepBack.
bool HitTest(TKQEdit &edit, const TKQView &view, uint8_t options, int32_t x, int32_t y, TKQLineState &state);
// Moves the caret to the point; true when it moved.
bool HitTestMove(TKQEdit &edit, const TKQView &view, uint8_t options, int32_t x, int32_t y);
// The text height of the state's page: its lines and the spacing between them.
int32_t GetPageTextHeight(TKQEdit &edit, const TKQLineState &state);

// Without Shift the selection goes; with Shift one starts at the caret.
void ExtendSelection(TKQEdit &edit, bool shift);

enum class TCaretMove { Left, Right, Up, Down, Home, End, PageUp, PageDown };
// A caret movement command with the shift state; clientHeight (window
// pixels) sizes a screenful; from is where the caret stands. Records the
// move, takes the caret attributes. Result: whether the caret or the
// selection changed.
bool MoveCaretCommand(TKQEdit &edit, TKQView &view, TCaretMove move, int shift, int32_t clientHeight,
                      const TCaretPlace &from);
bool MoveCaretCommand(TKQEdit &edit, TKQView &view, TCaretMove move, int shift, int32_t clientHeight);

void SelectWord(TKQEdit &edit);
// Of the caret's line; place is where the caret stands.
void SelectLine(TKQEdit &edit, const TKQView &view, const TCaretPlace &place);
void SelectParagraph(TKQEdit &edit);
bool IsCaretLineFullySelected(TKQEdit &edit, const TKQView &view, const TCaretPlace &place);

// Scrolls the view so that the caret at place shows; true when it scrolled.
bool ScrollCaretIntoView(const TCaretPlace &place, TKQView &view, int32_t clientWidth, int32_t clientHeight);
// Scroll position changes of the view, each kept within the extent.
void ScrollBy(TKQView &view, bool vertical, int32_t delta, int32_t clientSize);

// The attribute setters of the text window's tool bar.
void SetSelColor(TKQEdit &edit, int32_t code, TColor fore, TColor back);
void SetSelOutline(TKQEdit &edit, uint8_t flag);
void SetSelOutlineColor(TKQEdit &edit, int32_t color);
// Each UTF-16 unit typed through the undo history, then a new layout.
void InsertText(TKQEdit &edit, const QString &s);
// The caret's line as the indent commands need it.
TCaretLine CaretLineOf(const TKQEdit &edit, const TCaretPlace &place);
TCaretLine CaretLineOf(TKQEdit &edit, const TKQView &view);
