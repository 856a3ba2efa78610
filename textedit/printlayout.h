#pragma once
// How the pages of a text message go onto printer sheets: several pages per
// sheet at one scale, the scale that fits them, the slot of each page and
// the sheet texts. All measures are screen pixels unless named otherwise;
// the printer is known only by its resolution ratio and its page size, so
// the preview, the printing and the tests share one set of numbers.
#include <QRect>
#include <QString>
#include <cstdint>

// Rounding of the layout: to the nearest integer, halves to even; values
// beyond the int range are held at its ends.
int32_t RoundHalfEven(double value);

class TPrintLayout {
public:
    // Sheet margin and the distance between pages (room for the page label).
    int32_t Margin = 32;
    int32_t Gap = 32;

    // Printer pixels per screen pixel.
    double RatioX = 1;
    double RatioY = 1;
    // The printer's page in screen pixels.
    int32_t SheetWidth = 0;
    int32_t SheetHeight = 0;

    // The message's page size.
    int32_t PageWidth = 1;
    int32_t PageHeight = 1;
    // The pages printed (1-based, inclusive).
    int32_t FirstPage = 1;
    int32_t LastPage = 1;

    double Scale = 1;
    double MaxScale = 1;
    double MinScale = 1;
    int32_t Columns = 1;
    int32_t Rows = 1;
    int32_t SheetCount = 1;
    int32_t CurrentSheet = 0;  // 0-based

    // Takes the printer's resolution ratios and its page size in printer
    // pixels, then fits. A ratio that is not positive counts as 1.
    void Measure(double ratioX, double ratioY, double printerWidth, double printerHeight);
    // Chooses the scale: a scale within [MinScale, MaxScale] that the user
    // chose stays; otherwise scale 1 when a page fits the sheet, else the
    // largest that fits. Then lays out.
    void Fit();
    // Columns, rows and sheets from Scale; Columns, Rows and SheetCount are
    // at least 1.
    void Layout();
    // A scale chosen by the user, held within [MinScale, MaxScale]; lays out.
    void SetScale(double scale);
    // The up-down control: a position of UpDownMaximum() gives one column,
    // each step down one more column. Lays out.
    void SetUpDownPosition(int32_t position);
    int32_t UpDownMaximum() const;
    // Where the up-down control stands for the current columns (at least 1).
    int32_t UpDownPosition() const;

    // The sheet less its margins; never below 1 pixel, so a sheet smaller
    // than its margins still gives a positive scale.
    int32_t UsableWidth() const;
    int32_t UsableHeight() const;

    int32_t PagesPerSheet() const { return Rows * Columns; }
    // The pages of sheet (0-based) within the range; Last < First when none.
    int32_t FirstPageOfSheet(int32_t sheet) const;
    int32_t LastPageOfSheet(int32_t sheet) const;
    // The slot of page (1-based) on its sheet, in sheet coordinates of screen
    // pixels at 1 / Scale: the page's own pixels with the margin and gaps.
    QRect Slot(int32_t page) const;
    // The slot in printer pixels.
    QRect PrinterSlot(int32_t page) const;

    // "%s %d/%d": the file name without its folder in upper case, the sheet
    // (1-based) and the sheet count.
    QString HeaderText(const QString &fileName, int32_t sheet) const;

private:
    bool FUserScale = false;
};
