#pragma once
// The "Page Setup" dialog of a text message: page size, margins, alignment,
// extra spacing, base offset and the page background (colour and picture).
// The text window runs it through ExecutePageSetup.
#include "foundation/common.h"
#include "textedit/pageprops.h"

#include <QDialog>
#include <QImage>
#include <optional>

class QComboBox;
class QPushButton;
class QSpinBox;
class TKQEdit;
class TPaintBox;

class TPageSetupDlg : public QDialog {
    Q_OBJECT

public:
    explicit TPageSetupDlg(QWidget *parent = nullptr, int32_t colorType = SignColorType);

    // The settings edited; TextColor passes through untouched.
    TPageProperties PageProp;
    // The background picture edited; null for none. PictureChanged tells
    // whether Set Image or Clear Image replaced it.
    QImage Picture;
    bool PictureChanged = false;

    // Loads the controls from PageProp, shows the dialog modally; true on OK
    // (PageProp and Picture then hold the new values).
    bool Execute();
    void LoadControls();
    // The OK check: reads the controls into PageProp; a page size out of
    // range gives a message, puts the focus on its box and returns false.
    bool ReadControls();

    // The alignment codes of the list items, in list order.
    static constexpr uint8_t HorzAlignCodes[] = {phaAuto, phaLeft, phaCenter, phaRight, phaJustify};
    static constexpr uint8_t VertAlignCodes[] = {pvaAuto, pvaTop, pvaMiddle, pvaBottom};

    // The colour shown (the background colour).
    TColor BackColor() const { return FBackColor; }
    void SetBackColor(TColor color);
    void SetPicture(const QImage &picture);

    QComboBox *ComboBox1;  // width
    QComboBox *ComboBox2;  // height
    QSpinBox *SpinEdit1;   // left margin
    QSpinBox *SpinEdit2;   // right
    QSpinBox *SpinEdit3;   // top
    QSpinBox *SpinEdit4;   // bottom
    QComboBox *ComboBox7;  // horizontal alignment
    QComboBox *ComboBox8;  // vertical alignment
    QSpinBox *SpinEdit5;   // char spacing
    QSpinBox *SpinEdit6;   // line spacing
    QSpinBox *SpinEdit7;   // offset x
    QSpinBox *SpinEdit8;   // offset y
    TPaintBox *PaintBox1;
    QPushButton *Button5;  // Set Color
    QPushButton *Button4;  // Set Image
    QPushButton *Button3;  // Clear Image
    QPushButton *Button1;  // OK
    QPushButton *Button2;  // Cancel

public slots:
    void done(int result) override;

private:
    void SetColorClick();
    void SetImageClick();
    void Refuse(QComboBox *box, const QString &text);

    int32_t FColorType;
    TColor FBackColor = 0;
};

// Runs the page setup on the editor's page settings and background picture;
// on OK the settings change as one undoable step and the picture is taken
// over. True on OK: the caller stores the settings as its defaults.
bool ExecutePageSetup(QWidget *parent, TKQEdit &edit);
// What OK does: the settings through the undoable change, then the picture
// when one is given (a null one clears it); the editor is marked modified
// when the picture differs.
void ApplyPageSetup(TKQEdit &edit, const TPageProperties &pp, const std::optional<QImage> &picture);
