#pragma once
// The page settings of a text message (size, margins, alignment, spacing,
// word wrap, tab size, offset, background) as one record, and the editor's
// page operations: get, set, the undoable change, the running-text mode with
// its page size queries, indents, the paragraph cell, font style toggles and
// overwrite mode.
#include "foundation/common.h"
#include "foundation/kqstream.h"
#include "platform/tcolor.h"
#include "textedit/kqlayout.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>

class TKQEdit;
class TKQParaFormat;

enum TPageHorzAlign : uint8_t { phaAuto = 0, phaLeft = 1, phaRight = 2, phaCenter = 3, phaJustify = 4 };
enum TPageVertAlign : uint8_t { pvaAuto = 0, pvaMiddle = 3, pvaTop = 5, pvaBottom = 6 };

// 60 bytes little-endian in files and undo records; the defaults are those of
// a new editor.
struct TPageProperties {
    static constexpr int RecordSize = 60;
    static constexpr uint8_t poWordWrap = 0x01;

    int32_t PageWidth = 100;
    int32_t PageHeight = 100;
    int32_t MarginLeft = 0;
    int32_t MarginRight = 0;
    int32_t MarginTop = 0;
    int32_t MarginBottom = 0;
    TColor BkgndColor = 0;
    int32_t TextColor = 0;  // colour code; filled by the file writer and the text window only
    uint8_t HorzAlign = phaLeft;
    uint8_t VertAlign = pvaTop;
    int32_t CharSpace = 0;
    int32_t LineSpace = 0;
    uint8_t Options = poWordWrap;
    int32_t TabSize = 32;
    int32_t OffsetX = 0;
    int32_t OffsetY = 0;

    bool WordWrap() const { return (Options & poWordWrap) != 0; }
    bool operator==(const TPageProperties &) const = default;

    // Reserved bytes are written as 0.
    void SaveToStream(TStreamWriter &stream) const;
    // Reads the first count bytes of the record (at most 60) over the current
    // values; the rest keep theirs. Reserved bytes are ignored.
    void LoadFromStream(TBoundedReader &stream, qsizetype count = RecordSize);
};

// The page sizes the page setup accepts.
constexpr int32_t MinPageSize = 8;
constexpr int32_t MaxPageWidth = MaxSignWidth;
constexpr int32_t MaxPageHeight = MaxSignHeight;
// Holds a page size that came from outside the page setup (stored settings)
// within the page setup's ranges.
void ClampPageSize(TPageProperties &pp);

// ---- Page settings of an editor --------------------------------------------

// Every field but TextColor from the editor.
void GetPageProperties(const TKQEdit &edit, TPageProperties &pp);
// TKQEdit::SetPageProperties: every field but TextColor, announced; no new layout.
void SetPageProperties(TKQEdit &edit, const TPageProperties &pp);
// The undoable change: recorded, set, modified, laid out again; settings
// equal to the current ones change nothing.
void ChangePageProperties(TKQEdit &edit, const TPageProperties &pp);
// TKQEdit::SetBackgroundColor.
void SetBackgroundColor(TKQEdit &edit, TColor value);
bool HasBackgroundPicture(const TKQEdit &edit);

// ---- Running text ----------------------------------------------------------

// TKQEdit::SetRunningMode, SetRunningWidth and SetRunningHeight.
void SetRunningMode(TKQEdit &edit, bool on);
void SetRunningWidth(TKQEdit &edit, int32_t w);
void SetRunningHeight(TKQEdit &edit, int32_t h);

// The queries below take the editor (any type with its page fields) and read
// the laid-out pages through any list of pages whose
// items hold a list of lines with Width, Height, Ascent, Descent and Flags
// (items may be objects or owning pointers).
namespace pageprops_detail {
template <class T>
const auto &Deref(const T &item)
{
    if constexpr (std::is_pointer_v<T>)
        return *item;
    else if constexpr (requires { item.get(); })
        return *item.get();
    else
        return item;
}
template <class Page>
const auto &LinesOf(const Page &page)
{
    if constexpr (requires { Deref(page).Lines; })
        return Deref(page).Lines;
    else
        return Deref(page);
}
}  // namespace pageprops_detail

