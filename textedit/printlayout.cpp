/*
 * Works out how many message pages fit on a printer sheet and at what scale. Measure converts the
 * printer page into screen pixels and calls Fit. Fit bounds the scale by MinScale and MaxScale,
 * keeps a user scale that lies within them or picks a new one, and then calls Layout to derive the
 * columns, rows and sheet count. SetScale and SetUpDownPosition set a user scale and lay out
 * again. Slot and PrinterSlot place a page from Columns, Rows and Scale, so they rely on a prior
 * Layout.
 */
#include "textedit/printlayout.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <limits>

int32_t RoundHalfEven(double value)
{
    // NaN maps to 0. nearbyint uses the current rounding mode, which by default rounds halves to
    // even: 2.5 gives 2 and 3.5 gives 4.
    if (std::isnan(value))
        return 0;
    const double r = std::nearbyint(value);
    // Values are held at the int range in double before the cast, because converting an
    // out-of-range double to int32_t is undefined.
    if (r >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (r <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(r);
}

namespace {
// Page sizes as divisors: a damaged file may hold 0.
int32_t AtLeastOne(int32_t v) { return std::max<int32_t>(1, v); }
}  // namespace

void TPrintLayout::Measure(double ratioX, double ratioY, double printerWidth, double printerHeight)
{
    RatioX = ratioX > 0 ? ratioX : 1;
    RatioY = ratioY > 0 ? ratioY : 1;
    // For example, a printer width of 4960 at ratio 6.25 gives a sheet 794 screen pixels wide.
    SheetWidth = RoundHalfEven(printerWidth / RatioX);
    SheetHeight = RoundHalfEven(printerHeight / RatioY);
    Fit();
}

int32_t TPrintLayout::UsableWidth() const { return std::max<int32_t>(1, SheetWidth - 2 * Margin); }
int32_t TPrintLayout::UsableHeight() const { return std::max<int32_t>(1, SheetHeight - 2 * Margin); }

void TPrintLayout::Fit()
{
    const int32_t pw = AtLeastOne(PageWidth), ph = AtLeastOne(PageHeight);
    const double w = UsableWidth(), h = UsableHeight();
    // sx and sy are the scales at which one page fills the usable width or the usable height.
    const double sx = w / pw, sy = h / ph;
    MaxScale = std::min(sx, sy);
    // A page never prints smaller than one printer pixel per sign pixel,
    // unless it does not fit.
    MinScale = std::min(1 / std::min(RatioX, RatioY), MaxScale);

    // A user scale survives a new measure only while it still lies in the new range; otherwise the
    // flag is cleared and a scale is chosen.
    if (FUserScale && Scale >= MinScale && Scale <= MaxScale) {
        Layout();
        return;
    }
    FUserScale = false;
    // Where a page fits at scale 1 its factor is 1.
    const int32_t columns1 = (int32_t(w) + Gap) / (pw + Gap);
    const int32_t rows1 = int32_t(h) / (ph + Gap);
    const double fx = columns1 != 0 ? 1 : sx;
    const double fy = rows1 != 0 ? 1 : sy;
    // The smaller factor wins; equal factors below 1 give that factor, and anything else gives
    // scale 1.
    if (fx < fy || (fx == fy && fx < 1))
        Scale = fx;
    else if (fy < fx)
        Scale = fy;
    else
        Scale = 1;
    Layout();
}

void TPrintLayout::Layout()
{
    const int32_t pw = AtLeastOne(PageWidth), ph = AtLeastOne(PageHeight);
    const double scale = Scale > 0 ? Scale : 1;
    // The usable extents are divided by the scale to get the room in page pixels; both counts are
    // at least 1, so a page too large still gets one slot.
    Columns = std::max<int32_t>(1, (RoundHalfEven(UsableWidth() / scale) + Gap) / (pw + Gap));
    Rows = std::max<int32_t>(1, RoundHalfEven(UsableHeight() / scale) / (ph + Gap));
    // An empty or inverted page range counts as 0 pages and still yields one sheet.
    const int64_t pages = std::max<int64_t>(0, int64_t(LastPage) - FirstPage + 1);
    const int64_t perSheet = int64_t(Rows) * Columns;
    // Ceiling division: 7 pages at 2x2 per sheet give 2 sheets. CurrentSheet is then pulled into
    // 0..SheetCount-1.
    SheetCount = int32_t(std::max<int64_t>(1, (pages + perSheet - 1) / perSheet));
    CurrentSheet = std::clamp(CurrentSheet, 0, SheetCount - 1);
}

void TPrintLayout::SetScale(double scale)
{
    // The upper bound never falls below MinScale, so the clamp range stays valid even when
    // MaxScale < MinScale.
    Scale = std::clamp(scale, MinScale, std::max(MinScale, MaxScale));
    FUserScale = true;
    Layout();
}

int32_t TPrintLayout::UpDownMaximum() const
{
    const int32_t pw = AtLeastOne(PageWidth);
    const double minScale = MinScale > 0 ? MinScale : 1;
    // The most columns that fit at MinScale, the smallest scale allowed.
    return std::max<int32_t>(1, (RoundHalfEven(UsableWidth() / minScale) + Gap) / (pw + Gap));
}

// The inverse of SetUpDownPosition: when Columns equals UpDownMaximum, the position is 1.
int32_t TPrintLayout::UpDownPosition() const { return std::max<int32_t>(1, UpDownMaximum() - Columns + 1); }

void TPrintLayout::SetUpDownPosition(int32_t position)
{
    const int32_t pw = AtLeastOne(PageWidth);
    // For example, maximum 5 and position 3 ask for 3 columns; the scale then makes 3 pages and 2
    // gaps span the usable width.
    const int32_t columns = std::max<int32_t>(1, UpDownMaximum() - position + 1);
    const double span = double(columns) * (pw + Gap) - Gap;
    SetScale(UsableWidth() / std::max(1.0, span));
}

int32_t TPrintLayout::FirstPageOfSheet(int32_t sheet) const { return FirstPage + sheet * PagesPerSheet(); }

int32_t TPrintLayout::LastPageOfSheet(int32_t sheet) const
{
    return std::min(LastPage, FirstPageOfSheet(sheet) + PagesPerSheet() - 1);
}

QRect TPrintLayout::Slot(int32_t page) const
{
    const int32_t pw = AtLeastOne(PageWidth), ph = AtLeastOne(PageHeight);
    // Pages fill each sheet row by row. With FirstPage 1, 3 columns and 2 rows, page 8 gives k =
    // 1, so it goes to row 0, column 1.
    const int32_t k = (page - FirstPage) % PagesPerSheet();
    const int32_t row = k / Columns, column = k % Columns;
    // Margin is in sheet pixels at scale 1, so it is divided by Scale to match the 1/Scale
    // coordinates. Each row is also pushed down one Gap, which leaves room above the page.
    const int32_t margin = RoundHalfEven(Margin / Scale);
    const int32_t left = margin + column * (pw + Gap);
    const int32_t top = margin + row * (ph + Gap) + Gap;
    return QRect(QPoint(left, top), QSize(pw, ph));
}

QRect TPrintLayout::PrinterSlot(int32_t page) const
{
    const QRect s = Slot(page);
    // Both corners are scaled and rounded, and the size is taken as their difference.
    const double fx = RatioX * Scale, fy = RatioY * Scale;
    const int32_t left = RoundHalfEven(s.left() * fx), top = RoundHalfEven(s.top() * fy);
    const int32_t right = RoundHalfEven((s.left() + s.width()) * fx);
    const int32_t bottom = RoundHalfEven((s.top() + s.height()) * fy);
    return QRect(QPoint(left, top), QSize(right - left, bottom - top));
}

QString TPrintLayout::HeaderText(const QString &fileName, int32_t sheet) const
{
    // One pass, so a "%1" in the name stays as it is.
    return QStringLiteral("%1 %2/%3")
        .arg(QFileInfo(fileName).fileName().toUpper(), QString::number(sheet + 1), QString::number(SheetCount));
}
