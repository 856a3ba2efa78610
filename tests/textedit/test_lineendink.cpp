// A character whose ink fills its whole cell ("ß" in Liberation Mono 9 pt)
// keeps all of its ink at a line's end with character spacing: typed into the
// shown window, in the page the sign gets, and after saving and opening the
// text again.
#include "foundation/fontfactory.h"
#include "textedit/embedded.h"
#include "textedit/kqtfile.h"
#include "textedit/widgets/kqeditview.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

const QString Family = QStringLiteral("Liberation Mono");
const QString Eszett(QChar(0xDF));

int RedPixels(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            n += (rgb.pixel(x, y) & 0xFFFFFF) == 0xFF0000;
    return n;
}

// The ink of one glyph drawn whole, far from any edge.
int WholeGlyphInk()
{
    QImage canvas(100, 100, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    QPainter p(&canvas);
    PrepareTextPainter(p);
    p.setFont(MakeSignFont(Family, 9, 0));
    p.setPen(Qt::red);
    DrawCellText(p, 40, 40, Eszett);
    p.end();
    return RedPixels(canvas);
}

struct Shown {
    std::unique_ptr<TKQEditView> View;
    Shown(TKQEdit &e, int zoom) : View(std::make_unique<TKQEditView>(e))
    {
        View->resize(600, 400);
        View->show();
        View->setFocus();
        View->Changed();
        View->SetZoom(zoom);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(View.get()));
    }
    // What the window shows now, after the repaints its edits asked for,
    // without the caret (it inverts what it stands on while it blinks).
    int Ink() const
    {
        View->clearFocus();
        QCoreApplication::processEvents();
        const QImage window = View->screen()->grabWindow(View->winId()).toImage();
        const QRect area(View->viewport()->mapTo(View.get(), QPoint(0, 0)), View->viewport()->size());
        return RedPixels(window.copy(area));
    }
};

int ExportInk(TKQEdit &e)
{
    int ink = 0;
    for (int p = 0; p < ExportPageCount(e); ++p)
        ink += RedPixels(RenderExportPicture(e, p));
    return ink;
}

struct LineEndCase {
    const char *Name;
    uint8_t HorzAlign;
    int32_t CharSpace;
    int32_t PageWidth;
    QString Text;  // "\n" a line break, "\t" a tab; each line ends with an eszett
};

} // namespace

TEST(LineEndInk, AnEszettAtALineEndKeepsAllItsInkWithCharacterSpacing)
{
    if (!QFontInfo(MakeSignFont(Family, 9, 0)).family().contains(Family))
        GTEST_SKIP() << "Liberation Mono is not installed";
    const int whole = WholeGlyphInk();
    ASSERT_GT(whole, 0);
    const LineEndCase cases[] = {
        {"left, breaks", 1, 1, 21, Eszett + "\n" + Eszett.repeated(2) + "\n" + Eszett.repeated(3)},
        {"left, wrapped", 1, 2, 22, Eszett.repeated(9)},
        {"auto, wrapped", 0, 1, 29, Eszett.repeated(9)},
        {"right", 2, 2, 40, Eszett.repeated(3) + "\n" + Eszett},
        {"centre", 3, 2, 34, Eszett.repeated(4)},
        // A tab with no room left after the spacing starts the next line.
        {"right, before a tab", 2, 2, 15, Eszett.repeated(2) + "\t" + Eszett},
        // Justification widens the gaps before a tab.
        {"justified, tabs", 4, 1, 44, Eszett + "\t" + Eszett.repeated(2) + "\t" + Eszett + "\t" + Eszett.repeated(3)},
        // The return arrow after the last eszett stands on its right column.
        {"left, negative spacing", 1, -1, 40, Eszett + "\n" + Eszett.repeated(2)},
        {"right, negative spacing", 2, -1, 40, Eszett.repeated(3) + "\n" + Eszett},
    };
    QTemporaryDir dir;
    for (const LineEndCase &c : cases) {
        for (int zoom : {100, 200}) {
            SCOPED_TRACE(testing::Message() << c.Name << ", zoom " << zoom);
            const int k = zoom / 100;
            const int want = int(c.Text.count(QChar(0xDF))) * whole;
            TKQEdit e;
            e.FontList[0] = TKQFont(Family, 1, 0, 9);
            e.SelectedFont = e.FontList[0];
            e.SelectedColor = 0;  // red
            e.PageWidth = c.PageWidth;
            e.PageHeight = 100;
            e.HorzAlign = c.HorzAlign;
            e.CharSpace = c.CharSpace;
            e.TabSize = 12;
            e.Reformat();
            {
                Shown shown(e, zoom);
                for (QChar ch : c.Text) {
                    if (ch == QLatin1Char('\n'))
                        QTest::keyClick(shown.View.get(), Qt::Key_Return);
                    else if (ch == QLatin1Char('\t'))
                        QTest::keyClick(shown.View.get(), Qt::Key_Tab);
                    else
                        QTest::keyClicks(shown.View.get(), QString(ch));
                }
                EXPECT_EQ(shown.Ink(), want * k * k) << "typed, in the window";
                EXPECT_EQ(ExportInk(e), want) << "the page the sign gets";
            }
            const QString file = dir.filePath(QStringLiteral("eszett.kqt"));
            SaveToFile(e, file);
            TKQEdit opened;
            LoadFromFile(opened, file);
            Shown shown(opened, zoom);
            EXPECT_EQ(shown.Ink(), want * k * k) << "opened again, in the window";
            EXPECT_EQ(ExportInk(opened), want) << "opened again, the page the sign gets";
        }
    }
}

