/*
 * The editor's scroll-area widget draws a TKQEdit's pages through FPainter, keeps the scroll bars,
 * the blink timer and the caret in step with FView, and turns keys, mouse, wheel and input-method
 * text into edit-history records and caret commands. Edits funnel through Edited: text layout,
 * then the view layout and bars, then the caret. The located caret is cached in FCaret with the
 * basis it was computed from, so Caret() locates again only when that basis differs or LaidOut,
 * Changed or a focus-in dropped it. UpdateChanged joins stale page areas with the old and new
 * caret rectangles into one repaint request.
 */
#include "textedit/widgets/kqeditview.h"

#include "textedit/editcmds.h"
#include "textedit/pageprops.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>

// Zero means no keypad code is being typed; every path that ends or drops a code sets it back to
// zero.
int32_t TKQEditView::AltCode = 0;

TKQEditView::TKQEditView(TKQEdit &edit, QWidget *parent)
    : QAbstractScrollArea(parent), FEdit(edit), FPainter(edit, FView)
{
    setObjectName(QStringLiteral("KQEditView"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // Both bars start hidden; UpdateViewLayout turns each on from the bits of FView.ScrollBarKind.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setMouseTracking(true);
    // Qt does not erase the viewport before paintEvent, so each paint must cover the region it is
    // given.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    // One timeout either shows or hides the caret, so a 1000 ms platform flash time gives 500 ms
    // per toggle; a flash time of zero or less falls back to 500 ms.
    FBlink.setInterval(flash > 0 ? flash / 2 : 500);
    connect(&FBlink, &QTimer::timeout, this, [this] {
        FView.CaretVisible = !FView.CaretVisible;
        // Nothing else changed: only the caret's place is painted again.
        viewport()->update(FCaretShown);
        viewport()->update(CaretRect(Caret(), FView));
    });
    // After the painter has sorted its pages (it connected first).
    connect(&FEdit, &TKQEdit::OnContentChange, this, &TKQEditView::LaidOut);
    // Field refreshes that changed the layout arrive here instead of through OnContentChange.
    connect(&FEdit, &TKQEdit::Invalidated, this, &TKQEditView::FieldsMoved);
}

void TKQEditView::LaidOut()
{
    // The caret basis holds no text positions of the layout, so it is dropped explicitly;
    // otherwise an equal basis would keep a caret located in the old layout.
    FCaretBasis.reset();
    UpdateChanged();
}

void TKQEditView::FieldsMoved()
{
    // Whichever timer's second it was, the fields' new texts may have moved
    // lines and pages: the view's size, the bars and the page count follow.
    LaidOut();
    // Must follow LaidOut so the new view layout and the status use a caret located in the new
    // layout.
    UpdateViewLayout();
    emit OnStatusChange(CaretStatus(FEdit, Caret()));
}

// ---- Geometry --------------------------------------------------------------

TKQViewport TKQEditView::Viewport() const
{
    TKQViewport vp;
    vp.ClientWidth = viewport()->width();
    vp.ClientHeight = viewport()->height();
    // The bars' hinted sizes are passed even while a bar is hidden, so the layout can reserve room
    // for a bar it decides to show.
    vp.VScrollWidth = verticalScrollBar()->sizeHint().width();
    vp.HScrollHeight = horizontalScrollBar()->sizeHint().height();
    vp.Showing = isVisible();
    return vp;
}

void TKQEditView::UpdateViewLayout()
{
    // Showing or hiding a bar changes the client size: lay out again (a bar
    // that comes and goes settles within two rounds).
    for (int round = 0; round < 3; ++round) {
        // Each round lays out with the client size of the bars set in the round before; after the
        // third round the bars stay as last set.
        if (::UpdateViewLayout(FEdit, FView, Viewport()) != TViewLayoutResult::BarsChanged)
            break;
        // Bit 0 selects the horizontal bar and bit 1 the vertical one: ScrollBarKind 3 shows both,
        // 2 only the vertical.
        setHorizontalScrollBarPolicy((FView.ScrollBarKind & 1) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy((FView.ScrollBarKind & 2) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    }
    SyncBars();
}

void TKQEditView::SyncBars()
{
    FSyncing = true;
    const TKQViewport vp = Viewport();
    QScrollBar *h = horizontalScrollBar(), *v = verticalScrollBar();
    // A view 1200 wide in a client 800 wide scrolls over 0..400; a view narrower than the client
    // gets the range 0..0.
    h->setRange(0, std::max(0, FView.ViewRect.Width() - vp.ClientWidth));
    h->setPageStep(std::max(1, vp.ClientWidth));
    h->setSingleStep(std::max(1, FView.ScaleToZoom(8)));
    // Value changes made here reach scrollContentsBy, which returns at once while FSyncing is set,
    // so FView stays the source of the scroll position during a sync.
    h->setValue(FView.ScrollX);
    v->setRange(0, std::max(0, FView.ViewRect.Height() - vp.ClientHeight));
    v->setPageStep(std::max(1, vp.ClientHeight));
    v->setSingleStep(std::max(1, FView.ScaleToZoom(8)));
    v->setValue(FView.ScrollY);
    FSyncing = false;
    UpdateChanged();
}

void TKQEditView::scrollContentsBy(int, int)
{
    if (FSyncing)
        return;
    // A user's drag or click on a bar is copied into FView; the whole viewport is then repainted
    // because every page moved.
    FView.ScrollX = horizontalScrollBar()->value();
    FView.ScrollY = verticalScrollBar()->value();
    viewport()->update();
}

void TKQEditView::SetZoom(int32_t zoom)
{
    // When FView.SetZoom returns false, nothing is laid out or repainted.
    if (!FView.SetZoom(zoom))
        return;
    UpdateViewLayout();
    UpdateCaret();
}

void TKQEditView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateViewLayout();
    UpdateCaret();
}

void TKQEditView::Changed()
{
    // A page-settings change can move the pages without changing any value of the basis, so the
    // cached caret is dropped first.
    FCaretBasis.reset();
    UpdateViewLayout();
    UpdateCaret();
}

void TKQEditView::UpdateCaret(bool scrollIntoView)
{
    const TKQViewport vp = Viewport();
    // SyncBars runs only when ScrollCaretIntoView actually scrolled.
    if (scrollIntoView && ScrollCaretIntoView(Caret(), FView, vp.ClientWidth, vp.ClientHeight))
        SyncBars();
    // Without focus the caret is hidden and the blink timer is left as it is.
    FView.CaretVisible = hasFocus();
    if (hasFocus()) {
        FView.CaretHeight = CaretRect(Caret(), FView).height();
        FBlink.start();  // a new blink phase: the caret shows at once
    }
    UpdateChanged();
    emit OnStatusChange(CaretStatus(FEdit, Caret()));
}

void TKQEditView::UpdateChanged()
{
    // The old caret rectangle is added so its inverted pixels are repainted away, and the new one
    // so the caret appears at its new place.
    QRegion area = FPainter.StaleArea(Viewport(), ControlColor());
    area += FCaretShown;
    if (hasFocus() && FView.CaretVisible)
        area += CaretRect(Caret(), FView);
    if (!area.isEmpty())
        viewport()->update(area);
}

TKQEditView::TCaretBasis TKQEditView::CaretBasisNow() const
{
    const TKQView &v = FView;
    // Nine values in a fixed order plus the caret font; any difference in one of them makes
    // Caret() locate again.
    return {{FEdit.GapStart, v.Zoom, v.GapX, v.GapY, v.ViewRect.Left, v.ViewRect.Top, v.ViewRect.Width(),
             v.ScrollX, v.ScrollY},
            FEdit.SelectedFont};
}

const TCaretPlace &TKQEditView::Caret() const
{
    TCaretBasis now = CaretBasisNow();
    // No basis means nothing was located since the last reset.
    if (!FCaretBasis || !(*FCaretBasis == now)) {
        FCaret = LocateCaret(FEdit, FView);
        FCaretBasis = std::move(now);
    }
    return FCaret;
}

TColor TKQEditView::ControlColor() const
{
    return FromQColor(palette().color(QPalette::Window));
}

// ---- Painting --------------------------------------------------------------

void TKQEditView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    // Paint returning true means the view moved since the last paint; the whole viewport is then
    // queued again.
    if (FPainter.Paint(painter, Viewport(), ControlColor(), event->region()))
        viewport()->update();  // the view moved: the rest of it too
    // An empty FCaretShown after a paint without a visible caret makes UpdateChanged add nothing
    // for it.
    FCaretShown = QRect();
    if (hasFocus() && FView.CaretVisible) {
        // The caret inverts what it stands on, like a system caret.
        FCaretShown = CaretRect(Caret(), FView);
        // XOR with white inverts the colour bits under the caret; since the pages are painted
        // afresh beneath it, the caret is inverted once per paint.
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.fillRect(FCaretShown, Qt::white);
    }
}

void TKQEditView::RefreshFields()
{
    FEdit.RefreshFields();
}

QImage TKQEditView::SelectionPicture()
{
    QImage picture;
    // A failed render gives a null image rather than a partly drawn one.
    if (!FEdit.RenderSelectionPage(picture))
        return {};
    return picture;
}

// ---- Editing ---------------------------------------------------------------

void TKQEditView::Edited()
{
    // Order matters: the text is laid out before the view layout reads its size, and caret
    // attributes are updated before UpdateCaret scrolls the caret into view and reports the
    // status.
    FEdit.UpdateLayout();
    UpdateViewLayout();
    UpdateCaretAttributes(FEdit);
    UpdateCaret();
}

void TKQEditView::TypeCell(TKQCell cell)
{
    FEdit.History.RecordTypedCell(cell);
    Edited();
}

void TKQEditView::Command(uint32_t message)
{
    // The callback lets the command take the selection's picture for Copy.
    EditCommand(FEdit, message, [this](TKQEdit &) { return SelectionPicture(); });
    // Copy changes no text, so no layout or caret update follows it.
    if (message != CM_EDITCOPY)
        Edited();
}

bool TKQEditView::HandleKey(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    const int key = event->key();
    int shift = 0;
    if (mods & Qt::ShiftModifier)
        shift |= ssShift;
    if (mods & Qt::AltModifier)
        shift |= ssAlt;
    if (mods & Qt::ControlModifier)
        shift |= ssCtrl;

    // Pressing Alt starts a new keypad code; the key itself is left to the base class.
    if (key == Qt::Key_Alt) {
        AltCode = 0;
        return false;
    }
    if ((mods & Qt::AltModifier) && (mods & Qt::KeypadModifier) && key >= Qt::Key_0 && key <= Qt::Key_9) {
        // Kept within one UTF-16 unit's range while it grows.
        AltCode = std::min<int32_t>(AltCode * 10 + (key - Qt::Key_0), 1000000);
        return true;
    }
    // Ctrl combinations are tried first, so Ctrl+Enter types a page break while plain Enter types
    // a line break.
    if (shift & ssCtrl) {
        switch (key) {
        case Qt::Key_V: Command(CM_EDITPASTE); return true;
        case Qt::Key_X: Command(CM_EDITCUT); return true;
        case Qt::Key_Y: Command(CM_EDITREDO); return true;
        case Qt::Key_Z: Command(CM_EDITUNDO); return true;
        case Qt::Key_C: Command(CM_EDITCOPY); return true;
        case Qt::Key_A: Command(CM_EDITSELECTALL); return true;
        case Qt::Key_B: ToggleFontStyle(FEdit, 0); Edited(); return true;
        case Qt::Key_I: ToggleFontStyle(FEdit, 1); Edited(); return true;
        case Qt::Key_U: ToggleFontStyle(FEdit, 2); Edited(); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: TypeCell(kcPageBreak); return true;
        default: break;
        }
    }
    const TCaretMove *move = nullptr;
    // Static so that move can point into it after the switch.
    static const TCaretMove moves[] = {TCaretMove::PageUp, TCaretMove::PageDown, TCaretMove::End,
                                       TCaretMove::Home,   TCaretMove::Left,     TCaretMove::Up,
                                       TCaretMove::Right,  TCaretMove::Down};
    switch (key) {
    case Qt::Key_Backspace:
        // Backspace first tries to reduce the caret line's indent; only when that returns false is
        // a backward delete recorded.
        if (!DecreaseIndent(FEdit, CaretLineOf(FEdit, Caret()))) {
            FEdit.History.RecordDelete(true);
        }
        Edited();
        return true;
    case Qt::Key_Tab:
        // Tab indents the caret line when IncreaseIndent accepts it; otherwise a tab cell is
        // typed.
        if (!IncreaseIndent(FEdit, CaretLineOf(FEdit, Caret()), true))
            FEdit.History.RecordTypedCell(kcTab);
        Edited();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        TypeCell(kcLineBreak);
        return true;
    case Qt::Key_PageUp: move = &moves[0]; break;
    case Qt::Key_PageDown: move = &moves[1]; break;
    case Qt::Key_End: move = &moves[2]; break;
    case Qt::Key_Home: move = &moves[3]; break;
    case Qt::Key_Left: move = &moves[4]; break;
    case Qt::Key_Up: move = &moves[5]; break;
    case Qt::Key_Right: move = &moves[6]; break;
    case Qt::Key_Down: move = &moves[7]; break;
    case Qt::Key_Insert:
        // Overwrite mode changes no text, so only the status is sent.
        ToggleOverwrite(FEdit);
        emit OnStatusChange(CaretStatus(FEdit, Caret()));
        return true;
    case Qt::Key_Delete:
        FEdit.History.RecordDelete(false);
        Edited();
        return true;
    default:
        break;
    }
    if (move) {
        // The viewport height sizes page moves; the caret is updated only when MoveCaretCommand
        // reports a move, but the key is consumed either way.
        if (MoveCaretCommand(FEdit, FView, *move, shift, viewport()->height(), Caret()))
            UpdateCaret();
        return true;
    }

    // Characters.
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    if (AltCode != 0) {
        AltCode = 0;  // the platform's own translation of the code just typed
        return true;
    }
    // Ctrl and Alt combinations are commands and menu keys, never text.
    if (text.front().unicode() < 32 || (shift & (ssCtrl | ssAlt)))
        return false;
    // A single space may indent the caret line instead of typing; IncreaseIndent decides with its
    // last argument false.
    if (text == QStringLiteral(" ") && IncreaseIndent(FEdit, CaretLineOf(FEdit, Caret()), false)) {
        Edited();
        return true;
    }
    // Each UTF-16 unit becomes one cell, so a character outside the basic plane is recorded as two
    // cells.
    for (QChar u : text)
        FEdit.History.RecordTypedCell(u.unicode());
    Edited();
    return true;
}

void TKQEditView::keyPressEvent(QKeyEvent *event)
{
    if (HandleKey(event))
        event->accept();
    else
        QAbstractScrollArea::keyPressEvent(event);
}

void TKQEditView::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Alt && AltCode != 0) {
        const int32_t code = AltCode;
        // Reset at once: no key message follows on this platform that would.
        AltCode = 0;
        // A code beyond one UTF-16 unit would make a cell that names an object.
        if (code >= 1 && code <= 0xFFFF)
            TypeCell(TKQCell(code));
        // The release is consumed even when the code is out of range, so that code types nothing.
        event->accept();
        return;
    }
    QAbstractScrollArea::keyReleaseEvent(event);
}

