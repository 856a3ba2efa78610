// Painting of laid-out pages and the walker over a line's cells that
// painting, caret location, hit testing and cell positioning share.
#include "textedit/kqpaint.h"

#include "foundation/common.h"
#include "textedit/kqedit.h"
#include "textedit/kqview.h"

#include <QPainter>
#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace {

constexpr TColor MarkColor = 0xDAAB88;

QColor Color(TColor c)
{
    return ToQColor(c);
}

int64_t DrawnBound(int64_t v)
{
    return std::clamp<int64_t>(v, -MaxDrawCoord, MaxDrawCoord);
}

void Fill(QPainter &painter, int64_t left, int64_t top, int64_t right, int64_t bottom, const QColor &color)
{
    left = DrawnBound(left), top = DrawnBound(top), right = DrawnBound(right), bottom = DrawnBound(bottom);
    if (right > left && bottom > top)
        painter.fillRect(QRect(int(left), int(top), int(right - left), int(bottom - top)), color);
}

// The fills of a line's backgrounds, one after the other: fills of one
// colour that touch or overlap along one band make one rectangle, filled
// when a fill that does not join it comes or the line ends. The colours are
// opaque and the rectangles whole pixels, so the pixels are those of the
// fills one by one.
class TBackgroundFills {
public:
    explicit TBackgroundFills(QPainter &painter) : FPainter(painter) {}

    void Add(int64_t left, int64_t top, int64_t right, int64_t bottom, const QColor &color)
    {
        left = DrawnBound(left), top = DrawnBound(top), right = DrawnBound(right), bottom = DrawnBound(bottom);
        if (right <= left || bottom <= top)
            return;  // fills nothing
        if (FPending && color == FColor && top == FTop && bottom == FBottom && left <= FRight && right >= FLeft) {
            FLeft = std::min(FLeft, left);
            FRight = std::max(FRight, right);
            return;
        }
        Flush();
        FPending = true;
        FLeft = left, FTop = top, FRight = right, FBottom = bottom;
        FColor = color;
    }

    void Flush()
    {
        if (FPending)
            Fill(FPainter, FLeft, FTop, FRight, FBottom, FColor);
        FPending = false;
    }

private:
    QPainter &FPainter;
    bool FPending = false;
    int64_t FLeft = 0, FTop = 0, FRight = 0, FBottom = 0;
    QColor FColor;
};

// The pixels of a one-pixel polyline whose segments are straight or at 45
// degrees, end points included (GDI leaves out only the last point, which
// these marks reach again from another segment).
using TMarkPixels = std::array<std::array<bool, 8>, 8>;

void PlotSegment(TMarkPixels &pixels, QPoint a, QPoint b)
{
    const int dx = (b.x() > a.x()) - (b.x() < a.x()), dy = (b.y() > a.y()) - (b.y() < a.y());
    for (QPoint p = a;; p += QPoint(dx, dy)) {
        if (p.x() >= 0 && p.x() < 8 && p.y() >= 0 && p.y() < 8)
            pixels[size_t(p.y())][size_t(p.x())] = true;
        if (p == b)
            break;
    }
}

TMarkPixels Polyline(std::initializer_list<QPoint> points, bool filled)
{
    TMarkPixels pixels{};
    const QPoint *prev = nullptr;
    for (const QPoint &p : points) {
        if (prev)
            PlotSegment(pixels, *prev, p);
        prev = &p;
    }
    if (filled) {
        // Close the outline and fill each row between its outermost pixels
        // (the arrow is convex along every row).
        PlotSegment(pixels, *std::prev(points.end()), *points.begin());
        for (auto &row : pixels) {
            const auto firstOn = std::find(row.begin(), row.end(), true);
            const auto lastOn = std::find(row.rbegin(), row.rend(), true);
            if (firstOn != row.end())
                std::fill(firstOn, lastOn.base(), true);
        }
    }
    return pixels;
}