// The page the sign gets over many page widths, alignments, spacings,
// margins, tabs and wraps: no eszett loses ink at a line's end.
TEST(LineEndInk, EveryEszettIsWholeOverWidthsAlignmentsSpacingsAndTabs)
{
    if (!QFontInfo(MakeSignFont(Family, 9, 0)).family().contains(Family))
        GTEST_SKIP() << "Liberation Mono is not installed";
    const int whole = WholeGlyphInk();
    const QString texts[] = {
        Eszett + "\n" + Eszett.repeated(2) + "\n" + Eszett.repeated(3),
        Eszett.repeated(2) + " " + Eszett.repeated(3) + " " + Eszett + " " + Eszett.repeated(4),
        Eszett.repeated(24),
        Eszett + "\t" + Eszett.repeated(2) + "\t" + Eszett + "\t" + Eszett.repeated(3),
    };
    int cut = 0;
    std::string first;
    for (const QString &text : texts)
        for (int32_t width : {20, 21, 22, 29, 35, 43, 44, 50})
            for (uint8_t align : {0, 1, 2, 3, 4})
                for (int32_t space : {0, 1, 2, 3})
                    for (int32_t margin : {0, 2})
                        for (bool wrap : {false, true}) {
                            TKQEdit e;
                            e.FontList[0] = TKQFont(Family, 1, 0, 9);
                            e.SelectedFont = e.FontList[0];
                            e.PageWidth = width;
                            e.PageHeight = 300;
                            e.HorzAlign = align;
                            e.CharSpace = space;
                            e.MarginLeft = e.MarginRight = margin;
                            e.WordWrap = wrap;
                            e.TabSize = 12;
                            for (QChar ch : text) {
                                if (ch == QLatin1Char('\n'))
                                    e.PutInGap(kcLineBreak);
                                else if (ch == QLatin1Char('\t'))
                                    e.PutInGap(kcTab);
                                else
                                    e.InsertChars(QString(ch));
                            }
                            e.Reformat();
                            const int ink = ExportInk(e), want = int(text.count(QChar(0xDF))) * whole;
                            if (ink != want && cut++ == 0)
                                first = (QStringLiteral("width %1, alignment %2, spacing %3, margins %4, wrap %5, "
                                                        "text %6: %7 of %8 pixels")
                                             .arg(width).arg(align).arg(space).arg(margin).arg(wrap)
                                             .arg(text).arg(ink).arg(want))
                                            .toStdString();
                        }
    EXPECT_EQ(cut, 0) << "first: " << first;
}

// A line that ends because the next cell is too tall for the page keeps its
// last eszett whole: it is placed and spaced with all its cells.
TEST(LineEndInk, AnEszettEndingAFullPageKeepsAllItsInk)
{
    if (!QFontInfo(MakeSignFont(Family, 9, 0)).family().contains(Family))
        GTEST_SKIP() << "Liberation Mono is not installed";
    const int whole = WholeGlyphInk();
    for (uint8_t align : {1, 2, 3, 4})
        for (int32_t space : {-1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << "alignment " << int(align) << ", spacing " << space);
            TKQEdit e;
            e.FontList[0] = TKQFont(Family, 1, 0, 9);
            e.FontList.Add(TKQFont(Family, 1, 0, 18));
            e.SelectedFont = e.FontList[0];
            e.PageWidth = 60;
            e.HorzAlign = align;
            e.CharSpace = space;
            e.InsertChars(Eszett);
            e.PutInGap(kcLineBreak);
            e.InsertChars(Eszett + " " + Eszett.repeated(2));
            e.Reformat();
            e.PageHeight = 2 * e.TextInfo.Pages[0].Lines[0].Height;
            e.InsertFormatCell(kcFont | 1);
            e.InsertChars(QStringLiteral(" "));  // too tall for the page
            e.Reformat();
            ASSERT_EQ(e.TextInfo.Pages[0].Count(), 2);
            ASSERT_EQ(e.TextInfo.Pages[0].Lines[1].Flags & (lf::PageFull | lf::Forced), lf::PageFull);
            EXPECT_EQ(ExportInk(e), 4 * whole);
        }
}