void TKQEditView::inputMethodEvent(QInputMethodEvent *event)
{
    // Only committed text is typed; preedit text of a composition is ignored.
    const QString text = event->commitString();
    if (!text.isEmpty()) {
        for (QChar u : text)
            FEdit.History.RecordTypedCell(u.unicode());
        Edited();
    }
    event->accept();
}

QVariant TKQEditView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Input-method candidate windows are placed at the caret.
    if (query == Qt::ImCursorRectangle)
        return CaretRect(Caret(), FView);
    if (query == Qt::ImEnabled)
        return true;
    return QAbstractScrollArea::inputMethodQuery(query);
}

bool TKQEditView::focusNextPrevChild(bool)
{
    return false;  // Tab indents or types a tab
}

// ---- Mouse -----------------------------------------------------------------

void TKQEditView::MouseAt(const QPoint &pos, bool press, Qt::KeyboardModifiers modifiers)
{
    // Kept to tell afterwards whether the caret or the selection anchor moved.
    const int32_t oldCaret = FEdit.GapStart, oldAnchor = FEdit.SelAnchor;
    const bool shift = modifiers & Qt::ShiftModifier, ctrl = modifiers & Qt::ControlModifier;
    if (press) {
        // A press flagged as a double click without Shift or Ctrl selects a word and ends any
        // drag.
        if (FView.DoubleClicked && !shift && !ctrl) {
            FView.DoubleClicked = 0;
            FView.MouseDrag = 0;
            SelectWord(FEdit);
            UpdateCaret(false);
            return;
        }
        FView.DoubleClicked = 0;
        if (PageAt(FEdit, FView, pos.x(), pos.y()) < 0)
            return;  // a click outside every page changes nothing
        const TCaretPlace before = Caret();
        // Taken before the caret moves: a Ctrl+click on a line already fully selected selects its
        // paragraph instead.
        const bool fully = IsCaretLineFullySelected(FEdit, FView, before);
        FView.DesiredX = FView.DesiredY = 0;
        FView.MouseDrag = 1;
        // With Shift the anchor stays and the click extends the selection; without it the
        // selection collapses to the new caret.
        ExtendSelection(FEdit, shift);
        HitTestMove(FEdit, FView, po::Zoomed, pos.x(), pos.y());
        if (ctrl) {
            FView.MouseDrag = 0;
            const TCaretPlace now = Caret();
            if (fully && now.Page == before.Page && now.Line == before.Line)
                SelectParagraph(FEdit);
            else
                SelectLine(FEdit, FView, now);
        }
    } else {
        // Dragging always extends from the anchor set by the press.
        ExtendSelection(FEdit, true);
        HitTestMove(FEdit, FView, po::Zoomed, pos.x(), pos.y());
    }
    // Nothing is recorded or repainted when neither the caret nor the anchor changed;
    // UpdateCaret(false) leaves scrolling to mouseMoveEvent.
    if (FEdit.GapStart != oldCaret || FEdit.SelAnchor != oldAnchor) {
        FEdit.History.RecordCaretMove(oldCaret, oldAnchor);
        UpdateCaretAttributes(FEdit);
        UpdateCaret(false);
    }
}

