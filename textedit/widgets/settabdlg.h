#pragma once
// The "Set TAB Size" dialog: one number of pixels, at least 8. The text
// window runs it through ExecuteTabSize.
#include <QDialog>

class QLineEdit;
class QPushButton;
class TKQEdit;

class TSetTabDlg : public QDialog {
    Q_OBJECT

public:
    explicit TSetTabDlg(QWidget *parent = nullptr);

    // Shows the dialog modally; true on OK. The caller puts the tab size into
    // Edit1 before and reads TabSize() after.
    bool Execute();
    // The integer of Edit1's trimmed text; 0 when it is no number.
    int32_t TabSize() const;

    QLineEdit *Edit1;
    QPushButton *OKBtn;
    QPushButton *CancelBtn;

public slots:
    void done(int result) override;
};

// Runs the dialog on the editor's tab size; on OK a changed size goes
// through the undoable page change. True on OK: the caller stores the page
// settings as its defaults.
bool ExecuteTabSize(QWidget *parent, TKQEdit &edit);
