#pragma once
// The "Errors Report" window: the lines of the global error list in red.
#include <QDialog>

class QPlainTextEdit;

class TErrorReportForm : public QDialog {
    Q_OBJECT
public:
    explicit TErrorReportForm(QWidget *parent = nullptr);

    // Copies the lines of ErrorList into the memo and shows the window modally.
    void ShowErrors();

    QPlainTextEdit *Memo1;
};