// The width page n takes in running text: its widest line as drawn with the
// spacing after it, or all that the page puts on the sign (up to drawnRight)
// when that reaches further (a live field wider than the page, a glyph's ink
// past its advance, a back colour); plus the distance its ending asks for.
template <class Edit, class Pages>
int32_t GetRunningPageWidth(const Edit &edit, const Pages &pages, int n, int64_t drawnRight = 0)
{
    using pageprops_detail::Deref;
    if (n < 0 || n >= int(std::size(pages)))
        return edit.RunningMode && edit.RunningDirection == 0 ? edit.RunningWidth : edit.PageWidth;
    const auto &lines = pageprops_detail::LinesOf(pages[size_t(n)]);
    int64_t w = 0;
    uint16_t lastFlags = 0;
    for (const auto &item : lines) {
        const auto &line = Deref(item);
        lastFlags = uint16_t(line.Flags);
        w = std::max(w, DrawnLineWidth(line.Width, VisibleCellCount(lastFlags, line.CellCount), edit.CharSpace));
    }
    const int32_t pageWidth = edit.PageWidth;
    if (w < 1 && drawnRight < 1)
        return pageWidth;
    // Sums in 64 bits: a very long running line must not wrap to a negative width.
    // The spacing after the last character, never less than none: a negative
    // spacing draws characters closer, not the last one narrower.
    const int64_t r = std::max(w + std::max(edit.CharSpace, 0) + 1, drawnRight);
    int64_t width = r;
    // Line flags: 0x0004 the text ends, 0x0002 page break, 0x0001 hard break.
    if (lastFlags & 0x0004)
        width = r;
    else if (lastFlags & 0x0002)
        width = r + pageWidth;
    else if (lastFlags & 0x0001)
        width = r + pageWidth / 2;
    return int32_t(std::min<int64_t>(width, INT32_MAX));
}

// The height page n takes in running text: its lines with their spacing.
template <class Edit, class Pages>
int32_t GetRunningPageHeight(const Edit &edit, const Pages &pages, int n)
{
    using pageprops_detail::Deref;
    if (n < 0 || n >= int(std::size(pages)))
        return edit.RunningMode && edit.RunningDirection == 1 ? edit.RunningHeight : edit.PageHeight;
    int64_t h = 0;
    for (const auto &item : pageprops_detail::LinesOf(pages[size_t(n)]))
        h += int64_t(Deref(item).Height) + edit.LineSpace;
    return h < 1 ? edit.PageHeight : int32_t(std::min<int64_t>(h + 1, INT32_MAX));
}

// The laid-out pages, one more while running.
template <class Edit, class Pages>
int GetPageCount(const Edit &edit, const Pages &pages)
{
    return int(std::size(pages)) + (edit.RunningMode ? 1 : 0);
}

struct TTallestLine {
    int32_t Height = 0;
    int32_t Ascent = 0;
    int32_t Descent = 0;
};

// The tallest line of the whole text; the first of equal heights wins.
template <class Pages>
TTallestLine GetTallestLine(const Pages &pages)
{
    using pageprops_detail::Deref;
    TTallestLine best;
    for (const auto &page : pages)
        for (const auto &item : pageprops_detail::LinesOf(page)) {
            const auto &line = Deref(item);
            if (line.Height > best.Height)
                best = {line.Height, line.Ascent, line.Descent};
        }
    return best;
}

template <class Pages>
int32_t GetMaxLineHeight(const Pages &pages)
{
    return GetTallestLine(pages).Height;
}

// The same for the editor's own laid-out pages; the width holds all that the
// page puts on the sign (DrawnPageRight).
int32_t GetRunningPageWidth(TKQEdit &edit, int n);
int32_t GetRunningPageHeight(const TKQEdit &edit, int n);
int GetPageCount(const TKQEdit &edit);
TTallestLine GetTallestLine(const TKQEdit &edit);
int32_t GetMaxLineHeight(const TKQEdit &edit);

// ---- Indents, paragraph cell, style, overwrite, attributes ----------------

// Where the caret stands in the layout, as the indent commands need it.
struct TCaretLine {
    int32_t CellIndex = 0;       // the caret's index within its laid-out line
    bool ParagraphStart = false; // the line begins a paragraph (line flag 0x0400)
    int32_t AvailWidth = 0;      // page width less the margins
    int32_t Para = 0;            // the line's paragraph format index
};

// Increase or decrease the indent of the caret's paragraph; only at the first
// cell of a laid-out line. Result: whether anything changed.
bool IncreaseIndent(TKQEdit &edit, const TCaretLine &line, bool wholeParagraph);
bool DecreaseIndent(TKQEdit &edit, const TCaretLine &line);

// Replaces the paragraph cell of the caret's paragraph, or puts one at the
// paragraph's start.
void SetParagraphCell(TKQEdit &edit, uint32_t cell);
// The value of the caret paragraph's own paragraph cell, or -1 for none.
int32_t ParagraphCellValue(const TKQEdit &edit);
// Removes the caret paragraph's own paragraph cell, if any.
void RemoveParagraphCell(TKQEdit &edit);

// Style: 0 bold, 1 italic, 2 underline, 3 strike-out.
void ToggleFontStyle(TKQEdit &edit, int style);
void ToggleOverwrite(TKQEdit &edit);

// After a change of the sign colour type: the caret takes its attributes from
// the text again.
void ResetAttributes(TKQEdit &edit);
