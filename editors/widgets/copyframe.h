#pragma once
// "Duplicate Frame Settings": which sibling frames take the selected frame's
// enter effect, exit effect and pause.
#include <QDialog>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;

class TCopyFrameDlg : public QDialog {
    Q_OBJECT
public:
    explicit TCopyFrameDlg(QWidget *parent = nullptr);

    // Restores the three check boxes, runs the dialog modally and stores them
    // on OK; true on OK.
    bool Execute();
    // "CopyMethodIn", "CopyMethodOut", "CopyPauseTime" under "\Rdf"; a
    // missing value leaves its box as it is.
    void ReadSettings();
    void WriteSettings() const;

    // Item i of the list, ticked.
    bool IsChecked(int item) const;

    QPushButton *Button1, *Button2, *Button3, *Button4;
    QLineEdit *Edit1;
    QListWidget *CheckListBox1;
    QCheckBox *cbCopyMetIn, *cbCopyMetOut, *cbCopyPause;

private:
    void SetAll(bool checked);
};
