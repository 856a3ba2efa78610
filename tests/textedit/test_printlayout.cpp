// The print layout: scale fitting, pages per sheet, slots and sheet headers
// for printer sheets given as a resolution ratio and a page size.
#include "textedit/printlayout.h"

#include "textedit/pageprops.h"

#include <gtest/gtest.h>

namespace {

// A4 on a 600 dpi printer seen from a 96 dpi screen: 4960 x 7016 printer
// pixels, a sheet of 794 x 1123 screen pixels, 730 x 1059 inside the margins.
constexpr double A4Ratio = 600.0 / 96;
constexpr double A4Width = 4960, A4Height = 7016;

TPrintLayout MakeLayout(int32_t pw, int32_t ph, int32_t first, int32_t last, double ratio = A4Ratio,
                        double width = A4Width, double height = A4Height)
{
    TPrintLayout l;
    l.PageWidth = pw;
    l.PageHeight = ph;
    l.FirstPage = first;
    l.LastPage = last;
    l.Measure(ratio, ratio, width, height);
    return l;
}

struct TFitCase {
    const char *Name;
    int32_t PageWidth, PageHeight, First, Last;
    double Ratio, Width, Height;
    int32_t SheetWidth, SheetHeight;
    double Scale;
    int32_t Columns, Rows, Sheets, UpDownMax;
};

const TFitCase FitCases[] = {
    // Many small pages per sheet at scale 1.
    {"SignOnA4", 160, 32, 1, 5, A4Ratio, A4Width, A4Height, 794, 1123, 1.0, 3, 16, 1, 23},
    // One page per sheet: five sheets; two per sheet: three.
    {"OnePerSheet", 600, 900, 1, 5, A4Ratio, A4Width, A4Height, 794, 1123, 1.0, 1, 1, 5, 7},
    {"TwoPerSheet", 600, 480, 1, 5, A4Ratio, A4Width, A4Height, 794, 1123, 1.0, 1, 2, 3, 7},
    // Wider than the sheet: reduced until it fits across.
    {"WiderThanSheet", 4096, 512, 1, 12, A4Ratio, A4Width, A4Height, 794, 1123, 730.0 / 4096, 1, 10, 2, 1},
    // Taller than the sheet: reduced until it fits down, columns follow.
    {"TallerThanSheet", 100, 2000, 1, 3, A4Ratio, A4Width, A4Height, 794, 1123, 1059.0 / 2000, 10, 1, 1, 34},
    // Halves round to even: 1589 / 2 = 794.5 gives 794, 2245 / 2 gives 1122.
    {"HalvesToEven", 160, 32, 1, 1, 2.0, 1589, 2245, 794, 1122, 1.0, 3, 16, 1, 7},
    // A sheet smaller than its margins still gives a positive scale.
    {"SheetSmallerThanMargins", 160, 32, 1, 4, 1.0, 50, 40, 50, 40, 1.0 / 160, 1, 2, 2, 1},
};

class PrintFit : public ::testing::TestWithParam<TFitCase> {};

TEST_P(PrintFit, ScaleAndGrid)
{
    const TFitCase &c = GetParam();
    const TPrintLayout l = MakeLayout(c.PageWidth, c.PageHeight, c.First, c.Last, c.Ratio, c.Width, c.Height);
    EXPECT_EQ(l.SheetWidth, c.SheetWidth);
    EXPECT_EQ(l.SheetHeight, c.SheetHeight);
    EXPECT_DOUBLE_EQ(l.Scale, c.Scale);
    EXPECT_GT(l.Scale, 0);
    EXPECT_GT(l.MinScale, 0);
    EXPECT_LE(l.MinScale, l.MaxScale);
    EXPECT_EQ(l.Columns, c.Columns);
    EXPECT_EQ(l.Rows, c.Rows);
    EXPECT_EQ(l.SheetCount, c.Sheets);
    EXPECT_EQ(l.UpDownMaximum(), c.UpDownMax);
}

INSTANTIATE_TEST_SUITE_P(Cases, PrintFit, ::testing::ValuesIn(FitCases),
                         [](const auto &info) { return std::string(info.param.Name); });

TEST(PrintLayout, RoundsHalvesToEven)
{
    const struct {
        double In;
        int32_t Out;
    } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {2.4999, 2}, {1e12, INT32_MAX}};
    for (const auto &c : cases)
        EXPECT_EQ(RoundHalfEven(c.In), c.Out) << c.In;
}

TEST(PrintLayout, PagesTwoToThreeShareOneSheetSideBySide)
{
    const TPrintLayout l = MakeLayout(160, 32, 2, 3);
    EXPECT_EQ(l.SheetCount, 1);
    EXPECT_EQ(l.FirstPageOfSheet(0), 2);
    EXPECT_EQ(l.LastPageOfSheet(0), 3);
    // Margin, then the label gap above each row.
    EXPECT_EQ(l.Slot(2), QRect(32, 64, 160, 32));
    EXPECT_EQ(l.Slot(3), QRect(32 + 192, 64, 160, 32));
    // In printer pixels: x 6.25 at scale 1.
    EXPECT_EQ(l.PrinterSlot(3), QRect(1400, 400, 1000, 200));
}