// A return arrow for a line break and the end of the text; an arrow to the
// right for a page break.
const TMarkPixels &BreakMark(TKQCell cell)
{
    static const TMarkPixels lineMark =
        Polyline({{6, 0}, {6, 3}, {5, 4}, {0, 4}, {2, 2}, {2, 6}, {0, 4}}, false);
    static const TMarkPixels pageMark =
        Polyline({{0, 3}, {3, 0}, {3, 2}, {6, 2}, {6, 4}, {3, 4}, {3, 6}}, true);
    return cell == kcPageBreak ? pageMark : lineMark;
}

} // namespace

const std::array<std::array<bool, 8>, 8> &BreakMarkPixels(uint32_t cell)
{
    return BreakMark(cell);
}

// ---- Colours of a cell -----------------------------------------------------

bool TKQEdit::InSelection(int32_t p) const
{
    if (SelAnchor == 0)
        return false;
    const int32_t caret = GapStart, at = LogicalIndex(p);
    return at >= std::min(caret, SelAnchor) && at < std::max(caret, SelAnchor);
}

void TKQEdit::SetCellColors(TKQCanvas &canvas, TKQLineState &state, int32_t p)
{
    // A paint without the selection (printing, the page export) colours and
    // places every cell as if nothing were selected.
    const bool selected = InSelection(p) && !(state.Options & po::NoSelection);
    if (selected)
        state.Flags |= lf::Selected;
    else
        state.Flags &= ~lf::Selected;
    int index = state.Color;
    if (state.Color & kcCustomColor) {
        const TKQTextColor *pair = TextColorList.Find(state.Color & 0x7FFF);
        const TKQTextColor fallback;
        KQColor.CustomFore = uint32_t((pair ? pair : &fallback)->Fore);
        KQColor.CustomBack = uint32_t((pair ? pair : &fallback)->Back);
        index = CustomColorCode;
    }
    KQColor.SelectColor(index, selected);
    canvas.Brush = Color(KQColor.GetBackColor());
}

// ---- Line walker -----------------------------------------------------------

