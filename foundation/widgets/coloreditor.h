#pragma once
// Colour pickers that offer only what the sign can show. The caller makes the
// picker of the sign's colour type (CreateColorEditor), gives it the current
// colour (SetColor with update), runs it (Execute) and takes GetColor when it
// returned true; PickSignColor does all of that, and uses the standard colour
// dialog for a sign of 256 levels of red, green and blue.
#include "foundation/common.h"
#include "platform/tcolor.h"

#include <QDialog>
#include <QFrame>
#include <QWidget>
#include <functional>

class QLineEdit;
class QSlider;
class QSpinBox;
class QBoxLayout;

// A coloured panel; a click on it is reported.
class TColorPanel : public QFrame {
    Q_OBJECT
public:
    TColorPanel(const QString &name, TColor color, QWidget *parent);
    void SetColor(TColor color);
    TColor Color() const { return FColor; }

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    TColor FColor = clBlack;
};

// A paint box: its owner paints it and hears its clicks.
class TPaintBox : public QWidget {
    Q_OBJECT
public:
    TPaintBox(int width, int height, QWidget *parent);
    std::function<void(QPainter &)> OnPaint;
    std::function<void(QPoint)> OnClick;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

class TColorEditor : public QDialog {
    Q_OBJECT
public:
    TColorEditor(int32_t colorType, QWidget *parent);
    virtual void SetColor(TColor color, bool update) = 0;
    virtual TColor GetColor() const = 0;
    // Shows the dialog modally; true when it was closed with OK.
    virtual bool Execute();

protected:
    // "OK" and "Cancel" at the end of the layout.
    void AddButtons(QBoxLayout *layout);
    int32_t FColorType;
};

// Back-colour pickers: a panel per colour the sign can show; the result is
// the colour of the panel clicked last, or the given colour snapped.
class TBackColorEditor : public TColorEditor {
    Q_OBJECT
public:
    void SetColor(TColor color, bool update) override;
    TColor GetColor() const override;

protected:
    struct TPanelDef {
        const char *Name;
        TColor Color;
    };
    TBackColorEditor(int32_t colorType, const QString &caption, std::initializer_list<TPanelDef> panels,
                     QWidget *parent);
    TColorPanel *ResultPanel;
};

// Types 0 and 3: red or black.
class TSingleBackColorEdit : public TBackColorEditor {
    Q_OBJECT
public:
    explicit TSingleBackColorEdit(int32_t colorType = SignColorType, QWidget *parent = nullptr);
};

// Type 1: red, green, yellow or black.
class TBiBackColorEditor : public TBackColorEditor {
    Q_OBJECT
public:
    explicit TBiBackColorEditor(int32_t colorType = SignColorType, QWidget *parent = nullptr);
};

// Type 2: the eight primaries.
class TTriBackColorEditor : public TBackColorEditor {
    Q_OBJECT
public:
    explicit TTriBackColorEditor(int32_t colorType = SignColorType, QWidget *parent = nullptr);
};

// Type 6: 256 levels of red in a 16 x 16 grid.
class TSingleColorEditor : public TColorEditor {
    Q_OBJECT
public:
    explicit TSingleColorEditor(int32_t colorType = SignColorType, QWidget *parent = nullptr);
    void SetColor(TColor color, bool update) override;
    TColor GetColor() const override;

private:
    QRect CellRect(int row, int column) const;
    void PaintGrid(QPainter &painter);
    void GridClick(QPoint pos);
    TPaintBox *FGrid;
    QSpinBox *seRed;
    TColorPanel *pnResult;
};

// Types 4 (8 levels) and 7 (256 levels) of red and green.
class TBiColorEditor : public TColorEditor {
    Q_OBJECT
public:
    explicit TBiColorEditor(int32_t colorType = SignColorType, QWidget *parent = nullptr);
    void SetColor(TColor color, bool update) override;
    TColor GetColor() const override;

private:
    bool EightLevels() const { return FColorType == 4; }
    void TrackBarChanged();
    void EditChanged();
    void PaintGrid(QPainter &painter);
    TPaintBox *FGrid;
    QSlider *tbRed;
    QSlider *tbGreen;
    QLineEdit *edRed;
    QLineEdit *edGreen;
    TColorPanel *pnResult;
};

// Type 5 (and any type without a picker of its own): 8 levels of red, green
// and blue.
class TTriColorEditor : public TColorEditor {
    Q_OBJECT
public:
    explicit TTriColorEditor(int32_t colorType = SignColorType, QWidget *parent = nullptr);
    void SetColor(TColor color, bool update) override;
    TColor GetColor() const override;

private:
    void TrackBarChanged();
    void PaintGrid(QPainter &painter);
    TPaintBox *FGrid;
    QSlider *tbRed;
    QSlider *tbGreen;
    QSlider *tbBlue;
    QLineEdit *edRed;
    QLineEdit *edGreen;
    QLineEdit *edBlue;
    TColorPanel *pnResult;
};

// The picker of a colour type (type 8 too gets TTriColorEditor; callers use
// PickSignColor, which shows the standard dialog for it).
TColorEditor *CreateColorEditor(int32_t colorType, QWidget *parent = nullptr);

// Lets the user pick a colour for the sign; color changes only on OK.
bool PickSignColor(TColor &color, QWidget *parent = nullptr, int32_t colorType = SignColorType);
