#pragma once
// "Broadcasting inhibit": shown instead of a maintenance job when the link's
// sign address is 0, since every sign on the line would take the job.
#include <QDialog>

class QLabel;
class QPushButton;

class TBroadcastInhibitDlg : public QDialog {
    Q_OBJECT
public:
    explicit TBroadcastInhibitDlg(QWidget *parent = nullptr);

    // Fills the warning with what was tried, then shows it modally.
    void Execute(const QString &action, const QString &doing);
    void SetTexts(const QString &action, const QString &doing);

    QLabel *labInfo;
    QPushButton *btnOK;
};