void TKQEdit::DrawLine(int mode, TKQCanvas &canvas, TKQLineState &s)
{
    QPainter *painter = canvas.Painter();
    const uint32_t endCell = s.EndCell;
    s.EndCell = kcNoCell;
    s.X = GetLineLeft(s);
    if (mode == dlNothing)
        return;
    // In the walks that search, the stop flag says "found"; the layout's own
    // (end of text) would make an empty last line look like a find.
    if (mode >= dlLocateCaret)
        s.Flags &= ~lf::Stop;
    if (mode == dlLocateCaret && LogicalIndex(s.EndIndex) < GapStart)
        return;  // the caret lies beyond this line
    if (mode == dlHitTest && !(s.Result < int64_t(s.Y) + s.Height + s.LineSpacing))
        return;  // the point lies below this line
    if ((mode == dlCells || mode == dlBackgrounds) && !painter)
        return;

    const int32_t contentLeft = GetContentLeft(s), contentRight = GetContentRight(s);
    const int32_t bottom = ClampCoord(std::min<int64_t>(int64_t(s.Y) + s.Height, GetContentBottom(s)));
    const bool selectionOnly = s.Options & po::SelectionOnly;

    canvas.SelectFont(s.Font);
    TCellMetrics h;  // the line metrics of "H" in the font in force
    GetCellMetrics(cmABC | cmFontHeight, canvas.Font(), s.Outline, h, 'H');

    // Nothing else sets the colours while the line is walked: they change
    // only where the colour code or the selection shown does.
    bool colored = false, coloredSelected = false;
    int32_t coloredCode = 0;
    const auto colorCell = [&](int32_t p) {
        const bool selected = InSelection(p) && !(s.Options & po::NoSelection);
        if (colored && s.Color == coloredCode && selected == coloredSelected)
            return;
        SetCellColors(canvas, s, p);
        colored = true;
        coloredCode = s.Color;
        coloredSelected = selected;
    };

    // The picture of the selection paints the selected cells only; lf::Selected
    // says whether a cell shows as selected.
    std::optional<TBackgroundFills> fills;
    if (mode == dlBackgrounds) {
        fills.emplace(*painter);
        colorCell(s.Cell);
        if (endCell != kcNoCell && (s.Flags & (lf::FillLeft | lf::Selected)) &&
            (!selectionOnly || InSelection(s.Cell)))
            fills->Add(contentLeft, s.Y, int64_t(s.X) + std::min(h.Width, s.Width), bottom, canvas.Brush);
    }

    const int32_t lineLeft = s.X;
    const int32_t visible = GetVisibleCellCount(s);
    TCellMetrics m = h;
    int32_t cursor = s.Cell;
    TKQCell prev = kcNoCell;
    bool first = true, lastInSelection = false;
    int64_t inkRight = INT64_MIN;  // of the cells drawn so far
    int64_t spread = 0;            // what justification added to the gaps so far
    for (int i = 0; i < s.CellCount;) {
        const int32_t pos = cursor;
        TKQCell cell;
        NextCell(cursor, cell);
        const TKQCell kind = CellKind(cell);
        if (kind == kcFont) {
            if (int32_t(CellValue(cell)) != s.Font) {
                s.Font = int32_t(CellValue(cell));
                canvas.SelectFont(s.Font);
                GetCellMetrics(cmFontHeight, canvas.Font(), s.Outline, m, 'H');
            }
            continue;
        }
        if (kind == kcOutline) {
            if (uint8_t(CellValue(cell)) != s.Outline) {
                s.Outline = uint8_t(CellValue(cell));
                GetCellMetrics(cmFontHeight, canvas.Font(), s.Outline, m, 'H');
            }
            continue;
        }
        if (kind == kcColor) {
            s.Color = int32_t(CellValue(cell));
            continue;
        }
        if (kind == kcOutlineColorLo) {
            s.OutlineColor = (s.OutlineColor & 0xFF0000) | int32_t(CellValue(cell));
            continue;
        }
        if (kind == kcOutlineColorHi) {
            s.OutlineColor = (s.OutlineColor & 0xFFFF) | int32_t((cell & 0xFF) << 16);
            continue;
        }
        const bool hardBreak = IsHardBreak(cell);
        if (!hardBreak && !IsContentCell(cell)) {
            if (cell == kcEndSentinel)
                break;
            continue;  // paragraph cells and unknown 0xFF00 codes
        }

        // Metrics of the cell.
        if (hardBreak) {
            GetCellMetrics(cmABC | cmFontHeight, canvas.Font(), s.Outline, m, cell);
        } else if (cell == kcTab) {
            GetCellMetrics(cmFontHeight, canvas.Font(), s.Outline, m, 'H');
            // The stops of the layout: justification widens the gaps only
            // after the line is laid out.
            int64_t t = TabWidth(ClampCoord(int64_t(s.X) - lineLeft - spread));
            t = std::max<int64_t>(0, std::min<int64_t>(t, int64_t(contentRight) - s.X));
            m.A = m.C = 0;
            m.B = m.Width = int32_t(t);
        } else if (kind == kcPicture) {
            if (!first && !IsWrapSpace(prev))
                s.X = ClampCoord(int64_t(s.X) - m.C);  // the right bearing of the character before it
            GetCellMetrics(cmABC | cmFontHeight, canvas.Font(), false, m, cell);
            m.Descent = s.Descent;
            m.Ascent = m.Height - m.Descent;
        } else {
            GetCellMetrics(cmABC, canvas.Font(), s.Outline, m, cell);
            // A turned character is drawn in its own measures, a field where
            // the layout placed it.
            if (SignRotate && IsCharCell(cell))
                GetCellMetrics(cmFontHeight, canvas.Font(), s.Outline, m, cell);
            else if (SignRotate)
                GetTurnedCellHeights(canvas.Font(), s.Outline, m, cell);
        }
        if (first) {
            first = false;
            s.X = ClampCoord(int64_t(s.X) - m.A);
        }
        int64_t advance = int64_t(m.Width) + GetCellGap(s, i);
        if (cell == 32 && IsWrapSpace(cell))
            advance += GetWordGap(s, i);
        colorCell(pos);
        s.EndCell = cell;
        const bool selected = s.Flags & lf::Selected;
        const bool inSelection = selectionOnly && InSelection(pos);
        lastInSelection = inSelection;

        switch (mode) {
        case dlCells: {
            const int64_t top = int64_t(s.Y) + s.Ascent - m.Ascent;
            const bool skip = (hardBreak && (s.Options & (po::NoMarks | po::NoSelection))) ||
                              (selectionOnly && !inSelection) || !IsDrawnCoord(s.X) || !IsDrawnCoord(top);
            if (skip)
                break;
            if (hardBreak) {
                // A break mark may run into the gap beside the page, but never
                // over the ink of the cells before it (a negative character
                // spacing draws the mark where the last one's ink ends).
                const bool outside =
                    canvas.MarkClip && !canvas.MarkClip->Page.contains(QRect(s.X, int(top), 8, 8));
                const bool covered = inkRight > s.X;
                if (outside || covered) {
                    painter->save();
                    if (outside)
                        painter->setClipRegion(canvas.MarkClip->Marks);
                    if (covered) {
                        const int64_t from = std::min<int64_t>(inkRight, int64_t(s.X) + 8);
                        painter->setClipRect(QRect(int(from), int(top), int(int64_t(s.X) + 8 - from), 8),
                                             Qt::IntersectClip);
                    }
                    DrawCell(canvas, s.X, int32_t(top), s.Y, s.Height, cell, m, s.Outline, s.OutlineColor);
                    if (outside)
                        canvas.MarkClip->Drawn |= QRect(s.X, int(top), 8, 8) & canvas.MarkClip->Marks.boundingRect();
                    painter->restore();
                    break;
                }
            }
            if ((s.Options & po::NoFields) && kind >= kcTimeField && kind <= kcCountdown) {
                // Left out, a field still takes a cycling colour on as drawing
                // it does: the text after it keeps the colours of the window.
                painter->save();
                painter->setClipRect(QRect(), Qt::IntersectClip);
                DrawCell(canvas, s.X, int32_t(top), s.Y, s.Height, cell, m, s.Outline, s.OutlineColor);
                painter->restore();
                break;
            }
            DrawCell(canvas, s.X, int32_t(top), s.Y, s.Height, cell, m, s.Outline, s.OutlineColor);
            if (!hardBreak && cell != kcTab)
                inkRight = std::max(inkRight, int64_t(s.X) + m.A + m.B);
            break;
        }
        case dlBackgrounds:
            if (!(s.Flags & (lf::FillRight | lf::Selected)) && i >= visible)
                break;
            if (selectionOnly && !inSelection)
                break;
            {
                const int64_t left = std::max(s.X, contentLeft);
                int64_t right = left + advance;
                if (!selected) {
                    right = std::min<int64_t>(right, contentRight);
                    if (cell == kcEndSentinel)
                        right = left;  // the end of the text gets no background
                }
                fills->Add(left, s.Y, right, bottom, canvas.Brush);
            }
            break;
        case dlLocateCaret:
            if (LogicalIndex(pos) >= GapStart) {
                s.Result = i;
                s.Cell = pos;
                s.Flags |= lf::Stop;
                return;
            }
            break;
        case dlHitTest:
            if (s.Y > s.Result || int64_t(s.X) + m.Width / 2 > s.HitX || i == s.CellCount - 1) {
                s.Cell = pos;
                s.Flags |= lf::Stop;
                return;
            }
            if (s.X + advance > s.HitX) {
                s.Cell = pos;
                s.Flags |= lf::Stop | lf::RightHalf;
                return;
            }
            break;
        case dlFindCell:
            if (i == s.Result) {
                s.Cell = pos;
                s.Flags |= lf::Stop;
                return;
            }
            break;
        case dlVisitCells:
            if (i < visible && s.Visit)
                (*s.Visit)(s, cell, int64_t(s.Y) + s.Ascent - m.Ascent);
            break;
        default:
            break;
        }

        s.X = ClampCoord(s.X + advance);
        spread += advance - m.Width - CharSpace;
        ++i;
        prev = cell;
        if (kind == kcPicture) {
            GetCellMetrics(cmFontHeight, canvas.Font(), s.Outline, m, 'H');
            first = true;  // the next cell counts as a line start
        }
        if (cell == kcEndSentinel)
            break;
    }

    switch (mode) {
    case dlBackgrounds:
        if (endCell != kcEndSentinel && endCell != kcNoCell &&
            (s.Flags & (lf::FillRight | lf::Selected)) && (!selectionOnly || lastInSelection))
            fills->Add(std::max(contentLeft, s.X), s.Y, contentRight, bottom, canvas.Brush);
        fills->Flush();
        break;
    case dlLocateCaret:
        // The caret follows the line's last cell: it stands at the next line's start.
        s.Result = s.CellCount;
        s.Cell = cursor;
        break;
    case dlFindCell:
        s.Cell = cursor;  // the index lies past the line: its end
        s.Flags |= lf::Stop;
        break;
    default:
        break;
    }
}