void TKQEditView::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    // Other buttons reach MouseAt only for a double click.
    if (event->button() == Qt::LeftButton || FView.DoubleClicked)
        MouseAt(event->position().toPoint(), true, event->modifiers());
}

void TKQEditView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt delivers the double click in place of the second press.
    FView.DoubleClicked = 1;
    mousePressEvent(event);
}

void TKQEditView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    viewport()->setCursor(PageAt(FEdit, FView, pos.x(), pos.y()) >= 0 ? Qt::IBeamCursor : Qt::ArrowCursor);
    // MouseDrag is 1 only from a left press until the release or a Ctrl+click.
    if (FView.MouseDrag != 1)
        return;
    // Past the window's edge the view scrolls towards the pointer.
    const TKQViewport vp = Viewport();
    const int32_t step = FView.ScaleToZoom(8);
    const int32_t oldX = FView.ScrollX, oldY = FView.ScrollY;
    if (pos.y() < 0)
        ScrollBy(FView, true, -step, vp.ClientHeight);
    else if (pos.y() >= vp.ClientHeight)
        ScrollBy(FView, true, step, vp.ClientHeight);
    // Horizontal auto-scroll happens only when the vertical one did not move the view.
    if (FView.ScrollY == oldY) {
        if (pos.x() < 0)
            ScrollBy(FView, false, -step, vp.ClientWidth);
        else if (pos.x() >= vp.ClientWidth)
            ScrollBy(FView, false, step, vp.ClientWidth);
    }
    if (FView.ScrollX != oldX || FView.ScrollY != oldY)
        SyncBars();
    MouseAt(pos, false, event->modifiers());
}

void TKQEditView::mouseReleaseEvent(QMouseEvent *)
{
    FView.MouseDrag = 0;
}

void TKQEditView::wheelEvent(QWheelEvent *event)
{
    const TKQViewport vp = Viewport();
    const int32_t step = (event->modifiers() & Qt::ShiftModifier) ? vp.ClientHeight : FView.ScaleToZoom(32);
    // One wheel notch reports 120, so a notch scrolls exactly one step; the 64-bit product keeps a
    // Shift page step from overflowing. A positive delta scrolls the view up.
    const int32_t amount = int32_t(int64_t(event->angleDelta().y()) * step / 120);
    if (amount != 0) {
        ScrollBy(FView, true, -amount, vp.ClientHeight);
        SyncBars();
    }
    event->accept();
}

void TKQEditView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // Zero caret height marks the caret as new, so its height is set again by UpdateCaret.
    FView.CaretHeight = 0;  // a new caret
    FCaretBasis.reset();    // the caret attributes may have changed meanwhile
    UpdateCaret(false);
}

void TKQEditView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // The blink stops and the last drawn caret is repainted away.
    FBlink.stop();
    FView.CaretVisible = false;
    viewport()->update(FCaretShown);
}
