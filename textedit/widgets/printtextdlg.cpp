/*
 * Builds the print preview dialog and prints from it. Execute runs Prepare, which sets the range
 * to all pages and measures the printer into Layout, then shows the dialog modally and prints only
 * when it is accepted. Layout holds the shared state, such as the scale, the sheet count, the
 * current sheet, the page range and the printer ratios. UpdateControls shows that state in the
 * scale box, the up-down control and the sheet buttons, and repaints the preview. The preview and
 * the printout both render each page with the editor's RenderPage into the slot Layout gives it,
 * frame it, label it with its number, and add a header and footer to each sheet.
 */
#include "textedit/widgets/printtextdlg.h"

#include "foundation/common.h"
#include "foundation/datetimefmt.h"
#include "foundation/resstrings.h"
#include "platform/exceptions.h"
#include "textedit/kqedit.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>

namespace {
QFont SheetFont(int points, bool bold)
{
    QFont font(QStringLiteral("Times New Roman"));
    // The size is held at 1 or more because a scaled size, such as 8 times a small scale, can
    // round down to 0.
    font.setPointSize(std::max(1, points));
    font.setBold(bold);
    return font;
}

// Text black on white with its top-left at (x, y).
void DrawStrip(QPainter &painter, int x, int y, const QString &text, int stripWidth = 0)
{
    const QFontMetrics fm = painter.fontMetrics();
    // The strip is one line high and at least as wide as the text, so the white fill hides any
    // page picture under the label. stripWidth lets the preview widen the strip to the whole slot.
    const QRect strip(x, y, std::max(stripWidth, fm.horizontalAdvance(text)), fm.height());
    painter.fillRect(strip, Qt::white);
    painter.setPen(Qt::black);
    painter.drawText(strip, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

class TPreviewBox : public QWidget {
public:
    explicit TPreviewBox(std::function<void(QPainter &, const QRect &)> paint, QWidget *parent)
        : QWidget(parent), FPaint(std::move(paint))
    {
        // The Base background shows around the sheet. PaintPreview fills the sheet itself white.
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Base);  // the window colour of a panel
        setMinimumSize(240, 240);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // All drawing is handed to the callback along with the widget's rectangle, so this widget
        // knows nothing of the layout.
        FPaint(painter, rect());
    }

private:
    std::function<void(QPainter &, const QRect &)> FPaint;
};

QToolButton *MakeToolButton(QWidget *parent, const char *name, const QString &hint)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(hint);
    return button;
}
}  // namespace

// ---- TUpDown ---------------------------------------------------------------