// ---- Cells -----------------------------------------------------------------

void TKQEdit::DrawCell(TKQCanvas &canvas, int32_t x, int32_t top, int32_t lineTop, int32_t lineHeight,
                       TKQCell cell, const TCellMetrics &metrics, bool outline, TColor outlineColor)
{
    QPainter *painter = canvas.Painter();
    if (!painter)
        return;
    const TKQCell kind = CellKind(cell);
    if (kind == 0xFF000000u) {
        if (!IsHardBreak(cell))
            return;
        const TMarkPixels &mark = BreakMark(cell);
        const QColor pen = Color(KQColor.Inverse ? TColor(~uint32_t(MarkColor) & 0xFFFFFF) : MarkColor);
        for (int y = 0; y < 8; ++y)
            for (int x0 = 0; x0 < 8; ++x0)
                if (mark[size_t(y)][size_t(x0)])
                    painter->fillRect(QRect(x + x0, top + y, 1, 1), pen);
        return;
    }
    if (kind == kcPicture) {
        BitmapList.DrawColor = &KQColor;
        BitmapList.Draw(*painter, x, outlineColor, false, metrics, int(CellValue(cell)), top);
        return;
    }
    // Fields show the time they were measured at.
    if (kind == kcTimeField) {
        TimeFormats.DrawColor = &KQColor;
        TimeFormats.CharSpace = CharSpace;
        TimeFormats.Now = FieldsNow();
        TimeFormats.Draw(*painter, x, outlineColor, outline, metrics, int(CellValue(cell)), top);
        return;
    }
    if (kind == kcTempField) {
        // The editor shows the field's placeholder, never a reading.
        TempFormats.DrawColor = &KQColor;
        TempFormats.CharSpace = CharSpace;
        TempFormats.Value = 10000.0;
        TempFormats.Draw(*painter, x, outlineColor, outline, metrics, int(CellValue(cell)), top);
        return;
    }
    if (kind == kcCountdown) {
        DecounterList.DrawColor = &KQColor;
        DecounterList.CharSpace = CharSpace;
        DecounterList.Now = FieldsNow();
        DecounterList.Draw(*painter, x, outlineColor, outline, metrics, int(CellValue(cell)), top);
        return;
    }
    if (!IsCharCell(cell))
        return;
    QChar ch(char16_t(cell & 0xFFFF));
    if (ch.isSurrogate())
        ch = QChar(QChar::ReplacementCharacter);
    if (SignRotate) {
        // The turned cell is filled with the canvas brush: the cell's back colour.
        const QBrush brush = painter->brush();
        painter->setBrush(canvas.Brush);
        KQColor.DrawRotatedChar(*painter, x, lineTop, ch, metrics, lineHeight);
        painter->setBrush(brush);
    } else {
        KQColor.DrawChar(*painter, x, top, ch, metrics, outline, outlineColor);
    }
}

