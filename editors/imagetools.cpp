/*
 * Carries out the pixel editor's tools on the current frame picture: rectangles spanned by two
 * points, a square eraser, flood fill, single pixels, lines, rectangles, rounded rectangles,
 * ellipses, polygons, floating selections, and whole-picture edits (transform, fill, cut, paste,
 * canvas resize). Pointer and key events update Points and the flags Drawing, Floating,
 * MovingSelection, PolygonMode and Commit, then call DrawToolStroke to redraw. Every redraw first
 * puts back the last preview area from Backup (RestorePreview), then draws through Preview, which
 * remembers the new area. EndSelection ends or cancels a stroke and, once Drawing is false, calls
 * Record to push an undo step and drops the backup.
 */
#include "editors/imagetools.h"

#include "editors/imageundo.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <algorithm>
#include <cstdlib>

namespace {

QRgb Rgb(TColor colour)
{
    // Forces the alpha byte on, so these pixels compare equal to the RGB32 pixels read back by
    // FloodFill, DrawFloatingSelection and the transparency key.
    return ColorToRgb(colour) | 0xFF000000u;
}

bool Inside(const QImage &image, int x, int y)
{
    return x >= 0 && y >= 0 && x < image.width() && y < image.height();
}

// May yield an empty or inverted rectangle (Left >= Right) when a and b do not overlap; callers
// test for that.
TRect Intersect(const TRect &a, const TRect &b)
{
    return TRect{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                 std::min(a.Bottom, b.Bottom)};
}

// Right and Bottom are exclusive here, as in every TRect below: a 64x32 image gives {0, 0, 64,
// 32}.
TRect ImageRect(const QImage &image)
{
    return TRect{0, 0, image.width(), image.height()};
}

// The box the points span, grown by what a pen of this width draws beyond
// them (its caps, and its miter joins up to the default limit).
QRect PenArea(const std::vector<TPoint> &points, int width)
{
    // An empty point list gives a null rectangle; Preview turns it into an empty area, and
    // DrawLine then draws nothing.
    if (points.empty())
        return QRect();
    int left = points.front().X, right = left, top = points.front().Y, bottom = top;
    for (const TPoint &p : points) {
        left = std::min(left, p.X);
        right = std::max(right, p.X);
        top = std::min(top, p.Y);
        bottom = std::max(bottom, p.Y);
    }
    // Example: points (10,10) and (20,5) at width 3 give margin 8, a box from (2,-3) to (28,18);
    // Preview later clips it to the image.
    const int margin = 2 * width + 2;
    return QRect(QPoint(left, top), QPoint(right, bottom)).adjusted(-margin, -margin, margin, margin);
}

QRect ToQRect(const TRect &r)
{
    // Turns the exclusive Right/Bottom into a size: {2, 3, 10, 7} becomes QRect(2, 3, 8, 4).
    return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
}

// Copies the opaque pixels of a shape drawn on a transparent mask onto the
// image at (left, top): the colours come through exactly, nothing blends.
void ComposeMask(QImage &image, const QImage &mask, int left, int top)
{
    // Rows and columns that fall off the image are skipped, so a shape cut by the image edge is
    // composed in part. With antialiasing off, every mask pixel is either fully transparent or
    // fully opaque.
    for (int y = 0; y < mask.height(); ++y) {
        const int iy = top + y;
        if (iy < 0 || iy >= image.height())
            continue;
        const QRgb *src = reinterpret_cast<const QRgb *>(mask.constScanLine(y));
        QRgb *dst = reinterpret_cast<QRgb *>(image.scanLine(iy));
        for (int x = 0; x < mask.width(); ++x) {
            const int ix = left + x;
            if (ix >= 0 && ix < image.width() && qAlpha(src[x]) != 0)
                dst[ix] = src[x] | 0xFF000000u;
        }
    }
}

} // namespace

void SnapTo45(TPoint a, TPoint &b)
{
    // 4142/10000 approximates tan 22.5 degrees; the 64-bit product keeps large distances from
    // overflowing. Example from a = (0,0): b = (10,3) gives 3 < 4, so dy = 0 and b = (10,0); b =
    // (10,7) passes both tests and dx shrinks to 7, so b = (7,7).
    int dx = std::abs(b.X - a.X);
    int dy = std::abs(b.Y - a.Y);
    if (dx < int(qint64(dy) * 4142 / 10000))
        dx = 0;
    else if (dy < int(qint64(dx) * 4142 / 10000))
        dy = 0;
    else if (dy >= dx)
        dy = dx;
    else
        dx = dy;
    // The snapped offsets keep the side of a that b was on.
    b.X = b.X >= a.X ? a.X + dx : a.X - dx;
    b.Y = b.Y >= a.Y ? a.Y + dy : a.Y - dy;
}

