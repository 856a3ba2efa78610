#pragma once
// The "Print Preview" dialog of a text message: lays the pages out on the
// printer's sheets (TPrintLayout), shows one sheet at a time, lets the user
// choose the scale, the printer and the page range, and prints. The text
// window runs it through ExecutePrintText.
#include "textedit/printlayout.h"

#include <QDialog>
#include <QString>
#include <QWidget>

class QLineEdit;
class QPainter;
class QPrinter;
class QPushButton;
class QToolButton;
class TKQEdit;

// An up-down control: two arrow buttons that step a position within a range.
class TUpDown : public QWidget {
    Q_OBJECT

public:
    explicit TUpDown(QWidget *parent = nullptr);
    void SetRange(int minimum, int maximum);
    int Minimum() const { return FMinimum; }
    int Maximum() const { return FMaximum; }
    int Position() const { return FPosition; }
    // Held within the range; no signal.
    void SetPosition(int position);

    QToolButton *UpButton;
    QToolButton *DownButton;

signals:
    // The user stepped the position.
    void Changed(int position);

private:
    void Step(int delta);
    int FMinimum = 1;
    int FMaximum = 1;
    int FPosition = 1;
};

class TPrintTextDlg : public QDialog {
    Q_OBJECT

public:
    // The printer is the caller's; the dialog measures and prints on it.
    TPrintTextDlg(TKQEdit &edit, const QString &fileName, QPrinter &printer, QWidget *parent = nullptr);

    TPrintLayout Layout;

    // The whole range, the printer measured, the preview shown modally, and
    // printing when the user chose "Print".
    void Execute();
    // Execute without showing: the range and the printer's measures.
    void Prepare();
    // Measures the printer again and lays out.
    void MeasurePrinter();
    // The print dialog with the page range; true on OK.
    bool SetupPrinter();
    // Takes the page range of the printer's settings and measures it again.
    void TakePrinterSettings();
    // Prints the range; false (after a message) when it could not.
    bool Print();

    // The sheet's frame in the preview box.
    QRect SheetRect(const QRect &box) const;
    // Paints the current sheet into box.
    void PaintPreview(QPainter &painter, const QRect &box);

    QLineEdit *edScale;
    TUpDown *udScale;
    QToolButton *BitBtn1;      // printer setup
    QToolButton *btnPrevPage;
    QToolButton *btnNextPage;
    QPushButton *btnPrint;
    QPushButton *btnCancel;
    QWidget *PaintBox1;

private:
    // Shows the layout: scale text, up-down, sheet buttons, preview.
    void UpdateControls();
    void ScaleEntered();
    void PrintSheetTexts(QPainter &painter, int32_t sheet);
    QString FooterText() const;

    TKQEdit &FEdit;
    QString FFileName;
    QPrinter &FPrinter;
};

// Print preview and printing of the editor's pages on the default printer;
// fileName (its name without folder) heads every sheet.
void ExecutePrintText(QWidget *parent, TKQEdit &edit, const QString &fileName);