// ---- Pages -----------------------------------------------------------------

void TKQEdit::WalkPageLines(int mode, TKQCanvas &canvas, TKQLineState &s)
{
    const TKQPageInfo *page = PageOf(s);
    if (!page)
        return;
    QPainter *painter = canvas.Painter();
    s.Y = GetFirstLineTop(s);
    for (int i = 0; i < page->Count(); ++i) {
        s.LineSpacing = GetLineSpacing(s, i);
        // Effect colours are staggered from line to line.
        KQColor.CycleStep = 2 - (i % 3);
        PrepareLine(s, i);
        const int32_t visible = GetVisibleCellCount(s);
        const bool wide = HorzAlign == 4 && visible > 2;
        if (HorzAlign == 0 || HorzAlign == 1 || wide)
            s.Flags |= lf::FillLeft;
        if (HorzAlign == 0 || HorzAlign == 2 || wide)
            s.Flags |= lf::FillRight;
        DrawLine(mode, canvas, s);
        if (s.Flags & (lf::PageBreak | lf::PageFull | lf::Stop))
            break;
        if (mode == dlBackgrounds && painter && (s.Flags & lf::Selected)) {
            // The line ends inside the selection: so does the spacing under it.
            const int64_t left = GetContentLeft(s), top = int64_t(s.Y) + s.Height;
            Fill(*painter, left, top, left + GetAvailWidth(s), top + s.LineSpacing, canvas.Brush);
        }
        s.Y = ClampCoord(int64_t(s.Y) + s.Height + s.LineSpacing);
    }
}