TEST(PrintLayout, SlotsWrapIntoRowsAndSheets)
{
    TPrintLayout l = MakeLayout(600, 480, 1, 5);
    ASSERT_EQ(l.PagesPerSheet(), 2);
    EXPECT_EQ(l.Slot(1), QRect(32, 64, 600, 480));
    EXPECT_EQ(l.Slot(2), QRect(32, 64 + 512, 600, 480));
    EXPECT_EQ(l.Slot(3), l.Slot(1));  // first of the second sheet
    EXPECT_EQ(l.FirstPageOfSheet(2), 5);
    EXPECT_EQ(l.LastPageOfSheet(2), 5);
    // At a scale of one half the margin doubles in sheet pixels.
    l.SetScale(0.5);
    EXPECT_EQ(l.Slot(1).topLeft(), QPoint(64, 96));
}

TEST(PrintLayout, HeaderNumbersSheets)
{
    TPrintLayout l = MakeLayout(600, 900, 1, 5);
    EXPECT_EQ(l.HeaderText(QStringLiteral("/home/u/Welcome Sign.kqt"), 0), QStringLiteral("WELCOME SIGN.KQT 1/5"));
    EXPECT_EQ(l.HeaderText(QStringLiteral("a%1b.kqt"), 4), QStringLiteral("A%1B.KQT 5/5"));
    // The sheet shown stays within the sheets when the layout changes.
    l.CurrentSheet = 4;
    l.SetScale(0.25);
    EXPECT_EQ(l.SheetCount, 1);
    EXPECT_EQ(l.CurrentSheet, 0);
}

TEST(PrintLayout, ChosenScaleIsHeldAndKeptOverAMeasure)
{
    TPrintLayout l = MakeLayout(160, 32, 1, 500);
    l.SetScale(0.5);
    EXPECT_EQ(l.Columns, 7);   // (1460 + 32) div 192
    EXPECT_EQ(l.Rows, 33);     // 2118 div 64
    EXPECT_EQ(l.SheetCount, 3);
    l.Measure(A4Ratio, A4Ratio, A4Width, A4Height);
    EXPECT_DOUBLE_EQ(l.Scale, 0.5);

    l.SetScale(100);
    EXPECT_DOUBLE_EQ(l.Scale, l.MaxScale);
    EXPECT_DOUBLE_EQ(l.Scale, 730.0 / 160);
    l.SetScale(0.01);
    EXPECT_DOUBLE_EQ(l.Scale, 0.16);  // one printer pixel per sign pixel

    // A chosen scale the new sheet cannot hold gives way to the fit.
    l.SetScale(4);
    l.Measure(1, 1, 400, 400);
    EXPECT_DOUBLE_EQ(l.Scale, 1);
}

TEST(PrintLayout, UpDownChoosesColumns)
{
    TPrintLayout l = MakeLayout(160, 32, 1, 5);
    EXPECT_EQ(l.UpDownPosition(), 23 - 3 + 1);
    l.SetUpDownPosition(l.UpDownMaximum());  // one column, as wide as the sheet allows
    EXPECT_DOUBLE_EQ(l.Scale, 730.0 / 160);
    EXPECT_EQ(l.Columns, 1);
    l.SetUpDownPosition(21);  // three columns
    EXPECT_DOUBLE_EQ(l.Scale, 730.0 / (3 * 192 - 32));
    EXPECT_EQ(l.Columns, 3);
    EXPECT_EQ(l.UpDownPosition(), 21);
}

TEST(PrintLayout, EmptyRangeAndZeroPageNeverDivideByZero)
{
    const TPrintLayout l = MakeLayout(0, 0, 1, 0, 0, 0, 0);
    EXPECT_EQ(l.Columns, 1);
    EXPECT_EQ(l.Rows, 1);
    EXPECT_EQ(l.SheetCount, 1);
    EXPECT_GT(l.Scale, 0);
}

TEST(PageSize, StoredSizesAreHeldWithinThePageSetupRanges)
{
    const struct {
        int32_t W, H, ExpectW, ExpectH;
    } cases[] = {{0, 0, 8, 8}, {-5, 600, 8, 512}, {5000, 513, 4096, 512}, {160, 32, 160, 32}};
    for (const auto &c : cases) {
        TPageProperties pp;
        pp.PageWidth = c.W;
        pp.PageHeight = c.H;
        ClampPageSize(pp);
        EXPECT_EQ(pp.PageWidth, c.ExpectW);
        EXPECT_EQ(pp.PageHeight, c.ExpectH);
    }
}

}  // namespace
