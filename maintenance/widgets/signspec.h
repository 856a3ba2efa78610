#pragma once
// The sign specification: which colour type, size and placement the user
// prepares messages for. The dialog "Default Sign Specifications" edits it;
// at start-up CheckSignSpec applies the stored specification and shows the
// dialog unless the user asked not to see it again. config.ini may narrow the
// colour types offered to three ("ColourShades") or force one ("ColourType").
#include <QDialog>
#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

// The colour type of an item of the dialog's list, and back. With all nine
// types offered (ColourShades < 0) item and type are the same; otherwise the
// three items single, bi and tri map to types 3 to 5 (8 shades), 6 to 8 (256
// shades) or 0 to 2 (any other value).
int32_t ColorTypeFromIndex(int index);
int ColorTypeToIndex(int32_t colorType);
// The allowed type of the same family (single, bi, tri) as a stored type.
int32_t NormalizeColorType(int32_t colorType);
// A value that names no colour type (outside 0..8) counts as bi-colour (1).
int32_t ValidColorType(int32_t colorType);

class TSignSpecDlg : public QDialog {
    Q_OBJECT
public:
    // Reads config.ini's colour settings and fills the list accordingly.
    explicit TSignSpecDlg(QWidget *parent = nullptr);

    // Shows the stored specification; on OK writes it. True on OK.
    bool Execute();

    QComboBox *cbColorType;
    QLineEdit *edSignWidth;
    QLineEdit *edSignHeight;
    QCheckBox *chkHideSignSpec;
    QCheckBox *whirlCheck;
    QLabel *lbMessage;

public Q_SLOTS:
    // OK keeps the dialog open while a size is not a number in range.
    void accept() override;

private:
    void FormCreate();
};

// Start-up: takes the colour type from a forced or the stored value, shows
// the dialog unless "HideSignSpec" is set, then lets the main window apply the
// colour type.
void CheckSignSpec(TSignSpecDlg &dialog, const std::function<void()> &applySignColorType);
