#pragma once
// "Sign Information": the sign's information lines ("$INF$", or the letter
// "C" reply), each key and value turned into an aligned line with the
// program's own captions, and their export to a text file.
#include <QDialog>
#include <QStringList>

#include <functional>

class QFileDialog;
class QPlainTextEdit;
class QPushButton;

// One information line "key=value" as the dialog shows it: caption and ":",
// value and an extra column, padded to 20, 20 and 16 characters. Numbers are
// taken as 64-bit; a value that is no whole number stays as it came.
QString FormatInfoLine(const QString &line);

class TSignInfoDlg : public QDialog {
    Q_OBJECT
public:
    // readInfo runs the information job under the progress window and gives
    // the lines read (none after a failure).
    explicit TSignInfoDlg(std::function<QStringList()> readInfo, QWidget *parent = nullptr);

    static inline const QString ExportName = QStringLiteral("QOR Sign Info.txt");

    QPlainTextEdit *Memo1;
    QPushButton *btnClose;
    QPushButton *btnRefresh;
    QPushButton *btnExport;

    // Reads the lines, then shows the window modally.
    void Execute();
    void btnRefreshClick();
    void ShowInfoLines(const QStringList &lines);
    // Asks for a file name and exports there.
    void exportButtonClick();
    // Writes the memo's text, in the program's code page, to fileName (a new
    // file, empty when the memo is); the error text, empty on success.
    QString ExportTo(const QString &fileName) const;

private:
    std::function<QStringList()> FReadInfo;
};
