#pragma once
// The editing view of a text message: shows the laid-out pages of a TKQEdit
// at the view's zoom with scroll bars, draws the blinking caret and the
// selection, and turns keys, the mouse, the wheel and input-method text into
// the editor's caret, selection and editing commands. The text window places
// it in its MDI child; the view object (zoom, scroll, caret state) is its own.
#include "textedit/kqcaret.h"
#include "textedit/viewlayout.h"

#include <QAbstractScrollArea>
#include <QTimer>
#include <array>
#include <optional>

class TKQEditView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TKQEditView(TKQEdit &edit, QWidget *parent = nullptr);

    TKQEdit &Edit() { return FEdit; }
    const TKQView &View() const { return FView; }
    const TKQViewPainter &Painter() const { return FPainter; }
    // Clamped to 10..500 %.
    void SetZoom(int32_t zoom);
    // Runs an editor command message (copy puts the selection's picture too).
    void Command(uint32_t message);
    // After a change of the text or the page settings: layout, bars, caret.
    void Changed();
    // Time and countdown fields show the time now: while the text holds any,
    // its pages are painted anew; otherwise nothing is.
    void RefreshFields();
    // The picture Copy puts on the clipboard: the selected cells of the caret's page.
    QImage SelectionPicture();

    // Digits of an Alt + numeric keypad code; shared by every editor.
    static int32_t AltCode;

signals:
    void OnStatusChange(const TKQEditStatus &status);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    TKQViewport Viewport() const;
    // View layout, then the bars' ranges and positions.
    void UpdateViewLayout();
    void SyncBars();
    // The caret after a move or an edit: into view, attributes, status, blink.
    void UpdateCaret(bool scrollIntoView = true);
    // Asks to paint again what no longer shows the editor: the pages whose
    // pictures changed (all of the view when it moved), and the caret where
    // it was shown and where it stands now.
    void UpdateChanged();
    // The text was laid out again: the caret is located anew.
    void LaidOut();
    // A second gave fields other texts and the text was laid out again.
    void FieldsMoved();
    TColor ControlColor() const;
    // Where the caret stands: located once for all that needs it (its
    // rectangle and height, the status, scrolling it into view, the areas to
    // paint, the paint) and kept until what it was located from changes. A
    // new layout, the page settings (Changed) and the focus coming back drop
    // it; the caret, the caret font and where the pages stand are compared.
    const TCaretPlace &Caret() const;
    // What a place was located from besides the text and its layout: the
    // caret, where the pages stand (zoom, gaps, block, scroll), the caret font.
    struct TCaretBasis {
        std::array<int32_t, 9> Values{};
        TKQFont Font;
        bool operator==(const TCaretBasis &other) const
        {
            return Values == other.Values && Font.Equals(other.Font);
        }
    };
    TCaretBasis CaretBasisNow() const;
    void Edited();
    void TypeCell(TKQCell cell);
    bool HandleKey(QKeyEvent *event);
    void MouseAt(const QPoint &pos, bool press, Qt::KeyboardModifiers modifiers);

    TKQEdit &FEdit;
    TKQView FView;
    TKQViewPainter FPainter;
    QTimer FBlink;
    QRect FCaretShown;  // where the last paint drew the caret
    mutable TCaretPlace FCaret;
    mutable std::optional<TCaretBasis> FCaretBasis;  // what FCaret was located from; none: not located
    bool FSyncing = false;
};