TUpDown::TUpDown(QWidget *parent) : QWidget(parent)
{
    UpButton = new QToolButton(this);
    UpButton->setObjectName(QStringLiteral("UpButton"));
    UpButton->setArrowType(Qt::UpArrow);
    DownButton = new QToolButton(this);
    DownButton->setObjectName(QStringLiteral("DownButton"));
    DownButton->setArrowType(Qt::DownArrow);
    for (QToolButton *b : {UpButton, DownButton}) {
        b->setFixedSize(17, 12);
        // Holding a button keeps stepping. Each step goes through Step, so the position always
        // stays inside the range.
        b->setAutoRepeat(true);
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(UpButton);
    layout->addWidget(DownButton);
    connect(UpButton, &QToolButton::clicked, this, [this] { Step(1); });
    connect(DownButton, &QToolButton::clicked, this, [this] { Step(-1); });
}

void TUpDown::SetRange(int minimum, int maximum)
{
    FMinimum = minimum;
    // A maximum below the minimum is raised to it, so std::clamp in SetPosition always gets a
    // valid range. For example, SetRange(5, 2) gives the range 5..5, and the old position is
    // clamped into it.
    FMaximum = std::max(minimum, maximum);
    SetPosition(FPosition);
}

void TUpDown::SetPosition(int position) { FPosition = std::clamp(position, FMinimum, FMaximum); }

void TUpDown::Step(int delta)
{
    const int old = FPosition;
    SetPosition(FPosition + delta);
    // Changed is sent only when the step moved the position. At either end of the range a click
    // sends nothing, so the dialog does not rescale.
    if (FPosition != old)
        emit Changed(FPosition);
}

// ---- TPrintTextDlg ---------------------------------------------------------

TPrintTextDlg::TPrintTextDlg(TKQEdit &edit, const QString &fileName, QPrinter &printer, QWidget *parent)
    : QDialog(parent), FEdit(edit), FFileName(fileName), FPrinter(printer)
{
    setObjectName(QStringLiteral("PrintTextDlg"));
    setWindowTitle(QStringLiteral("Print Preview"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setModal(true);
    setSizeGripEnabled(true);
    // Both values must be set before the first Measure, which Prepare reaches through
    // MeasurePrinter.
    Layout.Margin = 32;
    Layout.Gap = 32;

    auto *top = new QWidget(this);
    top->setObjectName(QStringLiteral("TopPanel"));
    edScale = new QLineEdit(QStringLiteral("100"), top);
    edScale->setObjectName(QStringLiteral("edScale"));
    edScale->setFixedWidth(64);
    udScale = new TUpDown(top);
    udScale->setObjectName(QStringLiteral("udScale"));
    BitBtn1 = MakeToolButton(top, "BitBtn1", QStringLiteral("Setup Printer"));
    BitBtn1->setIcon(QIcon::fromTheme(QStringLiteral("document-print")));
    BitBtn1->setText(QStringLiteral("Setup..."));
    BitBtn1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnPrevPage = MakeToolButton(top, "btnPrevPage", QStringLiteral("Previous Page"));
    btnPrevPage->setArrowType(Qt::LeftArrow);
    btnNextPage = MakeToolButton(top, "btnNextPage", QStringLiteral("Next Page"));
    btnNextPage->setArrowType(Qt::RightArrow);
    btnPrint = new QPushButton(QStringLiteral("Print"), top);
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    btnCancel = new QPushButton(QStringLiteral("Cancel"), top);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Enter in the scale box sets the scale; it never prints.
    for (QPushButton *b : {btnPrint, btnCancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    auto *row = new QHBoxLayout(top);
    row->setContentsMargins(6, 6, 6, 6);
    row->addWidget(new QLabel(QStringLiteral("Scale"), top));
    row->addWidget(edScale);
    row->addWidget(new QLabel(QStringLiteral("%"), top));
    row->addWidget(udScale);
    row->addSpacing(12);
    row->addWidget(BitBtn1);
    row->addWidget(btnPrevPage);
    row->addWidget(btnNextPage);
    row->addStretch(1);
    row->addWidget(btnPrint);
    row->addWidget(btnCancel);

    // Every repaint of the box redraws the current sheet from Layout through PaintPreview.
    PaintBox1 = new TPreviewBox([this](QPainter &painter, const QRect &box) { PaintPreview(painter, box); }, this);
    PaintBox1->setObjectName(QStringLiteral("PaintBox1"));

    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    main->addWidget(top);
    // Stretch factor 1 gives the preview all extra height, while the top panel keeps its own
    // height.
    main->addWidget(PaintBox1, 1);
    resize(720, 640);

    connect(edScale, &QLineEdit::returnPressed, this, &TPrintTextDlg::ScaleEntered);
    connect(udScale, &TUpDown::Changed, this, [this](int position) {
        // The layout turns the step position into a scale. UpdateControls then shows the new scale
        // text and redraws.
        Layout.SetUpDownPosition(position);
        UpdateControls();
    });
    connect(btnPrevPage, &QToolButton::clicked, this, [this] {
        // Held at sheet 0. UpdateControls also disables the button on the first sheet.
        Layout.CurrentSheet = std::max(0, Layout.CurrentSheet - 1);
        UpdateControls();
    });
    connect(btnNextPage, &QToolButton::clicked, this, [this] {
        Layout.CurrentSheet = std::min(Layout.SheetCount - 1, Layout.CurrentSheet + 1);
        UpdateControls();
    });
    connect(BitBtn1, &QToolButton::clicked, this, &TPrintTextDlg::SetupPrinter);
    connect(btnPrint, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TPrintTextDlg::Prepare()
{
    Layout.FirstPage = 1;
    // The range starts as every page of the editor. MeasurePrinter then lays it out and fills the
    // controls.
    Layout.LastPage = GetPageCount(FEdit);
    MeasurePrinter();
}

void TPrintTextDlg::Execute()
{
    Prepare();
    if (exec() == QDialog::Accepted)
        Print();
}

void TPrintTextDlg::MeasurePrinter()
{
    Layout.PageWidth = FEdit.PageWidth;
    Layout.PageHeight = FEdit.PageHeight;
    // A screen DPI of at least 1 keeps the division defined. The ratios are printer dots per
    // screen pixel: a 600 dpi printer with a 96 dpi screen gives 6.25.
    const double screenX = std::max(1, logicalDpiX()), screenY = std::max(1, logicalDpiY());
    Layout.Measure(FPrinter.logicalDpiX() / screenX, FPrinter.logicalDpiY() / screenY, FPrinter.width(),
                   FPrinter.height());
    UpdateControls();
}

void TPrintTextDlg::UpdateControls()
{
    // The scale is shown as a percent with at most two decimals. For example, 0.123456 × 10000 =
    // 1234.56, which rounds to 1235, and 1235 / 100 gives 12.35.
    edScale->setText(QString::number(std::round(Layout.Scale * 10000) / 100));
    // The range is set before the position so the position is clamped into the current range.
    // SetPosition sends no signal, so this does not loop back through the Changed handler.
    udScale->SetRange(1, Layout.UpDownMaximum());
    udScale->SetPosition(Layout.UpDownPosition());
    btnPrevPage->setEnabled(Layout.CurrentSheet > 0);
    btnNextPage->setEnabled(Layout.CurrentSheet < Layout.SheetCount - 1);
    PaintBox1->update();
}

void TPrintTextDlg::ScaleEntered()
{
    bool ok = false;
    const double percent = edScale->text().trimmed().toDouble(&ok);
    // A positive percent becomes a factor, so 150 becomes 1.5. Zero, a negative number or
    // non-numeric text leaves the scale unchanged.
    if (ok && percent > 0)
        Layout.SetScale(percent / 100);
    UpdateControls();  // a text that is no scale shows the scale again
}

bool TPrintTextDlg::SetupPrinter()
{
    // At least 1, so setMinMax and the clamps below get a valid range even when the text has no
    // pages.
    const int32_t count = std::max(1, GetPageCount(FEdit));
    QPrintDialog dialog(&FPrinter, this);
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange);
    dialog.setMinMax(1, count);
    FPrinter.setPrintRange(QPrinter::PageRange);
    // The dialog opens on the current range, held within 1..count.
    FPrinter.setFromTo(std::clamp(Layout.FirstPage, 1, count), std::clamp(Layout.LastPage, 1, count));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Reached only on OK: the chosen range is taken and the printer is measured again.
    TakePrinterSettings();
    return true;
}

void TPrintTextDlg::TakePrinterSettings()
{
    const int32_t count = GetPageCount(FEdit);
    // A page range with a start page is clamped to the pages, and LastPage never comes before
    // FirstPage. With 10 pages, a range of 5..3 gives 5..5. Any other print range prints every
    // page.
    if (FPrinter.printRange() == QPrinter::PageRange && FPrinter.fromPage() > 0) {
        Layout.FirstPage = std::clamp(FPrinter.fromPage(), 1, std::max(1, count));
        Layout.LastPage = std::clamp(FPrinter.toPage(), Layout.FirstPage, std::max(1, count));
    } else {
        Layout.FirstPage = 1;
        Layout.LastPage = count;
    }
    MeasurePrinter();
}

QString TPrintTextDlg::FooterText() const
{
    return FormatDateTimeLocal(QStringLiteral("ddddd hh:nn"), DateTimeFromQDateTime(QDateTime::currentDateTime()),
                               LocaleUserDefault);
}

void TPrintTextDlg::PrintSheetTexts(QPainter &painter, int32_t sheet)
{
    const int x = RoundHalfEven(Layout.Margin * Layout.RatioX);
    // Both the header and the footer start at the layout margin, and the footer sits as far above
    // the printer's bottom edge as the header sits below its top. All values are converted to
    // printer dots by the ratios.
    const int y = RoundHalfEven(8 * Layout.RatioY);
    painter.setFont(SheetFont(12, true));
    DrawStrip(painter, x, y, Layout.HeaderText(FFileName, sheet));
    painter.setFont(SheetFont(8, false));
    DrawStrip(painter, x, FPrinter.height() - y - painter.fontMetrics().height(), FooterText());
}

bool TPrintTextDlg::Print()
{
    // Without a printer Qt writes a PDF, and that needs a file name.
    if (FPrinter.outputFormat() == QPrinter::PdfFormat && FPrinter.outputFileName().isEmpty() &&
        (!SetupPrinter() || FPrinter.outputFileName().isEmpty()))
        return false;
    QPainter painter;
    // If begin fails, nothing is printed and the user gets a message.
    if (!painter.begin(&FPrinter)) {
        QMessageBox::warning(this, GetAppTitle(), QStringLiteral("The printer could not be started."));
        return false;
    }
    try {
        const double scale = Layout.Scale;
        const int perSheet = Layout.PagesPerSheet();
        int32_t sheet = 0;
        for (int32_t p = Layout.FirstPage; p <= Layout.LastPage; ++p) {
            // A new sheet starts every perSheet pages after the first: the finished sheet gets its
            // texts, then newPage is called. With FirstPage 3 and perSheet 2, pages 3 and 4 go on
            // sheet 0 and pages 5 and 6 on sheet 1. The last sheet's texts are printed after the
            // loop.
            if (p != Layout.FirstPage && (p - Layout.FirstPage) % perSheet == 0) {
                PrintSheetTexts(painter, sheet++);
                FPrinter.newPage();
            }
            QImage page;
            // RenderPage takes a zero-based index, while p is one-based.
            FEdit.RenderPage(page, p - 1);
            const QRect slot = Layout.PrinterSlot(p);
            painter.drawImage(slot, page);
            // A pen width of 0 is a cosmetic one-device-pixel pen. The frame is widened by half a
            // ratio on each side, so it lies about half a screen pixel outside the slot.
            painter.setPen(QPen(Qt::black, 0));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(QRectF(slot).adjusted(-Layout.RatioX / 2, -Layout.RatioY / 2, Layout.RatioX / 2,
                                                   Layout.RatioY / 2));
            // The label's font and its lift above the slot grow with the scale. At scale 0.5 the
            // label is 4 pt and is lifted by 2 × RatioY dots.
            painter.setFont(SheetFont(RoundHalfEven(8 * scale), false));
            const int lift = RoundHalfEven(4 * Layout.RatioY * scale);
            DrawStrip(painter, slot.left(), slot.top() - lift - painter.fontMetrics().height(), QString::number(p));
        }
        PrintSheetTexts(painter, sheet);
    } catch (const std::exception &e) {
        // The painter is ended before the message so the print job is closed. An exception from
        // RenderPage stops printing at that page.
        painter.end();
        QMessageBox::warning(this, GetAppTitle(), ExceptionMessage(e));
        return false;
    }
    // end() reports whether the job could be finished.
    return painter.end();
}

QRect TPrintTextDlg::SheetRect(const QRect &box) const
{
    // An 8-pixel border is kept around the sheet inside the preview box.
    const QRect area = box.adjusted(8, 8, -8, -8);
    const double sheetW = std::max(1, Layout.SheetWidth), sheetH = std::max(1, Layout.SheetHeight);
    // The sheet is fitted inside the area with its aspect ratio kept: width first, then height if
    // the sheet would be too tall. For example, a 400×300 area and a 2100×2970 sheet give h ≈
    // 565.7, which is more than 300, so h = 300 and w ≈ 212.1. The result is then centred.
    double w = area.width(), h = w * sheetH / sheetW;
    if (h > area.height()) {
        h = area.height();
        w = h * sheetW / sheetH;
    }
    w = std::max(1.0, w);
    h = std::max(1.0, h);
    return QRect(area.left() + RoundHalfEven((area.width() - w) / 2),
                 area.top() + RoundHalfEven((area.height() - h) / 2), RoundHalfEven(w), RoundHalfEven(h));
}

void TPrintTextDlg::PaintPreview(QPainter &painter, const QRect &box)
{
    const QRect sheet = SheetRect(box);
    painter.fillRect(sheet, Qt::white);
    const double sheetW = std::max(1, Layout.SheetWidth), sheetH = std::max(1, Layout.SheetHeight);
    // Slot coordinates are multiplied by the scale as well as by the preview's pixels per sheet
    // unit, so the pages zoom with the scale while the sheet keeps its size.
    const double fx = sheet.width() * Layout.Scale / sheetW, fy = sheet.height() * Layout.Scale / sheetH;
    const QFont labelFont = SheetFont(8, false);

    painter.save();
    // The clip keeps pages and labels that overrun the sheet inside its frame.
    painter.setClipRect(sheet);
    const int32_t last = Layout.LastPageOfSheet(Layout.CurrentSheet);
    for (int32_t p = Layout.FirstPageOfSheet(Layout.CurrentSheet); p <= last; ++p) {
        const QRect slot = Layout.Slot(p);
        // The two corners are rounded separately, so neighbouring slots meet without gaps. The -1
        // turns the rounded far edges into the inclusive corners that QRect expects.
        const QRect mapped(QPoint(sheet.left() + RoundHalfEven(slot.left() * fx),
                                  sheet.top() + RoundHalfEven(slot.top() * fy)),
                           QPoint(sheet.left() + RoundHalfEven((slot.left() + slot.width()) * fx) - 1,
                                  sheet.top() + RoundHalfEven((slot.top() + slot.height()) * fy) - 1));
        QImage page;
        try {
            FEdit.RenderPage(page, p - 1);
        } catch (const std::exception &) {
            page = QImage();  // a page too large to draw: its frame and label only
        }
        if (!page.isNull())
            painter.drawImage(mapped, page);
        painter.setPen(Qt::black);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(mapped.adjusted(-1, -1, 0, 0));

        // The label in sheet pixels, stretched like the page.
        painter.save();
        painter.translate(sheet.topLeft());
        // The label's font and offset grow with the scale, just as in Print.
        painter.scale(fx, fy);
        painter.setFont(labelFont);
        const int h = painter.fontMetrics().height();
        DrawStrip(painter, slot.left(), slot.top() - 4 - h, QString::number(p), slot.width());
        painter.restore();
    }

    // Header and footer at their places on the printer page.
    painter.translate(sheet.topLeft());
    // This transform leaves out Layout.Scale, so the header and footer keep their size while the
    // pages zoom.
    painter.scale(sheet.width() / sheetW, sheet.height() / sheetH);
    painter.setFont(SheetFont(12, true));
    DrawStrip(painter, Layout.Margin, 8, Layout.HeaderText(FFileName, Layout.CurrentSheet));
    painter.setFont(SheetFont(8, false));
    DrawStrip(painter, Layout.Margin, int(sheetH) - 8 - painter.fontMetrics().height(), FooterText());
    painter.restore();

    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    // The sheet frame is drawn after restore, so the clip does not cut it and it stays visible
    // just outside the sheet.
    painter.drawRect(sheet.adjusted(-1, -1, 0, 0));
}

// ---- Entry -----------------------------------------------------------------

void ExecutePrintText(QWidget *parent, TKQEdit &edit, const QString &fileName)
{
    // HighResolution makes the printer's logical DPI its real resolution, which MeasurePrinter
    // reads. The printer lives in this scope and the dialog only holds a reference to it.
    QPrinter printer(QPrinter::HighResolution);
    TPrintTextDlg dialog(edit, fileName, printer, parent);
    dialog.Execute();
}
