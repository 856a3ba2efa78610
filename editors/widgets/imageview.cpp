/*
 * Implements the picture editor window and its rendering. TImagePaintBox only forwards paint and
 * mouse events to TImageForm. The form renders through PaintImageView into an off-screen buffer
 * and draws marching ants over the selection. It hands presses, moves and releases either to a
 * canvas-resize ghost on the eight handles or to FTools. FTools edits FDoc and records steps in
 * FJournal, and the form wires both objects' hooks to its widgets and to the optional host tool
 * panel and document services in FHosts. The rest adapts menus, keyboard, settings, saving,
 * loading and sending to the host's document interface.
 */
#include "editors/widgets/imageview.h"

#include "editors/rdfpages.h"
#include "editors/rdfscript.h"
#include "editors/widgets/animpreview.h"
#include "editors/widgets/drag.h"
#include "editors/widgets/imgprop.h"
#include "foundation/picturefile.h"
#include "foundation/resstrings.h"
#include "foundation/signcolor.h"
#include "foundation/widgets/menus.h"
#include "platform/filenames.h"
#include "platform/settings.h"

#include <QApplication>
#include <QBitmap>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

namespace {

// Shared by every image window; SetMessageBoxHandler replaces it, and MessageBox passes it to
// RunMessageBox.
TImageForm::TMessageBoxHandler messageBoxHandler;

constexpr QRgb FormColour = 0xFF008080u;   // teal
constexpr QRgb GridColour = 0xFF202020u;
constexpr QRgb FrameColour = 0xFF800000u;  // maroon
// The picture starts Margin pixels inside the paint box on every side, and the outline and handles
// fill that margin, so the paint box is the zoomed picture plus twice Margin.
constexpr int Margin = 6;

int ShiftOf(Qt::KeyboardModifiers modifiers)
{
    // Translates Qt modifiers into the ss flag set that the tools take.
    return (modifiers & Qt::ShiftModifier ? ssShift : 0) | (modifiers & Qt::AltModifier ? ssAlt : 0)
           | (modifiers & Qt::ControlModifier ? ssCtrl : 0);
}

int ButtonOf(Qt::MouseButton button)
{
    // Left is 0 and right is 1; any other button gives -1, and the paint box then passes neither
    // its press nor its release on.
    return button == Qt::LeftButton ? 0 : button == Qt::RightButton ? 1 : -1;
}

// A rectangle in paint-box coordinates filled into a buffer that covers clip.
void FillBox(QImage &buffer, const QRect &clip, const QRect &rect, QRgb colour)
{
    // Intersecting with clip keeps every write inside the buffer, whose row 0 and column 0 are
    // clip.top() and clip.left(): with clip at (100, 40), paint-box point (103, 42) lands at
    // column 3 of buffer row 2.
    const QRect r = rect.intersected(clip);
    for (int y = r.top(); y <= r.bottom(); ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(buffer.scanLine(y - clip.top()));
        std::fill(row + (r.left() - clip.left()), row + (r.right() - clip.left() + 1), colour);
    }
}

// The cursors of the fill, pencil, drawing and snapping tools, drawn on a
// transparent 32 x 32 picture: black strokes with a white rim.
QCursor DrawnCursor(int which)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, false);
    const auto stroke = [&p](const QPainterPath &path) {
        // A three-pixel white stroke under the one-pixel black one keeps the shape readable on
        // dark and light pixels alike.
        p.strokePath(path, QPen(Qt::white, 3));
        p.strokePath(path, QPen(Qt::black, 1));
    };
    // The hot spot stays at the cross's centre unless a case moves it to the tool's working point.
    QPoint hot(15, 15);
    QPainterPath path;
    switch (which) {
    case 1: { // FILL: a tilted bucket pouring from its lip
        QPolygonF bucket;
        bucket << QPointF(10, 8) << QPointF(22, 14) << QPointF(17, 25) << QPointF(5, 19);
        path.addPolygon(bucket);
        path.closeSubpath();
        path.moveTo(10, 8);
        path.lineTo(14, 2);
        path.lineTo(22, 14);
        stroke(path);
        p.fillRect(QRect(23, 15, 3, 10), Qt::black);
        hot = QPoint(24, 26);
        break;
    }
    case 2: { // PENCIL: its point at the bottom left
        QPolygonF pencil;
        pencil << QPointF(1, 30) << QPointF(4, 22) << QPointF(24, 2) << QPointF(29, 7) << QPointF(9, 27);
        path.addPolygon(pencil);
        path.closeSubpath();
        path.moveTo(4, 22);
        path.lineTo(9, 27);
        stroke(path);
        hot = QPoint(1, 30);
        break;
    }
    case 5: // SNAP: the cross with a box on the point it snaps to
        // SNAP adds its box and falls through to draw the same cross; any number other than 1, 2
        // and 5, including 4, draws the plain cross.
        path.addRect(11, 11, 8, 8);
        [[fallthrough]];
    default: // AIMCROSS: a cross with an open centre
        path.moveTo(15, 1);
        path.lineTo(15, 11);
        path.moveTo(15, 19);
        path.lineTo(15, 29);
        path.moveTo(1, 15);
        path.lineTo(11, 15);
        path.moveTo(19, 15);
        path.lineTo(29, 15);
        stroke(path);
        break;
    }
    p.end();
    return QCursor(pixmap, hot.x(), hot.y());
}

const QCursor &ToolCursor(int which)
{
    // Each cursor is built once, on the first call, and shared afterwards; 4 and any unknown value
    // give the plain cross.
    static const QCursor fill = DrawnCursor(1);
    static const QCursor pencil = DrawnCursor(2);
    static const QCursor aim = DrawnCursor(4);
    static const QCursor snap = DrawnCursor(5);
    switch (which) {
    case 1: return fill;
    case 2: return pencil;
    case 5: return snap;
    default: return aim;
    }
}

// One edge of the marching ants: a strip of 4-pixel dashes, highlight text
// then highlight, travelling one pixel per phase.
void AntsEdge(QImage &buffer, const QRect &clip, QPoint start, int length, bool horizontal, bool forward,
              int phase, QRgb pen, QRgb brush)
{
    const auto dash = [&](int from, int to, bool first) {
        // Dashes are clipped to 0..length, so a dash that starts before the edge or runs past it
        // draws only its visible part.
        from = std::max(from, 0);
        to = std::min(to, length);
        if (from >= to)
            return;
        const QRect r = horizontal ? QRect(start.x() + from, start.y(), to - from, 1)
                                   : QRect(start.x(), start.y() + from, 1, to - from);
        FillBox(buffer, clip, r, first ? pen : brush);
    };
    bool first = true;
    if (forward) {
        // Starting at phase - 8 keeps the pattern continuous from pixel 0: with phase 3 the dashes
        // start at -5, -1, 3 and 7, so pixels 0..2 take the second colour and 3..6 the first, and
        // each phase step shifts them one pixel along.
        for (int pos = phase - 8; pos < length; pos += 4, first = !first)
            dash(pos, pos + 4, first);
    } else {
        // Backward edges lay their dashes from the far end toward start, so with top and right
        // forward and bottom and left backward the ants circle the selection in one direction.
        for (int pos = length + 7 - phase; pos > 0; pos -= 4, first = !first)
            dash(pos - 4, pos, first);
    }
}

} // namespace

