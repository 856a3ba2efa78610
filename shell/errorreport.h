#pragma once
// The "Errors Report" window: the lines of the global error list in red.
#include "signlink/widgets/progress.h"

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

// The shell's side of the progress window's "Detail...": the error report.
class TErrorReportHost : public IErrorReportHost {
public:
    void ShowErrorReport(QWidget *parent) override;
};