bool TKQEdit::PaintPage(uint8_t options, QPainter &painter, int32_t page, const TKQView *view, QRect *drawn)
{
    TKQLineState s;
    s.View = view;
    s.Options = options;
    s.Page = page;
    s.AvailWidth = GetAvailWidth(s);

    const TKQRect r = GetPageRect(s);
    painter.fillRect(r.ToQRect(), Color(BackgroundColor));
    const QRect ink = r.ToQRect();
    const bool hasPicture = !BackgroundPicture.Data.isEmpty();
    if (hasPicture) {
        // The sign shows the part of a larger picture that its page covers.
        const QImage &picture = BackgroundImage();
        if (!picture.isNull())
            painter.drawImage(ink.topLeft(), picture, picture.rect() & QRect(QPoint(0, 0), ink.size()));
    }

    // The editing view shows what lies in the side margins, and lets break
    // marks run into the gap beside the page; nothing else leaves the page,
    // which is all the sign shows. Every other painting stops at the margins.
    const bool editingView = !(options & (po::NoMarks | po::NoSelection | po::SelectionOnly));
    TKQRect clip = r;
    if (!editingView) {
        clip.Left = ClampCoord(int64_t(clip.Left) + std::max(0, MarginLeft));
        clip.Right = ClampCoord(int64_t(clip.Right) - std::max(0, MarginRight));
    }
    clip.Top = ClampCoord(int64_t(clip.Top) + std::max(0, MarginTop));
    clip.Bottom = ClampCoord(int64_t(clip.Bottom) - std::max(0, MarginBottom));
    // A running text's page is one line that the sign slides through a frame
    // holding all it draws: a live field the sign draws past the page's edge
    // shows whole on a picture wider than the page (the schedule preview).
    // Only a cell wider than the line reaches past the page, and it stands
    // alone on its line.
    if (RunningMode && RunningDirection == 0 && !editingView)
        clip.Right = std::max(clip.Right, painter.device()->width());

    const bool exists = page >= 0 && page < TextInfo.Count();
    if (drawn)
        *drawn = ink;
    if (!exists)
        return false;
    std::optional<TKQCanvas::TMarkClip> markClip;
    if (editingView) {
        const int32_t gapX = (view ? *view : TKQView::Default()).GapX;
        const QRect marks = TKQRect{ClampCoord(int64_t(clip.Left) - gapX), clip.Top,
                                    ClampCoord(int64_t(clip.Right) + gapX), clip.Bottom}
                                .ToQRect();
        markClip = {clip.ToQRect(), painter.hasClipping() ? painter.clipRegion().intersected(marks) : QRegion(marks),
                    QRect()};
    }
    painter.save();
    painter.setClipRect(clip.ToQRect(), painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    const QFont oldFont = painter.font();
    {
        TKQCanvas canvas(*this, &painter);
        canvas.MarkClip = markClip;
        // With a background picture only the glyphs go over it.
        if (!hasPicture) {
            TKQLineState b = s;
            WalkPageLines(dlBackgrounds, canvas, b);
        }
        WalkPageLines(dlCells, canvas, s);
        if (drawn && canvas.MarkClip)
            *drawn |= canvas.MarkClip->Drawn;
    }
    painter.setFont(oldFont);
    painter.restore();
    return true;
}

EPageTooLarge::EPageTooLarge(int64_t width, int64_t height)
    : Exception(QStringLiteral("The page of %1 x %2 pixels is too large to draw. "
                               "Please choose a smaller page size.")
                    .arg(width)
                    .arg(height))
{
}

QImage NewPagePicture(const TKQEdit &edit, int32_t width)
{
    width = std::max({1, edit.PageWidth, width});
    const int32_t height = std::max(1, edit.PageHeight);
    if (!PictureSizeAllowed(width, height))
        throw EPageTooLarge(width, edit.PageHeight);
    QImage bitmap(width, height, QImage::Format_RGB32);
    if (bitmap.isNull())
        throw EPageTooLarge(width, edit.PageHeight);  // no memory for it
    bitmap.fill(Color(edit.BackgroundColor));
    return bitmap;
}

bool TKQEdit::RenderPage(QImage &bitmap, int32_t page, int32_t width)
{
    bitmap = NewPagePicture(*this, width);
    if (page < 0 || page >= TextInfo.Count())
        return false;
    QPainter painter(&bitmap);
    return PaintPage(po::NoSelection | po::PageAtOrigin, painter, page);
}

bool TKQEdit::RenderSelectionPage(QImage &bitmap)
{
    // The page that holds the caret: the last one starting at or before it.
    int32_t page = 0;
    for (int32_t p = 0; p < TextInfo.Count(); ++p)
        if (!TextInfo.Pages[size_t(p)].Lines.empty() && TextInfo.Pages[size_t(p)].Lines[0].StartCell <= GapStart)
            page = p;
    bitmap = NewPagePicture(*this);
    QPainter painter(&bitmap);
    return PaintPage(po::NoSelection | po::SelectionOnly | po::PageAtOrigin, painter, page);
}

void TKQEdit::PositionInPage(TKQLineState &state, int32_t lineIndex, int32_t cellIndex)
{
    const TKQPageInfo *page = PageOf(state);
    if (!page || page->Lines.empty())
        return;
    lineIndex = std::clamp(lineIndex, 0, page->Count() - 1);
    TKQCanvas canvas(*this);
    state.Y = GetFirstLineTop(state);
    for (int i = 0;; ++i) {
        state.LineSpacing = GetLineSpacing(state, i);
        PrepareLine(state, i);
        if (i == lineIndex) {
            state.Result = cellIndex;
            DrawLine(dlFindCell, canvas, state);
            return;
        }
        state.Y = ClampCoord(int64_t(state.Y) + state.Height + state.LineSpacing);
    }
}