void FloodFill(QImage &image, int x, int y, QRgb colour, const std::function<void(const QRect &run)> &beforeWrite)
{
    // A start point off the image changes nothing; the format conversion lets the rows be read as
    // QRgb arrays.
    if (!Inside(image, x, y))
        return;
    if (image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    colour |= 0xFF000000u;
    // With target equal to the fill colour, filled pixels would still match target and seeds would
    // never run out, so that case returns early.
    const QRgb target = image.pixel(x, y) | 0xFF000000u;
    if (target == colour)
        return;
    const int w = image.width();
    const int h = image.height();
    uchar *bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    // Rows are reached through bytesPerLine, which may be wider than 4 * width.
    const auto line = [bits, stride](int row) { return reinterpret_cast<QRgb *>(bits + row * stride); };
    struct TSeed {
        int X, Y;
    };
    // An explicit stack, not recursion, so a large region cannot exhaust the call stack.
    std::vector<TSeed> stack;
    stack.push_back({x, y});
    while (!stack.empty()) {
        const TSeed s = stack.back();
        stack.pop_back();
        QRgb *row = line(s.Y);
        // A seed can be pushed twice or lie in a run already filled from another seed; such seeds
        // are skipped.
        if (row[s.X] != target)
            continue;
        int left = s.X;
        while (left > 0 && row[left - 1] == target)
            --left;
        int right = s.X;
        while (right + 1 < w && row[right + 1] == target)
            ++right;
        // Each run is reported before it is written, so the caller can save that strip first.
        if (beforeWrite)
            beforeWrite(QRect(left, s.Y, right - left + 1, 1));
        std::fill(row + left, row + right + 1, colour);
        // One seed for each run of the region in the rows above and below.
        for (const int ny : {s.Y - 1, s.Y + 1}) {
            if (ny < 0 || ny >= h)
                continue;
            const QRgb *next = line(ny);
            int i = left;
            while (i <= right) {
                while (i <= right && next[i] != target)
                    ++i;
                if (i > right)
                    break;
                stack.push_back({i, ny});
                while (i <= right && next[i] == target)
                    ++i;
            }
        }
    }
}

// Tag 0 mirrors left to right, 1 top to bottom, 3 turns by 180 degrees; 2 and 4 turn by 90 degrees
// in opposite directions and swap width and height (tag 2 sends source (w-1,0) to (0,0)); 5 passes
// each colour through InvertSignColor; any other tag copies.
QImage TransformBitmap(const QImage &source, int tag, int32_t colorType)
{
    const QImage c = source.convertToFormat(QImage::Format_RGB32);
    const int w = c.width();
    const int h = c.height();
    const bool swap = tag == 2 || tag == 4;
    QImage out(swap ? h : w, swap ? w : h, QImage::Format_RGB32);
    // A failed allocation comes back as the null image.
    if (out.isNull())
        return out;
    // Neighbouring pixels of one colour reuse the last conversion, so a run costs one
    // InvertSignColor call; the cached flag keeps the initial zero from counting as a cached
    // input.
    QRgb lastIn = 0, lastOut = 0;
    bool cached = false;
    for (int y = 0; y < h; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(c.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            QRgb k = row[x];
            int tx = x, ty = y;
            switch (tag) {
            case 0: tx = w - 1 - x; break;
            case 1: ty = h - 1 - y; break;
            case 2: tx = y; ty = w - 1 - x; break;
            case 3: tx = w - 1 - x; ty = h - 1 - y; break;
            case 4: tx = h - 1 - y; ty = x; break;
            case 5:
                if (!cached || k != lastIn) {
                    lastIn = k;
                    lastOut = Rgb(InvertSignColor(RgbToColor(k), colorType));
                    cached = true;
                }
                k = lastOut;
                break;
            default: break;
            }
            reinterpret_cast<QRgb *>(out.scanLine(ty))[tx] = k;
        }
    }
    return out;
}

// ---- TImageTools ------------------------------------------------------------

TImageTools::TImageTools(TAnimDocument &doc, TImageUndo &journal) : FDoc(doc), FJournal(journal) {}

TImageToolState TImageTools::State() const
{
    // Without a Tools hook the default-constructed state is used.
    return Hooks.Tools ? Hooks.Tools() : TImageToolState();
}

void TImageTools::Changed() const
{
    if (Hooks.SelectionChanged)
        Hooks.SelectionChanged();
}

void TImageTools::Repaint() const
{
    if (Hooks.Repaint)
        Hooks.Repaint();
}

void TImageTools::Record()
{
    // Runs before the comparison below, in both the recorded and the unrecorded case.
    FDoc.FitEditToOneTable();
    // A stroke that changed nothing (cancelled, or drawn over itself) is
    // no edit: it neither records nor marks the document.
    if (!FDoc.Base().IsOriginal(Image()))
        FJournal.PushUndo(TImageUndo::ukPixels);
    else
        FDoc.SetBase();
    // The frame is brought up to date whether or not an undo step was pushed.
    FDoc.UpdateCurrentFrame();
}

QImage &TImageTools::Edit(const QRect &area)
{
    // Backup goes to the document together with the area about to change; that is what
    // RestorePreview and RestoreBackup later put back.
    return FDoc.EditBitmap(area, &Backup);
}

QImage &TImageTools::EditWhole(QPoint movedTo)
{
    // Keeps the whole picture before it is replaced, so RestoreBackup and RestorePreview can bring
    // it back whole; movedTo passes on where the old picture lands (ResizeCanvas's offset).
    Backup.KeepWhole(Image());
    return FDoc.EditWholeBitmap(movedTo);
}

void TImageTools::BeginBackup()
{
    // Called when a stroke starts, after any lift, so the backup holds the picture the preview is
    // drawn over.
    Backup.Reset(Image());
    FPreview = QRect();
}

void TImageTools::EndBackup()
{
    Backup.Clear();
    FPreview = QRect();
}

void TImageTools::RestorePreview()
{
    // A picture replaced under the stroke (the canvas resized, an undo while
    // a selection moves) goes back whole, as the stroke began with it.
    if (Backup.IsWhole())
        RestoreBackup();
    else if (!FPreview.isEmpty())
        Backup.Restore(FDoc.EditBitmap(FPreview), FPreview);
    // Cleared so that two restores in a row do not write the same area twice.
    FPreview = QRect();
}

void TImageTools::PictureReplacing()
{
    Backup.KeepWhole(Image());
}

QImage &TImageTools::Preview(const QRect &area)
{
    // The area is clipped to the image and remembered for the next RestorePreview; the returned
    // bitmap is the whole picture, addressed in image coordinates.
    FPreview = area.intersected(Image().rect());
    return Edit(FPreview);
}

void TImageTools::RestoreBackup()
{
    // Undoes everything the stroke drew: the whole picture, or the area Backup kept.
    if (Backup.IsWhole())
        Backup.RestoreAll(FDoc.EditWholeBitmap());
    else
        Backup.RestoreAll(FDoc.EditBitmap(Backup.Kept()));
    FPreview = QRect();
}

void TImageTools::SetSelection(const TRect &rect)
{
    // Every selection change notifies the Hooks and repaints.
    Selection = rect;
    Changed();
    Repaint();
}

void TImageTools::FillRect(const TRect &rect, TColor colour)
{
    const TRect r = Intersect(rect, ImageRect(Image()));
    // An area wholly off the image returns before Edit, so nothing is handed to the backup.
    if (r.Left >= r.Right || r.Top >= r.Bottom)
        return;
    QImage &image = Edit(ToQRect(r));
    const QRgb c = Rgb(colour);
    for (int y = r.Top; y < r.Bottom; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        std::fill(row + r.Left, row + r.Right, c);
    }
}

// ---- Events -----------------------------------------------------------------

bool TImageTools::PressEndsStroke(int button)
{
    // A press while a selection moves, or a press with the other button during a polygon, cancels;
    // true tells the caller the press is used up.
    if (MovingSelection || (PolygonMode && button != StrokeButton)) {
        EndSelection(false);
        return true;
    }
    // Tools other than 1 to 3 stay Drawing after their release, so their next press arrives here.
    if (Drawing && !PolygonMode && !Floating) {
        // The second click of a two-click tool: the same button finishes it,
        // the other cancels it.
        Commit = button == StrokeButton;
        if (Commit)
            DrawToolStroke();
        EndSelection(Commit);
        return true;
    }
    return false;
}

void TImageTools::LiftSelection(bool leaveSource)
{
    // The float copies the selection; unless leaveSource is set, the source is filled with the
    // canvas colour, so Ctrl+drag leaves the original in place.
    FloatBitmap = Image().copy(ToQRect(Selection));
    if (!leaveSource)
        FillRect(Selection, State().CanvasColor);
    StartFloating();
}

void TImageTools::StartFloating()
{
    Drawing = true;
    Floating = true;
    // A floating selection is already a change: the main window's Save
    // follows it.
    if (FDoc.Hooks.DocChanged)
        FDoc.Hooks.DocChanged();
}

void TImageTools::PressOnImage(TPoint p, int button, int shift)
{
    // A polygon takes each press as a vertex. Otherwise a press inside the selection moves it, and
    // a press outside a float places the float first.
    ShiftState = shift;
    if (PolygonMode) {
        AddPolygonPoint(p);
        DrawToolStroke();
        return;
    }
    MovingSelection = !SelectionEmpty() && p.X >= Selection.Left && p.X < Selection.Right && p.Y >= Selection.Top
                      && p.Y < Selection.Bottom;
    if (Floating && !MovingSelection)
        EndSelection(true);
    // Both points start at the press: front is the anchor, back follows the pointer.
    Points = {p, p};
    if (!Drawing) {
        Drawing = true;
        Commit = false;
        StrokeButton = button;
        PolygonMode = Tool() == 6;
    }
    SavedSelection = Selection;
    // BeginBackup runs after the lift, so the emptied source is part of the background each redraw
    // of the moving float restores to.
    if (!Floating) {
        if (MovingSelection)
            LiftSelection((shift & ssCtrl) != 0);
        BeginBackup();
    }
    DrawToolStroke();
}

void TImageTools::Move(TPoint p, int shift)
{
    ShiftState = shift;
    if (!Drawing || Points.empty())
        return;
    Points.back() = p;
    // Near the start the rubber band snaps onto the first vertex, showing that the next press
    // closes the polygon.
    if (PolygonMode && IsNearStart())
        Points.back() = Points.front();
    DrawToolStroke();
}

void TImageTools::Release()
{
    if (MovingSelection) {
        EndSelection(true);
        return;
    }
    const int tool = Tool();
    // Tools 1 to 3 end on release; the others wait for a second click or Enter.
    if (Drawing && !Floating && tool >= 1 && tool <= 3) {
        Commit = true;
        DrawToolStroke();
        EndSelection(true);
    }
}

void TImageTools::KeyEnter()
{
    if (PolygonMode) {
        FinishPolygon();
    } else if (Drawing) {
        Commit = true;
        DrawToolStroke();
        EndSelection(true);
    }
}

void TImageTools::KeyEscape()
{
    EndSelection(false);
    if (!Floating)
        SetSelection({});
}

void TImageTools::KeyDrop()
{
    if (Floating && !MovingSelection)
        EndSelection(true);
    if (!Drawing)
        SetSelection({});
}

// A float that is moving needs two calls: the first only ends the move (Floating stays, nothing is
// recorded), the second places the float, sets Drawing false and records.
void TImageTools::Settle()
{
    if (Floating) {
        if (MovingSelection)
            EndSelection(true); // the move ends where the pointer took it
        EndSelection(true);
    } else if (Drawing) {
        KeyEscape();
    }
}

void TImageTools::FinishStroke()
{
    if (MovingSelection)
        EndSelection(true); // the move ends where the pointer took it
    KeyEnter();
}

void TImageTools::ToolChanged(int tool, int reason)
{
    (void)tool;
    switch (reason) {
    case tcSameTool:
        // Picking the same tool again places any float, drops an idle selection and closes an open
        // polygon.
        if (Floating)
            EndSelection(true);
        if (!Drawing)
            SetSelection({});
        if (PolygonMode)
            FinishPolygon();
        break;
    case tcOtherTool:
        // Another tool places a float but cancels any other unfinished stroke.
        EndSelection(Floating);
        SetSelection({});
        break;
    case tcParameterChanged:
        // A changed width, colour or mode redraws the stroke in progress at once.
        if (Drawing)
            DrawToolStroke();
        break;
    default:
        break;
    }
}

void TImageTools::DropStroke()
{
    EndSelection(false);
    SetSelection({});
}

// ---- Strokes ----------------------------------------------------------------

void TImageTools::DrawToolStroke()
{
    // Points stays non-empty while a stroke runs; PlaceResult seeds it for that reason.
    if (!Drawing || Points.empty())
        return;
    if (Floating) {
        DrawFloatingSelection();
        Repaint();
        return;
    }
    const TImageToolState s = State();
    // The left button (0) draws in the foreground colour and uses the background as the other
    // colour; any other button swaps them.
    const TColor draw = StrokeButton == 0 ? s.ForeColor : s.BackColor;
    const TColor other = StrokeButton == 0 ? s.BackColor : s.ForeColor;
    const TPoint last = Points.back();
    switch (s.Tool) {
    case 0:
    case 9:
        Selection = Intersect(PointsToRect(Points.front(), last), ImageRect(Image()));
        if (SelectionEmpty())
            Selection = {};
        break;
    case 1: {
        // The eraser square has side 2 * EraserSize + 4, centred on the pointer: size 2 at (20,20)
        // fills {16, 16, 24, 24}.
        const int side = 2 * s.EraserSize + 4;
        const TRect r{last.X - side / 2, last.Y - side / 2, last.X - side / 2 + side, last.Y - side / 2 + side};
        FillRect(r, other);
        break;
    }
    case 2:
        // The fill takes the picture through an empty area and saves each run just before it is
        // written; it ends its stroke at once and returns, since EndSelection has already
        // repainted.
        FloodFill(Edit(QRect()), last.X, last.Y, Rgb(draw), [this](const QRect &run) { Edit(run); });
        Repaint();
        EndSelection(true);
        return;
    case 3:
        if (Inside(Image(), last.X, last.Y))
            Edit(QRect(last.X, last.Y, 1, 1)).setPixel(last.X, last.Y, Rgb(draw));
        break;
    case 4: {
        RestorePreview();
        const TPoint a = Points.front();
        TPoint b = last;
        if (ShiftState & ssShift)
            SnapTo45(a, b);
        // The width code is one less than the pen width: code 0 draws lines one pixel wide.
        const QRect area = PenArea({a, b}, s.LineWidth + 1);
        DrawLine(Preview(area), FPreview, a, b, Commit ? draw : ShapePreviewColor(draw), s.LineWidth + 1);
        break;
    }
    case 5: DrawShape(0, draw, other); break;
    case 6: DrawPolygonStroke(draw, other); break;
    case 7: DrawShape(2, draw, other); break;
    case 8: DrawShape(1, draw, other); break;
    default: break;
    }
    Repaint();
}

void TImageTools::DrawLine(QImage &image, const QRect &clip, TPoint a, TPoint b, TColor colour, int width)
{
    // An empty clip, as from a line wholly off the image, draws nothing.
    if (clip.isEmpty())
        return;
    {
        QPainter painter(&image);
        painter.setClipRect(clip);
        painter.setRenderHint(QPainter::Antialiasing, false);
        // Flat caps for a one-pixel pen, round caps for wider ones.
        QPen pen(QColor::fromRgb(Rgb(colour)), width, Qt::SolidLine, width > 1 ? Qt::RoundCap : Qt::FlatCap,
                 Qt::RoundJoin);
        painter.setPen(pen);
        painter.drawLine(a.X, a.Y, b.X, b.Y);
    }
    // The end pixel is set by hand, but only inside the clip, the area the preview will restore.
    if (clip.contains(b.X, b.Y))
        image.setPixel(b.X, b.Y, Rgb(colour));
}

void TImageTools::DrawShape(int kind, TColor pen, TColor fill)
{
    // Until Commit the shape is drawn in ShapePreviewColor.
    if (!Commit) {
        pen = ShapePreviewColor(pen);
        fill = ShapePreviewColor(fill);
    }
    RestorePreview();
    const TImageToolState s = State();
    const int penWidth = s.LineWidth + 1;
    TRect box;
    if (kind == 3) {
        // Qt fills a polygon cut by the mask's edge a little differently
        // once moved: one with a vertex off the image keeps the whole image
        // as its mask.
        const bool inside = std::all_of(Points.begin(), Points.end(),
                                        [this](const TPoint &p) { return Inside(Image(), p.X, p.Y); });
        const QRect area = inside ? PenArea(Points, penWidth).intersected(Image().rect()) : Image().rect();
        // QRect's right() and bottom() are inclusive, hence the +1 to get TRect's exclusive edges.
        box = TRect{area.left(), area.top(), area.right() + 1, area.bottom() + 1};
    } else {
        const TPoint a = Points.front();
        const TPoint b = Points.back();
        box = TRect{std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X) + 1, std::max(a.Y, b.Y) + 1};
        // Shift shortens the longer side: a box 10 wide and 6 high gets Right = Left + 6.
        if (ShiftState & ssShift) {
            if (RectWidth(box) > RectHeight(box))
                box.Right = box.Left + RectHeight(box);
            else
                box.Bottom = box.Top + RectWidth(box);
        }
    }
    const int w = RectWidth(box);
    const int h = RectHeight(box);
    // A polygon box that misses the image entirely ends here with nothing drawn.
    if (w <= 0 || h <= 0)
        return;
    // The shape is drawn once on a transparent mask in its final colours;
    // only the pixels it covers reach the image, unblended.
    QImage mask(w, h, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(QColor::fromRgb(Rgb(pen)), penWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        switch (s.ShapeFillMode) {
        case 1: painter.setBrush(QColor::fromRgb(Rgb(fill))); break;
        case 2: painter.setBrush(QColor::fromRgb(Rgb(pen))); break;
        default: painter.setBrush(Qt::NoBrush); break;
        }
        // One pixel less than the mask, so the frame's edge pixels stay on the mask.
        const QRectF frame(0, 0, w - 1, h - 1);
        // The radius is half the shorter side, at least 3, and drawRoundedRect gets half of it:
        // 40x20 gives r = 10 and corner radii of 5.
        const int r = std::max(3, std::min(w, h) * 50 / 100);
        switch (kind) {
        case 0: painter.drawRect(frame); break;
        case 1: painter.drawRoundedRect(frame, r / 2.0, r / 2.0); break;
        case 2: painter.drawEllipse(frame); break;
        default: {
            QPolygon polygon;
            for (const TPoint &p : Points)
                polygon << QPoint(p.X - box.Left, p.Y - box.Top);
            painter.drawPolygon(polygon);
            break;
        }
        }
    }
    // Preview remembers the box for the next restore; the mask is laid at the box's origin in
    // image coordinates.
    ComposeMask(Preview(ToQRect(box)), mask, box.Left, box.Top);
}

void TImageTools::DrawPolygonStroke(TColor pen, TColor fill)
{
    // FinishPolygon clears PolygonMode before its last redraw, so the closed polygon is drawn as a
    // filled shape, kind 3.
    if (!PolygonMode) {
        DrawShape(3, pen, fill);
        return;
    }
    RestorePreview();
    const int width = State().LineWidth + 1;
    QImage &image = Preview(PenArea(Points, width));
    for (size_t i = 1; i < Points.size(); ++i) {
        // The last segment is the rubber band, in the preview colour and snapped with Shift; the
        // segments before it are final.
        const bool rubberBand = i + 1 == Points.size();
        TPoint b = Points[i];
        if (rubberBand && (ShiftState & ssShift))
            SnapTo45(Points[i - 1], b);
        DrawLine(image, FPreview, Points[i - 1], b, rubberBand ? ShapePreviewColor(pen) : pen, width);
    }
}

bool TImageTools::IsNearStart() const
{
    // Fewer than three points is only the anchor and the rubber band, with nothing to close yet.
    // With Alt the end must match exactly; otherwise it must be within 8 screen pixels on both
    // axes at the current zoom.
    if (Points.size() < 3)
        return false;
    const TPoint first = Points.front();
    const TPoint last = Points.back();
    if (ShiftState & ssAlt)
        return first == last;
    return ImageToScreen(std::abs(last.X - first.X), ZoomLevel) < 8
           && ImageToScreen(std::abs(last.Y - first.Y), ZoomLevel) < 8;
}

bool TImageTools::CanCloseAt() const
{
    if (!IsNearStart())
        return false;
    // With Shift the closing edge must itself be horizontal, vertical or diagonal, or the press
    // adds a vertex instead.
    if (!(ShiftState & ssShift))
        return true;
    const TPoint a = Points[Points.size() - 2];
    const TPoint b = Points.front();
    const int dx = std::abs(b.X - a.X);
    const int dy = std::abs(b.Y - a.Y);
    return dx == 0 || dy == 0 || dx == dy;
}

void TImageTools::AddPolygonPoint(TPoint p)
{
    if (CanCloseAt()) {
        FinishPolygon();
        return;
    }
    // The rubber band's end becomes a fixed vertex, snapped under Shift, and a new rubber-band
    // point is pushed on top of it: {A, A} pressed at P becomes {A, P, P}.
    if ((ShiftState & ssShift) && Points.size() >= 2)
        SnapTo45(Points[Points.size() - 2], p);
    Points.back() = p;
    Points.push_back(p);
}

void TImageTools::FinishPolygon()
{
    // The rubber-band point is dropped and the rest drawn as committed; with fewer than three
    // points the polygon is cancelled.
    if (Points.size() >= 3) {
        Points.pop_back();
        PolygonMode = false;
        Commit = true;
        DrawToolStroke();
        EndSelection(true);
    } else {
        EndSelection(false);
    }
}

void TImageTools::EndSelection(bool commit)
{
    // Without a stroke in progress, only the selection is cleared; nothing is recorded.
    if (!Drawing) {
        SetSelection({});
        return;
    }
    if (!commit) {
        // A cancelled move draws the float back at its start; a cancelled stroke without a float
        // restores the backup.
        if (MovingSelection) {
            Points.back() = Points.front();
            DrawFloatingSelection();
        } else if (!Floating) {
            RestoreBackup();
            Selection = {};
        }
    }
    // With tool 9 the spanned rectangle is handed to ShowTextFrame and not kept as a selection.
    if (Tool() == 9 && !SelectionEmpty() && !Floating) {
        if (Hooks.ShowTextFrame)
            Hooks.ShowTextFrame(Selection);
        Selection = {};
    }
    PolygonMode = false;
    // A float that is moving stays afloat (only the move ends); a resting float is placed and its
    // selection dropped.
    if (!Floating) {
        Drawing = false;
    } else if (!MovingSelection) {
        Floating = false;
        Drawing = false;
        Selection = {};
    }
    MovingSelection = false;
    if (!Floating)
        FloatBitmap = QImage();
    // Only a finished stroke records and drops its backup, so a float's whole life ends up as one
    // undo step.
    if (!Drawing) {
        Record();
        Points.clear();
        EndBackup();
    }
    Changed();
    Repaint();
}

void TImageTools::DrawFloatingSelection()
{
    RestorePreview();
    if (MovingSelection && !Points.empty()) {
        // The selection follows the pointer's travel from the press: saved {10, 10, 30, 20} with
        // travel (5,-2) becomes {15, 8, 35, 18}.
        const int dx = Points.back().X - Points.front().X;
        const int dy = Points.back().Y - Points.front().Y;
        Selection = TRect{SavedSelection.Left + dx, SavedSelection.Top + dy, SavedSelection.Right + dx,
                          SavedSelection.Bottom + dy};
    }
    const TImageToolState s = State();
    // With transparency mode 1, float pixels in the canvas colour are not drawn, so the picture
    // under them shows.
    const bool transparent = s.ToolTransparency == 1;
    const QRgb key = Rgb(s.CanvasColor);
    QImage &image = Preview(ToQRect(Selection));
    for (int y = 0; y < FloatBitmap.height(); ++y) {
        const int iy = Selection.Top + y;
        if (iy < 0 || iy >= image.height())
            continue;
        const QRgb *src = reinterpret_cast<const QRgb *>(FloatBitmap.constScanLine(y));
        QRgb *dst = reinterpret_cast<QRgb *>(image.scanLine(iy));
        for (int x = 0; x < FloatBitmap.width(); ++x) {
            const int ix = Selection.Left + x;
            const QRgb c = src[x] | 0xFF000000u;
            // Pixels off the image are skipped; the float keeps its full size even where it hangs
            // over an edge.
            if (ix >= 0 && ix < image.width() && !(transparent && c == key))
                dst[ix] = c;
        }
    }
}

// ---- Edits ------------------------------------------------------------------

QImage &TImageTools::GetWorkBitmap()
{
    // Without a selection the whole picture is edited in place, its backup kept whole; otherwise
    // the selection is copied unless it already floats, in which case the float itself is changed.
    if (SelectionEmpty())
        return EditWhole();
    if (!Floating)
        FloatBitmap = Image().copy(ToQRect(Selection));
    return FloatBitmap;
}

void TImageTools::PlaceResult(const TRect &rect, bool lift)
{
    // A whole-picture edit is already in the picture: the frame is updated, laid out and recorded.
    if (SelectionEmpty()) {
        FDoc.UpdateCurrentFrame();
        if (Hooks.Layout)
            Hooks.Layout();
        Record();
        Repaint();
        return;
    }
    FDoc.FitPictureToOneTable(FloatBitmap);
    // Lifting clears the source before BeginBackup, so the cleared area is the background the
    // float is drawn over, as in PressOnImage.
    if (!Floating) {
        if (lift)
            FillRect(Selection, State().CanvasColor);
        BeginBackup();
        // Two points at the origin give DrawToolStroke the points it requires and a float that has
        // not travelled.
        Points = {TPoint{0, 0}, TPoint{0, 0}};
        StartFloating();
    }
    Selection = rect;
    DrawToolStroke();
    Changed();
}

void TImageTools::Transform(int tag)
{
    QImage &work = GetWorkBitmap();
    const int w = work.width();
    const int h = work.height();
    work = TransformBitmap(work, tag);
    TRect r;
    // The result stays centred on the old selection: turning 40x10 at (100,50) gives 10x40 at
    // (115,35).
    r.Left = Selection.Left + (w - work.width()) / 2;
    r.Top = Selection.Top + (h - work.height()) / 2;
    r.Right = r.Left + work.width();
    r.Bottom = r.Top + work.height();
    PlaceResult(r, true);
}

void TImageTools::FillOrClear(int tag)
{
    const TImageToolState s = State();
    // Tag 0 fills with the foreground colour, any other tag with the background colour.
    GetWorkBitmap().fill(Rgb(tag == 0 ? s.ForeColor : s.BackColor));
    PlaceResult(Selection, true);
}

QImage TImageTools::Copy()
{
    // A moving selection goes back to its start before the pixels under the selection are copied.
    if (MovingSelection)
        EndSelection(false);
    if (SelectionEmpty())
        return QImage();
    return Image().copy(ToQRect(Selection));
}

QImage TImageTools::Cut()
{
    const QImage copied = Copy();
    if (copied.isNull())
        return copied;
    if (Floating) {
        // The float goes with the cut: what lies under it stays as it is.
        Floating = false;
        Drawing = false;
        MovingSelection = false;
        FloatBitmap = QImage();
        EndBackup();
        Points.clear();
    }
    // The cleared selection and the dropped float are recorded as one step.
    FillRect(Selection, State().CanvasColor);
    Record();
    Changed();
    Repaint();
    return copied;
}

void TImageTools::Paste(const QImage &picture)
{
    if (picture.isNull())
        return;
    // Tool 0 is pressed first, so the pasted float lies under that tool.
    if (Hooks.PressTool)
        Hooks.PressTool(0);
    QImage p = picture.convertToFormat(QImage::Format_RGB32);
    // Pictures over MaxCanvasSide are cut to their top-left part.
    if (p.width() > MaxCanvasSide || p.height() > MaxCanvasSide)
        p = p.copy(0, 0, std::min(p.width(), MaxCanvasSide), std::min(p.height(), MaxCanvasSide));
    const int w = std::max(Image().width(), p.width());
    const int h = std::max(Image().height(), p.height());
    if (w != Image().width() || h != Image().height()) {
        // The canvas grows to the picture; the new area is the canvas colour.
        QImage grown(w, h, QImage::Format_RGB32);
        grown.fill(Rgb(State().CanvasColor));
        QPainter painter(&grown);
        painter.drawImage(0, 0, Image());
        painter.end();
        EditWhole() = grown;
    }
    FDoc.UpdateCurrentFrame();
    if (Hooks.Layout)
        Hooks.Layout();
    // The pasted float lies at the top-left corner; lift is false, so the picture under it stays.
    Selection = TRect{0, 0, p.width(), p.height()};
    MapToSignColors(p);
    FloatBitmap = p;
    PlaceResult(Selection, false);
}

void TImageTools::SelectAll()
{
    if (Hooks.PressTool)
        Hooks.PressTool(0);
    SetSelection(ImageRect(Image()));
}

void TImageTools::ResizeCanvas(int dx, int dy, int width, int height)
{
    // Sizes are clamped to 1 to MaxCanvasSide before the no-change test, so a request differing
    // only beyond those bounds does nothing.
    width = std::clamp(width, 1, MaxCanvasSide);
    height = std::clamp(height, 1, MaxCanvasSide);
    if (dx == 0 && dy == 0 && width == Image().width() && height == Image().height())
        return;
    const QImage old = Image();
    QImage resized(width, height, QImage::Format_RGB32);
    resized.fill(Rgb(State().CanvasColor));
    QPainter painter(&resized);
    // The old picture lands at (dx,dy); uncovered areas keep the canvas colour, and what falls
    // outside is cut off.
    painter.drawImage(dx, dy, old);
    painter.end();
    EditWhole(QPoint(dx, dy)) = resized;
    Record();
    if (Hooks.Layout)
        Hooks.Layout();
    Repaint();
}