void PaintImageView(QImage &buffer, const QRect &clip, const QSize &box, const QImage &bitmap, int zoomLevel,
                    bool grid)
{
    // iw and ih are the picture's extent on screen at this zoom.
    const int iw = ImageToScreen(bitmap.width(), zoomLevel);
    const int ih = ImageToScreen(bitmap.height(), zoomLevel);
    const int bw = box.width();
    const int bh = box.height();
    const int left = clip.left();
    const int width = clip.width();
    // Grid lines are drawn only at zoom level 5 and above, the same threshold at which SetZoom
    // enables the grid item.
    const bool lines = grid && zoomLevel >= 5;
    // One screen row of the image row in use, with the margins and the
    // vertical grid lines; the rows of one image row repeat it.
    std::vector<QRgb> row(static_cast<size_t>(width), FormColour);
    // x0..x1 is the part of the clip that the picture covers; the cells of row outside it keep
    // FormColour from the initial fill and are never written.
    const int x0 = std::max(left, Margin);
    const int x1 = std::min(left + width, Margin + iw);
    // The image row whose screen row is held in row, or -1 before the first; later screen rows of
    // the same image row copy it without rebuilding.
    int built = -1;
    for (int sy = clip.top(); sy <= clip.bottom(); ++sy) {
        QRgb *dst = reinterpret_cast<QRgb *>(buffer.scanLine(sy - clip.top()));
        // Rows above or below the picture, and a clip that misses it sideways, are background
        // only.
        if (sy < Margin || sy >= Margin + ih || x0 >= x1) {
            std::fill(dst, dst + width, FormColour);
            continue;
        }
        const int iy = ScreenToImage(sy - Margin, zoomLevel);
        // The first screen row of each image row becomes a horizontal grid line across the
        // picture's width.
        if (lines && ImageToScreen(iy, zoomLevel) + Margin == sy) {
            // A horizontal grid line over the top row of each image row.
            std::fill(dst, dst + width, FormColour);
            std::fill(dst + (x0 - left), dst + (x1 - left), GridColour);
            continue;
        }
        if (iy != built) {
            const QRgb *src = reinterpret_cast<const QRgb *>(bitmap.constScanLine(iy));
            // Starts at the image column under x0 and stops at the first column whose screen span
            // begins at or past x1; the last span is cut at x1.
            for (int ix = ScreenToImage(x0 - Margin, zoomLevel); ix < bitmap.width(); ++ix) {
                const int from = ImageToScreen(ix, zoomLevel) + Margin;
                if (from >= x1)
                    break;
                const int to = std::min(ImageToScreen(ix + 1, zoomLevel) + Margin, x1);
                const int start = std::max(from, x0);
                // The top byte is forced to opaque so the RGB32 buffer shows the pixel's colour
                // whatever alpha the source word carries.
                std::fill(row.begin() + (start - left), row.begin() + (to - left), src[ix] | 0xFF000000u);
                // The vertical grid line takes the first screen column of each image pixel, and is
                // drawn only when that column lies inside the clip.
                if (lines && from >= x0)
                    row[static_cast<size_t>(from - left)] = GridColour;
            }
            built = iy;
        }
        std::memcpy(dst, row.data(), static_cast<size_t>(width) * sizeof(QRgb));
    }
    // The outline sits on the last margin pixel before the picture, at 5 and at box - 6, one pixel
    // outside the picture on every side.
    FillBox(buffer, clip, QRect(5, 5, bw - 10, 1), FrameColour);
    FillBox(buffer, clip, QRect(5, bh - 6, bw - 10, 1), FrameColour);
    FillBox(buffer, clip, QRect(5, 5, 1, bh - 10), FrameColour);
    FillBox(buffer, clip, QRect(bw - 6, 5, 1, bh - 10), FrameColour);
    // Eight 5 x 5 black handles sit at the corners and edge midpoints, with the centre combination
    // skipped; their places match codes 1..8 of TImageForm::HitTest.
    for (const int hx : {0, bw / 2 - 2, bw - 5})
        for (const int hy : {0, bh / 2 - 2, bh - 5})
            if (hx != bw / 2 - 2 || hy != bh / 2 - 2)
                FillBox(buffer, clip, QRect(hx, hy, 5, 5), 0xFF000000u);
}

// ---- Paint box -------------------------------------------------------------------

TImagePaintBox::TImagePaintBox(TImageForm *form, QWidget *parent) : QWidget(parent), FForm(form)
{
    // OnImagePaint fills the whole exposed rectangle, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

void TImagePaintBox::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    FForm->OnImagePaint(painter, event->rect());
}

void TImagePaintBox::mousePressEvent(QMouseEvent *event)
{
    const int button = ButtonOf(event->button());
    if (button >= 0)
        FForm->OnImageMouseDown(button, ShiftOf(event->modifiers()), event->position().toPoint());
}

void TImagePaintBox::mouseMoveEvent(QMouseEvent *event)
{
    FForm->OnImageMouseMove(ShiftOf(event->modifiers()), event->position().toPoint());
}

void TImagePaintBox::mouseReleaseEvent(QMouseEvent *event)
{
    const int button = ButtonOf(event->button());
    if (button >= 0)
        FForm->OnImageMouseUp(button, ShiftOf(event->modifiers()), event->position().toPoint());
}

// ---- Creation ----------------------------------------------------------------------

TImageForm::TImageForm(const TDocumentHosts &hosts, bool animation, QWidget *parent)
    : QWidget(parent), FHosts(hosts), FJournal(std::make_unique<TImageUndo>(FDoc)), FTools(FDoc, *FJournal)
{
    setObjectName(QStringLiteral("ImageForm"));
    setWindowTitle(QStringLiteral("ImageForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(200, 100);

    // The scroll area shows a canvas at least as large as its viewport, painted in the form
    // colour; the paint box sits on the canvas, and LayoutImage sizes and centres both.
    ScrollBox = new QScrollArea(this);
    ScrollBox->setObjectName(QStringLiteral("ScrollBox"));
    ScrollBox->setWidgetResizable(false);
    ScrollBox->setFrameShape(QFrame::NoFrame);
    QPalette pal = ScrollBox->palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(FormColour));
    ScrollBox->setPalette(pal);
    ScrollBox->setBackgroundRole(QPalette::Window);
    FCanvas = new QWidget;
    FCanvas->setAutoFillBackground(true);
    FCanvas->setPalette(pal);
    ScrollBox->setWidget(FCanvas);
    // Resizes of the viewport reach eventFilter, which lays the picture out again.
    ScrollBox->viewport()->installEventFilter(this);
    pbImage = new TImagePaintBox(this, FCanvas);
    pbImage->setObjectName(QStringLiteral("pbImage"));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Advances the marching ants eight times a second while a fixed selection shows.
    Timer1->setInterval(125);
    connect(Timer1, &QTimer::timeout, this, &TImageForm::OnAntsTimer);

    CreateMenus();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ScrollBox);

    FSaver.Host = FHosts.Documents;
    // A successful write clears the modified flag; picking a name, renaming and reporting errors
    // go to this window.
    FSaver.Write = [this](const QString &name) {
        SaveToFile(name);
        FDoc.Modified = false;
    };
    FSaver.PickName = [this] { return PickSaveName(); };
    FSaver.Rename = [this](const QString &name) { SetFileName(name); };
    FSaver.ShowError = [this](const QString &message) { MessageBox(LoadResString(SError), message); };

    // FDoc and FTools reach the window only through these hooks; the destructor empties them
    // before the members go away.
    FDoc.Hooks.DocChanged = [this] {
        if (FHosts.Documents)
            FHosts.Documents->PostDocChanged();
    };
    FDoc.Hooks.ShowingFrame = [this] { FTools.PictureReplacing(); };
    FDoc.Hooks.FrameShown = [this] { LayoutImage(); };
    FDoc.Hooks.ShowAnimPanel = [this](const TAnimPanelState &s) {
        if (FHosts.ImageTools && FDoc.IsAnimation)
            FHosts.ImageTools->ShowAnimFrames(s.Frames, s.Selected, s.Delay);
    };
    FDoc.Hooks.EndStroke = [this](bool commit) {
        if (commit)
            FTools.FinishStroke();
        else
            FTools.EndSelection(false);
    };
    FDoc.Hooks.ShowError = [this](const QString &caption, const QString &text) { MessageBox(caption, text); };
    FDoc.Hooks.ShowPreview = [this] {
        TAnimPreviewDlg preview(this);
        preview.Animation = &FDoc.Animation;
        preview.Execute();
    };
    FTools.Hooks.Tools = [this] { return ToolState(); };
    FTools.Hooks.Repaint = [this] { pbImage->update(); };
    FTools.Hooks.SelectionChanged = [this] { UpdateAntsTimer(); };
    FTools.Hooks.Layout = [this] { LayoutImage(); };
    // Without the host's tool panel, the change goes straight to FTools as if another tool had
    // been picked.
    FTools.Hooks.PressTool = [this](int tool) {
        if (FHosts.ImageTools)
            FHosts.ImageTools->PressTool(tool);
        else
            FTools.ToolChanged(tool, tcOtherTool);
    };
    FTools.Hooks.ShowTextFrame = [this](const TRect &rect) { ShowTextFrame(rect); };

    OnPickSaveName = [this](const QString &filter, int filterIndex, const QString &name) {
        const QStringList filters = filter.split(QStringLiteral(";;"));
        // filterIndex counts from 1; an out-of-range index gives an empty string and so no
        // preselected filter.
        QString selected = filters.value(filterIndex - 1);
        QString chosen = QFileDialog::getSaveFileName(this, QString(), name, filter, &selected);
        // A name without a suffix takes the chosen filter's: from "PNG (*.png)" the text after the
        // last "*" is ".png)", and dropping its last character leaves ".png". A filter with no
        // "*." gives ".png".
        if (!chosen.isEmpty() && QFileInfo(chosen).suffix().isEmpty()) {
            const qsizetype star = selected.lastIndexOf(QStringLiteral("*."));
            chosen += star >= 0 ? selected.mid(star + 1).chopped(1) : QStringLiteral(".png");
        }
        return chosen;
    };

    // A new picture: the sign's size, black.
    FDoc.EditWholeBitmap() = QImage(32, 32, QImage::Format_RGB32);
    // The bitmap already has a size when SetZoom lays out from it; ReadSettings then replaces it
    // with one of the sign's size.
    SetZoom(6);
    ReadSettings();
    // A new QImage's pixels are not initialised, so the fill comes after ReadSettings has made the
    // final one.
    FDoc.EditWholeBitmap().fill(0xFF000000u);
    FDoc.SetBase();
    // The blank picture becomes the base and the first journal step, and counts as unmodified.
    FJournal->PushUndo(TImageUndo::ukSelect);
    FDoc.Modified = false;
    FDoc.UpdateCurrentFrame();
    // Posts the grid state under kind 1, the only kind that CMGridLines accepts.
    if (FHosts.Documents)
        FHosts.Documents->PostGridLines(1, miViewGrid->isChecked() ? 1 : 0);
    SetAnimationMode(animation);
    LayoutImage();
}

