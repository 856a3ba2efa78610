#pragma once
// The "New" dialog: the kind of a new document (0 text, 1 image, 2 script,
// 3 animation).
#include <QDialog>

class QListWidget;

class TNewFileDlg : public QDialog {
    Q_OBJECT
public:
    explicit TNewFileDlg(QWidget *parent = nullptr);

    // Selects and focuses "Text", shows the dialog modally; true on OK.
    bool Execute();
    // The selected item's index; -1 when none.
    int ItemIndex() const;

    QListWidget *ListView1;

private:
    int FLastIndex = 0;
};