TImageForm::~TImageForm()
{
    // The hooks are emptied first so that FDoc and FTools, destroyed after this body, cannot call
    // back into the window while it is being torn down.
    FTools.Hooks = {};
    FDoc.Hooks = {};
    WriteSettings();
}

void TImageForm::CreateMenus()
{
    // The menus stand in the main window's menu bar while the window is
    // active, so their shortcuts work whichever control has the focus.
    const auto item = [this](QMenu *menu, const char *name, const QString &text, const QKeySequence &key,
                             std::function<void()> slot) {
        QAction *a = AddMenuItem(menu, name, text, key);
        connect(a, &QAction::triggered, this, std::move(slot));
        return a;
    };
    // What a menu disables while it shows comes back when it closes: the
    // handlers refuse what cannot be done, and the shortcuts keep working.
    const auto enableAfterShowing = [this](QMenu *m, const QList<QAction *> &items) {
        connect(m, &QMenu::aboutToHide, this, [items] {
            for (QAction *a : items)
                a->setEnabled(true);
        });
    };
    QMenu *edit = mnEdit = NewMenu(this, "mnEdit", QStringLiteral("&Edit"), 800);
    miEditUndo = item(edit, "miEditUndo", QStringLiteral("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z),
                      [this] { miEditUndoClick(); });
    miEditRedo = item(edit, "miEditRedo", QStringLiteral("Redo"), QKeySequence(Qt::CTRL | Qt::Key_Y),
                      [this] { miEditRedoClick(); });
    edit->addSeparator();
    miEditCut = item(edit, "miEditCut", QStringLiteral("Cut"), QKeySequence(Qt::CTRL | Qt::Key_X),
                     [this] { miEditCutClick(); });
    miEditCopy = item(edit, "miEditCopy", QStringLiteral("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C),
                      [this] { miEditCopyClick(); });
    miEditPaste = item(edit, "miEditPaste", QStringLiteral("Paste"), QKeySequence(Qt::CTRL | Qt::Key_V),
                       [this] { miEditPasteClick(); });
    miEditFill = item(edit, "miEditFill", QStringLiteral("Fill"), QKeySequence(Qt::CTRL | Qt::Key_Delete),
                      [this] { OnEditClearClick(0); });
    miEditClear = item(edit, "miEditClear", QStringLiteral("Clear"), QKeySequence(Qt::Key_Delete),
                       [this] { OnEditClearClick(1); });
    miSelectAll = item(edit, "miSelectAll", QStringLiteral("Select All"), QKeySequence(Qt::CTRL | Qt::Key_A),
                       [this] { OnSelectAllClick(); });
    edit->addSeparator();
    miForeColor = item(edit, "miForeColor", QStringLiteral("Foreground Colour"), {}, [this] {
        if (FHosts.ImageTools)
            FHosts.ImageTools->PickForeColor();
    });
    miBackColor = item(edit, "miBackColor", QStringLiteral("Background Colour"), {}, [this] {
        if (FHosts.ImageTools)
            FHosts.ImageTools->PickBackColor();
    });
    connect(edit, &QMenu::aboutToShow, this, &TImageForm::OnEditMenuClick);
    enableAfterShowing(edit, {miEditUndo, miEditRedo, miEditCut, miEditCopy, miEditPaste, miEditFill, miEditClear,
                              miForeColor, miBackColor});

    QMenu *view = mnView = NewMenu(this, "mnView", QStringLiteral("&View"), 801);
    // Returns to the level before the last change; SetZoom updates FPrevZoomLevel only on a real
    // change, so pressing it again toggles between the two levels.
    miZoomPrevious = item(view, "miZoomPrevious", QStringLiteral("Zoom Previous"),
                          QKeySequence(Qt::CTRL | Qt::Key_P), [this] { SetZoom(FPrevZoomLevel); });
    QMenu *zoom = view->addMenu(QStringLiteral("Zoom"));
    zoom->setObjectName(QStringLiteral("miViewZoom"));
    const char *zoomNames[] = {"miZoom1To1", "miZoom1To2", "miZoom1To4", "miZoom1To8"};
    const char *zoomTexts[] = {"1 : 1", "1 : 2", "1 : 4", "1 : 8"};
    for (int i = 0; i < 4; ++i) {
        // Levels 3..6 are the items 1:1 to 1:8; the Tag property carries the level, and ZoomIn and
        // ZoomOut take the first and last items as the limits.
        const int level = 3 + i;
        QAction *a = item(zoom, zoomNames[i], QLatin1String(zoomTexts[i]),
                          i == 0 ? QKeySequence(Qt::CTRL | Qt::Key_Q) : QKeySequence(),
                          [this, level] { SetZoom(level); }); // also re-checks a checked item
        a->setCheckable(true);
        a->setProperty("Tag", level);
        ZoomItems << a;
    }
    miViewGrid = item(view, "miViewGrid", QStringLiteral("Grid Lines"), QKeySequence(Qt::CTRL | Qt::Key_G),
                      [this] { OnViewGridClick(); });
    miViewGrid->setCheckable(true);
    miViewGrid->setChecked(true);

    QMenu *image = mnImage = NewMenu(this, "mnImage", QStringLiteral("&Image"), 802);
    QMenu *flip = image->addMenu(QStringLiteral("Flip"));
    flip->setObjectName(QStringLiteral("miImageFlip"));
    ImageItems << item(flip, "miFlipHorz", QStringLiteral("Horizontal"), QKeySequence(Qt::CTRL | Qt::Key_H),
                       [this] { OnImageTransform(0); });
    ImageItems << item(flip, "miFlipVert", QStringLiteral("Vertical"), QKeySequence(Qt::CTRL | Qt::Key_T),
                       [this] { OnImageTransform(1); });
    QMenu *rotate = image->addMenu(QStringLiteral("Rotate"));
    rotate->setObjectName(QStringLiteral("miImageRotate"));
    ImageItems << item(rotate, "miRotate90", QStringLiteral("90 degree"), QKeySequence(Qt::CTRL | Qt::Key_R),
                       [this] { OnImageTransform(2); });
    ImageItems << item(rotate, "miRotate180", QStringLiteral("180 degree"), {}, [this] { OnImageTransform(3); });
    ImageItems << item(rotate, "miRotate270", QStringLiteral("270 degree"), {}, [this] { OnImageTransform(4); });
    ImageItems << item(image, "miImageInvert", QStringLiteral("Invert"), QKeySequence(Qt::CTRL | Qt::Key_I),
                       [this] { OnImageTransform(5); });
    ImageItems << item(image, "miImageResize", QStringLiteral("Resize"), QKeySequence(Qt::CTRL | Qt::Key_E),
                       [this] { OnImageStretchClick(0); });
    ImageItems << item(image, "miImageStretch", QStringLiteral("Stretch && Distort"),
                       QKeySequence(Qt::CTRL | Qt::Key_K), [this] { OnImageStretchClick(1); });
    connect(image, &QMenu::aboutToShow, this, &TImageForm::OnImageMenuClick);
    enableAfterShowing(image, ImageItems);
}

QList<TDocumentMenu> TImageForm::DocumentMenus() const
{
    return {{1, mnEdit}, {2, mnView}, {3, mnImage}};
}

void TImageForm::ReadSettings()
{
    const RegistryKey key(QStringLiteral("\\Image"));
    // A stored size of zero or less is ignored; otherwise each side is clamped between the
    // window's minimum and 8192.
    const int w = key.ReadInteger(QStringLiteral("Width"), 0);
    const int h = key.ReadInteger(QStringLiteral("Height"), 0);
    if (w > 0 && h > 0)
        resize(std::clamp(w, 200, 8192), std::clamp(h, 100, 8192));
    const int zoom = key.ReadInteger(QStringLiteral("Zoom"), FZoomLevel);
    // Only the four zoom levels of the menu are accepted; any other value keeps the current one.
    if (zoom >= 3 && zoom <= 6)
        SetZoom(zoom);
    miViewGrid->setChecked(key.ReadBool(QStringLiteral("ViewGrids"), miViewGrid->isChecked()));
    // A new picture has the sign's size; each side alone keeps 32 when missing.
    const RegistryKey root;
    const int width = std::clamp(root.ReadInteger(QStringLiteral("SignWidth"), 32), 1, MaxSignWidth);
    const int height = std::clamp(root.ReadInteger(QStringLiteral("SignHeight"), 32), 1, MaxSignHeight);
    FDoc.EditWholeBitmap() = QImage(width, height, QImage::Format_RGB32);
}

void TImageForm::WriteSettings()
{
    RegistryKey key(QStringLiteral("\\Image"));
    // The size of a maximised or minimised window is not stored, so the last normal size survives;
    // with a parent frame, the frame's state is what counts.
    QWidget *frame = parentWidget() ? parentWidget() : this;
    const bool maximized = frame->isMaximized();
    if (!maximized && !frame->isMinimized()) {
        key.WriteInteger(QStringLiteral("Width"), width());
        key.WriteInteger(QStringLiteral("Height"), height());
    }
    key.WriteInteger(QStringLiteral("Zoom"), FZoomLevel);
    key.WriteBool(QStringLiteral("ViewGrids"), miViewGrid->isChecked());
    RegistryKey config(QStringLiteral("\\Config"));
    // The picture's current size is recorded under \Config alongside the window settings.
    config.WriteInteger(QStringLiteral("ImageWidth"), FDoc.Bitmap().width());
    config.WriteInteger(QStringLiteral("ImageHeight"), FDoc.Bitmap().height());
    MDIChildMaximized = maximized;
}

void TImageForm::SetMessageBoxHandler(TMessageBoxHandler handler)
{
    messageBoxHandler = std::move(handler);
}

QMessageBox::StandardButton TImageForm::MessageBox(const QString &caption, const QString &text,
                                                   QMessageBox::StandardButtons buttons)
{
    return RunMessageBox(this, FHosts.Documents, messageBoxHandler, caption, text, buttons);
}

void TImageForm::ShowError(const std::exception &e)
{
    MessageBox(LoadResString(SError), ExceptionMessage(e));
}

TImageToolState TImageForm::ToolState() const
{
    // Without the host's tool panel, every tool query gets a default TImageToolState.
    return FHosts.ImageTools ? FHosts.ImageTools->ImageTools() : TImageToolState();
}

void TImageForm::SetAnimationMode(bool on)
{
    FDoc.IsAnimation = on;
    setWindowIcon(style()->standardIcon(on ? QStyle::SP_MediaPlay : QStyle::SP_FileIcon));
}

// ---- View --------------------------------------------------------------------------

QWidget *TImageForm::PaintBox() const
{
    return pbImage;
}

bool TImageForm::GridLines() const
{
    return miViewGrid->isChecked();
}

void TImageForm::LayoutImage()
{
    // The paint box is the zoomed picture plus the 6-pixel margin on each side.
    const QSize box(ImageToScreen(FDoc.Bitmap().width(), FZoomLevel) + 12,
                    ImageToScreen(FDoc.Bitmap().height(), FZoomLevel) + 12);
    FCanvas->resize(ScrollBox->viewport()->size().expandedTo(box));
    // The scroll bars that the canvas needs may have taken room from what shows.
    const QSize client = ScrollBox->viewport()->size();
    FCanvas->resize(client.expandedTo(box));
    // The paint box is centred where the viewport is larger: a 400 x 300 viewport and a 268 x 268
    // box put it at (66, 16). On a side where the viewport is smaller it starts at 0 and scrolls.
    pbImage->setGeometry(client.width() > box.width() ? (client.width() - box.width()) / 2 : 0,
                         client.height() > box.height() ? (client.height() - box.height()) / 2 : 0, box.width(),
                         box.height());
    // The view returns to the top left after each layout.
    ScrollBox->horizontalScrollBar()->setValue(0);
    ScrollBox->verticalScrollBar()->setValue(0);
    pbImage->update();
    if (FHosts.ImageTools)
        FHosts.ImageTools->ShowImageSize(FDoc.Bitmap().width(), FDoc.Bitmap().height());
}

bool TImageForm::eventFilter(QObject *watched, QEvent *event)
{
    // The picture is placed in what the scroll box shows, which takes its
    // size after the window does (a window maximised among restored ones
    // gets it only then): laid out when that size is known, however the
    // window was opened.
    if (watched == ScrollBox->viewport() && event->type() == QEvent::Resize && !FDoc.Bitmap().isNull())
        LayoutImage();
    return QWidget::eventFilter(watched, event);
}

void TImageForm::SetZoom(int level)
{
    // Out-of-range levels are clamped to 3..6.
    level = std::clamp(level, 3, 6);
    if (FHosts.ImageTools)
        FHosts.ImageTools->ShowImageZoom(level);
    // Every item is checked again each time, which also restores the check that clicking an
    // already checked item removes.
    for (QAction *a : ZoomItems)
        a->setChecked(a->property("Tag").toInt() == level);
    if (level != FZoomLevel) {
        FPrevZoomLevel = FZoomLevel;
        FZoomLevel = level;
    }
    FTools.ZoomLevel = FZoomLevel;
    // Tool 1 is the eraser, whose cursor size on screen depends on the zoom, so the tool is told
    // its parameter changed.
    if (ToolState().Tool == 1)
        ToolChanged(1, tcParameterChanged);
    // Grid lines show only at level 5 and above, so the item is disabled below that; its checked
    // state is kept.
    miViewGrid->setEnabled(FZoomLevel >= 5);
    LayoutImage();
}

void TImageForm::ZoomIn()
{
    // ZoomItems runs from the lowest level to the highest, so its ends are the limits.
    if (FZoomLevel != ZoomItems.last()->property("Tag").toInt())
        SetZoom(FZoomLevel + 1);
}

void TImageForm::ZoomOut()
{
    if (FZoomLevel != ZoomItems.first()->property("Tag").toInt())
        SetZoom(FZoomLevel - 1);
}

void TImageForm::OnViewGridClick()
{
    // The checkable item has already toggled when this runs; the new state goes to the host and
    // the picture is repainted.
    if (FHosts.Documents)
        FHosts.Documents->PostGridLines(1, miViewGrid->isChecked() ? 1 : 0);
    pbImage->update();
}

void TImageForm::CMGridLines(int wParam, int lParam)
{
    // Only kind 1 concerns image windows; any other kind is ignored.
    if (wParam != 1)
        return;
    miViewGrid->setChecked(lParam != 0);
    pbImage->update();
}

void TImageForm::OnImagePaint(QPainter &painter, const QRect &clip)
{
    // Painting is limited to the part of the exposed area inside the paint box, and the buffer
    // covers just that rectangle.
    const QRect r = clip.intersected(pbImage->rect());
    if (r.isEmpty())
        return;
    QImage buffer(r.size(), QImage::Format_RGB32);
    PaintImageView(buffer, r, pbImage->size(), FDoc.Bitmap(), FZoomLevel, miViewGrid->isChecked());
    const TRect &s = FTools.Selection;
    // The selection's edges in screen coordinates; an empty selection gives x1 >= x2 or y1 >= y2,
    // and then no ants are drawn.
    const int x1 = ImageToScreen(s.Left, FZoomLevel) + Margin;
    const int y1 = ImageToScreen(s.Top, FZoomLevel) + Margin;
    const int x2 = ImageToScreen(s.Right, FZoomLevel) + Margin;
    const int y2 = ImageToScreen(s.Bottom, FZoomLevel) + Margin;
    if (x1 < x2 && y1 < y2) {
        // The dashes alternate the palette's highlighted-text and highlight colours.
        const QRgb pen = palette().color(QPalette::HighlightedText).rgb();
        const QRgb brush = palette().color(QPalette::Highlight).rgb();
        // Top runs left to right from the top-left corner and right runs downward from the
        // top-right, while bottom and left run backward, so the four edges chase round.
        AntsEdge(buffer, r, QPoint(x1, y1), x2 - x1, true, true, FAntsPhase, pen, brush);
        AntsEdge(buffer, r, QPoint(x2, y1), y2 - y1, false, true, FAntsPhase, pen, brush);
        AntsEdge(buffer, r, QPoint(x1, y2), x2 - x1, true, false, FAntsPhase, pen, brush);
        AntsEdge(buffer, r, QPoint(x1, y1), y2 - y1, false, false, FAntsPhase, pen, brush);
    }
    painter.drawImage(r.topLeft(), buffer);
}

void TImageForm::UpdateAntsTimer()
{
    // A floating selection shows without running ants; the timer runs only for a fixed, non-empty
    // selection.
    if (!FTools.SelectionEmpty() && !FTools.Floating)
        Timer1->start();
    else
        Timer1->stop();
    pbImage->update();
}

void TImageForm::OnAntsTimer()
{
    // Phase runs 0..7, one full cycle of two 4-pixel dashes.
    FAntsPhase = (FAntsPhase + 1) % 8;
    pbImage->update();
}

int TImageForm::HitTest(int x, int y, TPoint &p) const
{
    // p is always set to the image pixel under the point, even when the point lies outside the
    // picture, and callers pass it on either way.
    p = TPoint{ScreenToImage(x - Margin, FZoomLevel), ScreenToImage(y - Margin, FZoomLevel)};
    const int w = pbImage->width();
    const int h = pbImage->height();
    // Code 9 covers everything strictly inside the outline, which is the picture itself: a box 268
    // wide takes x from 6 to 261.
    if (x > 5 && x < w - 6 && y > 5 && y < h - 6)
        return 9;
    // On the frame, the corners and the edge midpoints (within 3 pixels of centre) give 1
    // top-left, 2 top, 3 top-right, 4 left, 5 right, 6 bottom-left, 7 bottom and 8 bottom-right;
    // the rest of the frame gives 0.
    const bool top = y <= 5;
    const bool bottom = y >= h - 6;
    const bool middleY = std::abs(y - h / 2) <= 3;
    if (x <= 5)
        return top ? 1 : middleY ? 4 : bottom ? 6 : 0;
    if (std::abs(x - w / 2) <= 3)
        return top ? 2 : bottom ? 7 : 0;
    if (x >= w - 6)
        return top ? 3 : middleY ? 5 : bottom ? 8 : 0;
    return 0;
}

// ---- Mouse -------------------------------------------------------------------------

void TImageForm::ShowStatus(const QString &text)
{
    if (FHosts.ImageTools)
        FHosts.ImageTools->ShowDrawStatus(text);
}

void TImageForm::OnImageMouseDown(int button, int shift, QPoint pos)
{
    FPointer = pos;
    FShiftState = shift;
    // Any press while a canvas resize is being dragged cancels it.
    if (FGhost) {
        EndCanvasResize(false);
        return;
    }
    // The tools may take the press to end a stroke in progress, and then it goes no further.
    if (FTools.PressEndsStroke(button))
        return;
    TPoint p;
    const int code = HitTest(pos.x(), pos.y(), p);
    if (code == 0)
        return;
    // A handle starts a canvas resize; only presses on the picture itself reach the tools.
    if (code < 9) {
        BeginCanvasResize(code, pos);
        return;
    }
    // The ants stop while the tools work; SelectionChanged restarts them through UpdateAntsTimer.
    Timer1->stop();
    FTools.PressOnImage(p, button, shift);
}

void TImageForm::OnImageMouseMove(int shift, QPoint pos)
{
    FPointer = pos;
    FShiftState = shift;
    if (FGhost) {
        MoveCanvasResize(pos);
        return;
    }
    TPoint p;
    const int code = HitTest(pos.x(), pos.y(), p);
    // The status shows image coordinates over the picture and "-1, -1" anywhere else.
    ShowStatus(code == 9 ? QStringLiteral("%1, %2").arg(p.X).arg(p.Y) : QStringLiteral("-1, -1"));
    // The tools get every move, whether it is inside the picture or not.
    FTools.Move(p, shift);
    UpdateCursor(code);
}

void TImageForm::OnImageMouseUp(int button, int shift, QPoint pos)
{
    (void)button;
    FPointer = pos;
    FShiftState = shift;
    if (FGhost) {
        EndCanvasResize(true);
        return;
    }
    FTools.Release();
}

void TImageForm::UpdateCursor(int code)
{
    // In polygon mode the cursor shows whether a click would close the shape on its starting
    // point.
    if (FTools.PolygonMode) {
        pbImage->setCursor(ToolCursor(FTools.NearStart() ? 5 : 4));
        return;
    }
    // While the tools are busy, the cursor set for their operation stays as it is.
    if (FTools.IsBusy())
        return;
    const int tool = ToolState().Tool;
    QCursor cursor(Qt::ArrowCursor);
    switch (code) {
    // Opposite handles share a cursor because they resize along the same diagonal or axis.
    case 1: case 8: cursor = QCursor(Qt::SizeFDiagCursor); break;
    case 2: case 7: cursor = QCursor(Qt::SizeVerCursor); break;
    case 3: case 6: cursor = QCursor(Qt::SizeBDiagCursor); break;
    case 4: case 5: cursor = QCursor(Qt::SizeHorCursor); break;
    case 9: {
        TPoint p;
        // The image point is taken again from FPointer, because code carries only the zone.
        HitTest(FPointer.x(), FPointer.y(), p);
        const TRect &s = FTools.Selection;
        const bool overSelection = p.X >= s.Left && p.X < s.Right && p.Y >= s.Top && p.Y < s.Bottom;
        // Tool 0 over the selection shows a move cursor; tools 1, 2 and 3 show the eraser square,
        // the fill and the pencil; any other tool shows the aim cross.
        if (tool == 0 && overSelection)
            cursor = QCursor(Qt::SizeAllCursor);
        else if (tool == 1)
            cursor = FEraserCursor;
        else if (tool == 2)
            cursor = ToolCursor(1);
        else if (tool == 3)
            cursor = ToolCursor(2);
        else
            cursor = ToolCursor(4);
        break;
    }
    default: break;
    }
    pbImage->setCursor(cursor);
}

void TImageForm::RefreshEraserCursor(int tool)
{
    if (tool == 1) {
        // The square is 2 * EraserSize + 4 image pixels converted to screen size at the current
        // zoom.
        FEraserCursor = CreateSquareCursor(ImageToScreen(2 * ToolState().EraserSize + 4, FZoomLevel));
        TPoint p;
        // Applied at once at the pointer's last position, without waiting for a move.
        UpdateCursor(HitTest(FPointer.x(), FPointer.y(), p));
    }
}

void TImageForm::ToolChanged(int tool, int reason)
{
    FTools.ToolChanged(tool, reason);
    // Only a change of tool or of a tool's parameter can change the eraser's size on screen.
    if (reason == tcOtherTool || reason == tcParameterChanged)
        RefreshEraserCursor(tool);
}

// ---- Canvas resize -----------------------------------------------------------------

void TImageForm::BeginCanvasResize(int code, QPoint pos)
{
    // Any selection is ended and cleared before the picture's size can change.
    FTools.EndSelection(false);
    FTools.SetSelection({});
    FResizeHandle = code;
    FResizeStart = pos;
    FGhost = new TDragFrame(FCanvas);
    FGhost->setObjectName(QStringLiteral("ResizeGhost"));
    FGhost->SetColor(clWhite);
    // The ghost starts on the outline, one pixel outside the picture on each side, so its width
    // and height are the picture's screen size plus 2.
    FGhost->setGeometry(pbImage->x() + 5, pbImage->y() + 5, pbImage->width() - 10, pbImage->height() - 10);
    FGhost->show();
    FGhost->raise();
}

void TImageForm::MoveCanvasResize(QPoint pos)
{
    QRect g = FGhost->geometry();
    const int bl = pbImage->x();
    const int bt = pbImage->y();
    const int bw = pbImage->width();
    const int bh = pbImage->height();
    const int w = FDoc.Bitmap().width();
    const int h = FDoc.Bitmap().height();
    const int handle = FResizeHandle;
    if (handle == 1 || handle == 4 || handle == 6) {
        // Deltas are whole image pixels counted from the press, turned back into screen pixels so
        // the ghost snaps to the pixel grid; a left-side handle grows the width as the left edge
        // moves out.
        const int d = ScreenToImage(FResizeStart.x() - pos.x(), FZoomLevel);
        // A step that would leave a side below 1 or above MaxCanvasSide image pixels keeps that
        // side where the previous move set it.
        if (w + d >= 1 && w + d <= MaxCanvasSide) {
            // setLeft moves the left edge and changes the width, so the setWidth that follows
            // restores the intended width from the new left.
            g.setLeft(bl + 5 - ImageToScreen(d, FZoomLevel));
            g.setWidth(ImageToScreen(d, FZoomLevel) + bw - 10);
        }
    }
    if (handle == 3 || handle == 5 || handle == 8) {
        const int d = ScreenToImage(pos.x() - FResizeStart.x(), FZoomLevel);
        if (w + d >= 1 && w + d <= MaxCanvasSide)
            g.setWidth(ImageToScreen(d, FZoomLevel) + bw - 10);
    }
    if (handle == 1 || handle == 2 || handle == 3) {
        const int d = ScreenToImage(FResizeStart.y() - pos.y(), FZoomLevel);
        if (h + d >= 1 && h + d <= MaxCanvasSide) {
            g.setTop(bt + 5 - ImageToScreen(d, FZoomLevel));
            g.setHeight(ImageToScreen(d, FZoomLevel) + bh - 10);
        }
    }
    if (handle == 6 || handle == 7 || handle == 8) {
        const int d = ScreenToImage(pos.y() - FResizeStart.y(), FZoomLevel);
        if (h + d >= 1 && h + d <= MaxCanvasSide)
            g.setHeight(ImageToScreen(d, FZoomLevel) + bh - 10);
    }
    FGhost->setGeometry(g);
    // The status shows the size the picture would get: the ghost less its 2 outline pixels.
    ShowStatus(QStringLiteral("%1 x %2")
                   .arg(ScreenToImage(g.width() - 2, FZoomLevel))
                   .arg(ScreenToImage(g.height() - 2, FZoomLevel)));
}

void TImageForm::EndCanvasResize(bool apply)
{
    const QRect g = FGhost->geometry();
    // Deleting through the QPointer nulls FGhost, which is how the mouse and key handlers know no
    // resize is in progress.
    delete FGhost.data();
    ShowStatus(QString());
    FResizeHandle = 0;
    if (apply) {
        // dx and dy are the image pixels added on the left and on the top, negative when taken
        // away; the width and height are the ghost's, less the outline.
        const int dx = ScreenToImage(pbImage->x() + 5 - g.left(), FZoomLevel);
        const int dy = ScreenToImage(pbImage->y() + 5 - g.top(), FZoomLevel);
        FTools.ResizeCanvas(dx, dy, ScreenToImage(g.width() - 2, FZoomLevel),
                            ScreenToImage(g.height() - 2, FZoomLevel));
    }
    pbImage->update();
}

void TImageForm::ShowTextFrame(const TRect &rect)
{
    // Any earlier text frame is replaced; deleting a null pointer does nothing.
    delete FTextFrame.data();
    auto *frame = new TResizeFrame(FCanvas);
    frame->setObjectName(QStringLiteral("TextFrame"));
    frame->SetDragPointSize(3);
    frame->SetDragPointColor(0xFFFFFF);
    frame->SetFrameColor(0xFFFF00);
    const int unit = ImageToScreen(1, FZoomLevel);
    // The 3-pixel drag points sit in the 3 pixels just outside the text rectangle, so the frame
    // reaches 7 pixels beyond the rectangle's zoomed size.
    frame->setGeometry(ImageToScreen(rect.Left, FZoomLevel) + pbImage->x() + 3,
                       ImageToScreen(rect.Top, FZoomLevel) + pbImage->y() + 3,
                       ImageToScreen(RectWidth(rect), FZoomLevel) + 7, ImageToScreen(RectHeight(rect), FZoomLevel) + 7);
    // Moves go in whole image pixels and the frame stays on the image.
    frame->OnDragingBorder = [this, frame, unit](int flags, int &dx, int &dy) {
        // Integer division drops a partial image pixel in either direction: with a unit of 8, a dx
        // of 13 becomes 8 and -13 becomes -8.
        dx = dx / unit * unit;
        dy = dy / unit * unit;
        const QRect g = frame->geometry();
        const QRect box = pbImage->geometry();
        const int minSize = unit + 7;
        // The next four bounds keep each moving edge on the picture. g is still the frame's
        // geometry at the press, since a non-tracking TResizeFrame moves only its ghost.
        if (flags & (hfLeft | hfInside))
            dx = std::max(dx, box.left() + 3 - g.left());
        if (flags & (hfTop | hfInside))
            dy = std::max(dy, box.top() + 3 - g.top());
        if (flags & (hfRight | hfInside))
            dx = std::min(dx, box.right() + 1 - 2 - (g.right() + 1));
        if (flags & (hfBottom | hfInside))
            dy = std::min(dy, box.bottom() + 1 - 2 - (g.bottom() + 1));
        // A resized side may not shrink the frame below minSize, which is one image pixel plus 7
        // pixels of border.
        if (flags & hfLeft)
            dx = std::min(dx, g.width() - minSize);
        if (flags & hfTop)
            dy = std::min(dy, g.height() - minSize);
        if (flags & hfRight)
            dx = std::max(dx, minSize - g.width());
        if (flags & hfBottom)
            dy = std::max(dy, minSize - g.height());
    };
    frame->show();
    FTextFrame = frame;
}

// ---- Keyboard ------------------------------------------------------------------------

void TImageForm::ReplayMouseMove()
{
    // Replays the last pointer position with the current modifiers, so the tools and the cursor
    // react to a key as they would to a move.
    OnImageMouseMove(FShiftState, FPointer);
}

void TImageForm::FormKeyDown(QKeyEvent *event)
{
    FShiftState = ShiftOf(event->modifiers());
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        FTools.KeyEnter();
        break;
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
        ReplayMouseMove();
        break;
    case Qt::Key_Escape:
        // Escape cancels a canvas resize before the tools see the key.
        if (FGhost)
            EndCanvasResize(false);
        FTools.KeyEscape();
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down: {
        // Arrow keys step the pointer by one image pixel's width on screen.
        const int step = ImageToScreen(1, FZoomLevel);
        const int key = event->key();
        FPointer += QPoint(key == Qt::Key_Left ? -step : key == Qt::Key_Right ? step : 0,
                           key == Qt::Key_Up ? -step : key == Qt::Key_Down ? step : 0);
        // The real pointer follows where the system lets it; the window
        // goes on from its own idea of where it is.
        QCursor::setPos(pbImage->mapToGlobal(FPointer));
        ReplayMouseMove();
        break;
    }
    case Qt::Key_D:
        if (ctrl)
            FTools.KeyDrop();
        break;
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        if (ctrl)
            ZoomIn();
        break;
    case Qt::Key_Minus:
        if (ctrl)
            ZoomOut();
        break;
    default:
        break;
    }
    // Every key is accepted here, so none goes on to the parent.
    event->accept();
}

bool TImageForm::TakesShortcutKey(const QKeyEvent &event) const
{
    // Ctrl+D is also Send: it drops or clears a selection while there is one
    // to drop, and starts a Send otherwise.
    const bool ctrlD = event.key() == Qt::Key_D &&
                       (event.modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
    return ctrlD && (!FTools.SelectionEmpty() || FTools.Floating || FTools.Drawing);
}

void TImageForm::FormKeyUp(QKeyEvent *event)
{
    FShiftState = ShiftOf(event->modifiers());
    if (event->key() == Qt::Key_Shift || event->key() == Qt::Key_Control || event->key() == Qt::Key_Alt)
        ReplayMouseMove();
    event->accept();
}

void TImageForm::keyPressEvent(QKeyEvent *event)
{
    FormKeyDown(event);
}

void TImageForm::keyReleaseEvent(QKeyEvent *event)
{
    FormKeyUp(event);
}

// ---- Menus -------------------------------------------------------------------------

void TImageForm::OnEditMenuClick()
{
    const bool busy = FTools.IsBusy();
    const bool selection = !FTools.SelectionEmpty();
    // Undo and Redo ask the journal, which is told whether a floating selection or a stroke is
    // pending.
    miEditUndo->setEnabled(FJournal->CanUndo(FTools.Floating));
    miEditRedo->setEnabled(FJournal->CanRedo(FTools.Drawing));
    miEditFill->setEnabled(!busy);
    miEditClear->setEnabled(!busy);
    miEditCut->setEnabled(!busy && selection);
    miEditCopy->setEnabled(!busy && selection);
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    // Paste needs an image on the clipboard.
    miEditPaste->setEnabled(mime && mime->hasImage());
    // The colour items need sign colour type 4 or above.
    miForeColor->setEnabled(SignColorType >= 4);
    miBackColor->setEnabled(SignColorType >= 4);
}

void TImageForm::OnImageMenuClick()
{
    for (QAction *a : ImageItems)
        a->setEnabled(!FTools.IsBusy());
}

void TImageForm::OnImageTransform(int tag)
{
    if (FTools.IsBusy())
        return;
    FTools.Transform(tag);
}

void TImageForm::GetImageForDialog(int which, QImage &bitmap)
{
    // which 0 asks for the whole picture; otherwise the floating selection is given, else the
    // selected area, else an empty image when nothing is selected.
    if (which == 0)
        bitmap = FDoc.Bitmap().copy();
    else if (FTools.Floating)
        bitmap = FTools.FloatBitmap.copy();
    else if (FTools.SelectionEmpty())
        bitmap = QImage(0, 0, QImage::Format_RGB32);
    else
        bitmap = FDoc.Bitmap().copy(FTools.Selection.Left, FTools.Selection.Top, RectWidth(FTools.Selection),
                                  RectHeight(FTools.Selection));
}

void TImageForm::OnImageStretchClick(int tag)
{
    if (FTools.IsBusy())
        return;
    TImagePropDlg dialog(this);
    dialog.SetColor(ToolState().CanvasColor);
    dialog.HasSelection = !FTools.SelectionEmpty();
    dialog.OnGetImage = [this](int which, QImage &bitmap) { GetImageForDialog(which, bitmap); };
    // OnRunPropDialog, when set, runs the dialog in place of Execute; a false result changes
    // nothing.
    if (!(OnRunPropDialog ? OnRunPropDialog(dialog, tag) : dialog.Execute(tag)))
        return;
    // With target 0, the pending stroke is dropped before the result is placed.
    if (dialog.Target() == 0)
        FTools.DropStroke();
    const QImage result = dialog.Apply();
    if (result.isNull())
        return;
    // The result goes back as RGB32 and is placed at the selection's top left with its own size: a
    // 10 x 6 result over a selection at (4, 2) gives (4, 2)-(14, 8).
    FTools.GetWorkBitmap() = result.convertToFormat(QImage::Format_RGB32);
    const TRect &s = FTools.Selection;
    FTools.PlaceResult(TRect{s.Left, s.Top, s.Left + result.width(), s.Top + result.height()}, true);
}

void TImageForm::OnEditClearClick(int tag)
{
    if (FTools.IsBusy())
        return;
    FTools.FillOrClear(tag);
}

void TImageForm::miEditCopyClick()
{
    // Unlike Cut and the other edits, Copy is allowed while a selection is being moved.
    if (FTools.IsBusy() && !FTools.MovingSelection)
        return;
    const QImage copied = FTools.Copy();
    if (copied.isNull())
        return;
    QGuiApplication::clipboard()->setImage(copied);
    // The wait cursor shows for 50 ms as a sign that the copy was taken.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QTimer::singleShot(50, this, [] { QApplication::restoreOverrideCursor(); });
}

void TImageForm::miEditCutClick()
{
    if (FTools.IsBusy())
        return;
    const QImage cut = FTools.Cut();
    if (!cut.isNull())
        QGuiApplication::clipboard()->setImage(cut);
}

void TImageForm::miEditPasteClick()
{
    const QImage picture = QGuiApplication::clipboard()->image();
    if (!picture.isNull())
        FTools.Paste(picture);
}

void TImageForm::OnSelectAllClick()
{
    FTools.SelectAll();
}

void TImageForm::miEditUndoClick()
{
    // A floating selection, even one being dragged, is dropped and recorded
    // first, so that Undo takes it back; any other stroke in progress is
    // cancelled, so that it cannot draw over what undo brings.
    FTools.Settle();
    FTools.SetSelection({});
    FJournal->Undo();
    LayoutImage();
}

void TImageForm::miEditRedoClick()
{
    // Redo is refused while a stroke is in progress.
    if (FTools.Drawing)
        return;
    // The selection is cleared so it cannot refer to an area of a picture that the redo replaces.
    FTools.SetSelection({});
    FJournal->Redo();
    LayoutImage();
}

// ---- Documents -----------------------------------------------------------------------

void TImageForm::SetFileName(const QString &fileName)
{
    // A name that SameFileName takes as the same changes nothing.
    if (SameFileName(fileName, FFileName))
        return;
    FFileName = fileName;
    // NamedGif follows the file name's extension.
    FDoc.NamedGif = IsGifFileName(fileName);
    setWindowTitle(fileName);
}

int TImageForm::CMDocModified()
{
    // A fill, paste or transform of a selection floats until it is dropped;
    // it is already a change the user made.
    return FDoc.Modified || FTools.Floating ? 1 : 0;
}


void TImageForm::SaveToFile(const QString &name)
{
    // What leaves the window (a saved file, a file for the sign, a closed
    // window's last save) is what the user sees as drawn.
    FTools.Settle();
    TAnimation held;
    FDoc.SaveToFile(name, &held);
    // The window shows what the file holds, in a step that Undo takes back.
    FJournal->PushWhole(held);
}

int TImageForm::CMDocSave()
{
    // Returns what the saver returns; closeEvent treats 0 as a failed or cancelled save.
    return FSaver.Save(FFileName);
}

int TImageForm::CMDocSaveAs()
{
    return FSaver.SaveAs();
}

QString TImageForm::PickSaveName()
{
    QString filter;
    int index = 1;
    // An animation can only be saved as GIF; a still picture offers four formats, with index 3,
    // PNG, preselected.
    if (FDoc.IsAnimation) {
        filter = LoadResString(SGifAnimation) + QStringLiteral(" (*.gif)");
    } else {
        filter = LoadResString(SBitmapFiles) + QStringLiteral(" (*.bmp);;") + LoadResString(SGifImages)
                 + QStringLiteral(" (*.gif);;") + LoadResString(SPngImages) + QStringLiteral(" (*.png);;")
                 + LoadResString(SJPEGImages) + QStringLiteral(" (*.jpg)");
        index = 3;
    }
    // Without OnPickSaveName no name is picked, and an empty string is returned.
    return OnPickSaveName ? OnPickSaveName(filter, index, FFileName) : QString();
}

int TImageForm::CMDocLoad()
{
    // The document reads everything before it changes: a file that fails
    // leaves the window as it was.
    try {
        FDoc.LoadFromFile(FFileName);
    } catch (const std::exception &e) {
        ShowError(e);
        // 0 tells the host the load failed; 1 tells it the load succeeded.
        return 0;
    }
    // The loaded picture becomes a fresh journal step with no selection.
    FTools.SetSelection({});
    SetAnimationMode(FDoc.IsAnimation);
    FJournal->PushUndo(TImageUndo::ukSelect);
    if (FHosts.Documents)
        FHosts.Documents->AddRecentFile(FFileName);
    LayoutImage();
    return 1;
}

void TImageForm::CMColorTypeChanged()
{
    // Every frame follows the new colours, not only the one shown, in one
    // step that Undo takes back; what is pending ends first, as before a save.
    FTools.Settle();
    FDoc.UpdateCurrentFrame();
    // The conversion works on a copy of all frames, which PushWhole makes the current state.
    TAnimation converted = FDoc.Animation;
    converted.ChangeColorType(SignColorType);
    try {
        // A failing push is reported in a message box, and the picture is repainted either way.
        FJournal->PushWhole(converted);
    } catch (const std::exception &e) {
        ShowError(e);
    }
    pbImage->update();
}

void TImageForm::UpdateAnimPanel()
{
    FDoc.UpdateAnimPanel();
}

void TImageForm::PerformAnimCommand(const TAnimCommand &command)
{
    // The command works on the document and the journal; an error ends in a message box, and the
    // picture is laid out either way.
    try {
        ::PerformAnimCommand(FDoc, *FJournal, command);
    } catch (const std::exception &e) {
        ShowError(e);
    }
    LayoutImage();
}

bool TImageForm::event(QEvent *event)
{
    // Activation loads the tool panel's colours and deactivation stores them, so each window's
    // colours pass through the \Image settings.
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    else if (event->type() == QEvent::WindowDeactivate)
        FormDeactivate();
    return QWidget::event(event);
}

void TImageForm::FormActivate()
{
    if (FHosts.ImageTools) {
        const TImageToolState s = FHosts.ImageTools->ImageTools();
        const RegistryKey key(QStringLiteral("\\Image"));
        // Stored colours override the panel's current ones, which serve as defaults when nothing
        // is stored.
        FHosts.ImageTools->ShowImageColors(key.ReadInteger(QStringLiteral("CustomForeColor"), s.CustomFore),
                                           key.ReadInteger(QStringLiteral("CustomBackColor"), s.CustomBack),
                                           key.ReadInteger(QStringLiteral("SelectedColor"), s.ColorIndex));
        FHosts.ImageTools->ShowImageZoom(FZoomLevel);
    }
    if (FHosts.Documents)
        FHosts.Documents->UpdateDocumentTools();
    UpdateAnimPanel();
    LayoutImage();
}

void TImageForm::FormDeactivate()
{
    if (!FHosts.ImageTools)
        return;
    const TImageToolState s = FHosts.ImageTools->ImageTools();
    RegistryKey key(QStringLiteral("\\Image"));
    key.WriteInteger(QStringLiteral("CustomForeColor"), s.CustomFore);
    key.WriteInteger(QStringLiteral("CustomBackColor"), s.CustomBack);
    key.WriteInteger(QStringLiteral("SelectedColor"), s.ColorIndex);
}

void TImageForm::closeEvent(QCloseEvent *event)
{
    // Pending work is settled first, so that the Modified check and any save cover it.
    FTools.Settle();
    if (FDoc.Modified) {
        const QMessageBox::StandardButton answer =
            MessageBox(LoadResString(SCloseFile), FormatCatalogue(LoadResString(SSaveChangesToFmt), {FFileName}),
                       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // A save that fails or is cancelled keeps the window open.
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Yes && CMDocSave() == 0)) {
            event->ignore();
            return;
        }
    }
    event->accept();
}

// ---- Sending -------------------------------------------------------------------------

QString TImageForm::SendExtension() const
{
    // The extension is the file's own, lower-cased, with .bmp turned into .png when
    // ConvertBmpToPng is set.
    QString ext = QLatin1Char('.') + QFileInfo(FFileName).suffix().toLower();
    if (ext == QLatin1String(".bmp") && ConvertBmpToPng)
        ext = QStringLiteral(".png");
    return ext;
}

TSendPlan TImageForm::PlanSend(bool full)
{
    TSendPlan plan;
    // Unless a full send is asked for, a picture already sent plans nothing; otherwise the plan is
    // one file named 0000 plus the extension, and a script.
    if (full || !FDoc.Sent) {
        plan.Files << QStringLiteral("0000") + SendExtension();
        plan.Script = true;
        plan.SomethingSent = true;
    }
    return plan;
}

TSendFile TImageForm::MakeSendFile(int index)
{
    (void)index;
    FTools.Settle();
    const QString ext = SendExtension();
    TAnimation held;
    // held receives the frames as encoded, and PushWhole then shows them.
    const QByteArray data = FDoc.EncodeImage(ext, &held);
    // The window shows what the sign gets, in a step that Undo takes back.
    FJournal->PushWhole(held);
    return {QStringLiteral("0000") + ext, data, QDateTime::currentDateTime()};
}

QByteArray TImageForm::WriteAutorunRdf()
{
    TStreamWriter out;
    // The task area is the picture the sign gets: an animation's GIF screen
    // holds the largest width and height of its frames, whichever is shown.
    FTools.Settle();
    FDoc.UpdateCurrentFrame();
    const TAnimation &frames = FDoc.Animation;
    const QSize size = FDoc.IsAnimation ? QSize(frames.MaxWidth(), frames.MaxHeight()) : FDoc.Bitmap().size();
    WriteImageAutorunRdf(out, QStringLiteral("0000") + SendExtension(), size.width(), size.height(),
                         FDoc.IsAnimation);
    return out.Data();
}

void TImageForm::MarkSent(const TSendPlan &plan)
{
    (void)plan;
    // Only the flag is set; the next partial PlanSend then skips this picture.
    FDoc.Sent = true;
}

void RegisterImageForm()
{
    // Each new image or animation document of the host gets its own window.
    RegisterDocumentKind(TDocumentKind::Image, [](const TDocumentHosts &hosts, bool animation) -> QWidget * {
        return new TImageForm(hosts, animation);
    });
}
