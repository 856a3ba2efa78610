// What the sign gets is what the window shows: the page files the text
// window's send makes and the pictures Print makes are the same whatever is
// selected, wherever the caret stands and however the window is scrolled, and
// they equal the window's pages at 100 % with nothing selected (the live
// fields, which the page file leaves to the sign, and the break marks, which
// only the window shows, aside). Outside its pages the window shows no more
// than the break marks.
#include "foundation/common.h"
#include "foundation/signcolor.h"
#include "tests/support/embreader.h"
#include "tests/support/testfont.h"
#include "tests/textedit/kqtcheck.h"
#include "tests/textedit/signsetting.h"
#include "textedit/editcmds.h"
#include "textedit/embedded.h"
#include "textedit/kqcaret.h"
#include "textedit/viewlayout.h"
#include "textedit/widgets/kqeditview.h"
#include "textedit/widgets/textform.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <random>
#include <sstream>

using testsupport::TEmbPage;
using testsupport::AsSent;

namespace {

const QRgb MarkPen = qRgb(0x88, 0xAB, 0xDA);  // a break mark of the window, not selected

TDateTime FixedNow()
{
    return DateTimeFromQDateTime(QDateTime(QDate(2026, 6, 1), QTime(10, 20)));
}

// A text window shown on the screen at 100 %, its editor in the test font.
struct TWindow {
    TTextForm Form;
    TKQEdit &E = Form.Editor();

    TWindow(int32_t width, int32_t height, TColor background)
    {
        E.NowFunc = FixedNow;
        E.PageWidth = width;
        E.PageHeight = height;
        E.MarginLeft = E.MarginRight = E.MarginTop = E.MarginBottom = 0;
        E.CharSpace = E.LineSpace = E.OffsetX = E.OffsetY = 0;
        E.HorzAlign = 1;
        E.VertAlign = 5;
        E.SetBackgroundColor(background);
        E.SelectedFont = TKQFont(testsupport::TestFontFamily(), 1, 0, 12);
        E.SetCaretColor(0, clRed, clBlack);
        E.SetCaretOutline(0);
        Form.View().SetZoom(100);
        Form.resize(900, 500);
        Form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Form));
    }
    ~TWindow() { E.SetModified(false); }  // no question on closing

    void Text(const char *s) { E.InsertStyledText(QString::fromLatin1(s)); }
    void Cell(TKQCell cell) { E.InsertStyledCell(cell); }
    void Color(int32_t code, TColor fore = clRed, TColor back = clBlack) { E.SetCaretColor(code, fore, back); }
    void Countdown()
    {
        E.InsertCountdownField(TKQDecounter(FixedNow() + 39.5));
    }
    void TimeField(const char *format)
    {
        TKQTimeFormat f;
        f.SetFormat(QString::fromLatin1(format));
        E.InsertTimeField(f);
    }
    // The text laid out and the window brought up to date with nothing selected.
    void Done()
    {
        E.UpdateLayout();
        Form.View().Changed();
        Form.View().clearFocus();  // the caret would show on the pages
        QCoreApplication::processEvents();
    }

    // What Send sends and what Print prints, page by page.
    QList<QByteArray> Sent() { return SentPages(Form); }
    QList<QImage> Printed()
    {
        QList<QImage> pages;
        for (int page = 0; page < GetPageCount(E); ++page) {
            QImage picture;
            E.RenderPage(picture, page);
            pages << picture.convertToFormat(QImage::Format_RGB32);
        }
        return pages;
    }
    static QList<QByteArray> SentPages(TTextForm &form)
    {
        const TSendPlan plan = form.PlanSend(true);
        QList<QByteArray> files;
        for (int i = 0; i < plan.Files.size(); ++i)
            files << form.MakeSendFile(i).Data;
        return files;
    }

    // The window's client area as the screen shows it.
    QImage Shown()
    {
        QCoreApplication::processEvents();
        QWidget *client = Form.View().viewport();
        client->repaint();
        const QPoint at = client->mapTo(Form.window(), QPoint(0, 0));
        return Form.screen()
            ->grabWindow(Form.window()->winId(), at.x(), at.y(), client->width(), client->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    // The window scrolled, when it must be, to show page p whole.
    QImage ShownWith(int p)
    {
        QImage shown = Shown();
        const QRect r = PageRect(p);
        if (!shown.rect().contains(r)) {
            QScrollBar *h = Form.View().horizontalScrollBar(), *v = Form.View().verticalScrollBar();
            h->setValue(h->value() + r.left() - Form.View().View().GapX);
            v->setValue(v->value() + r.top() - Form.View().View().GapY);
            shown = Shown();
        }
        return shown;
    }
    // Page p in the window's client area (zoom 100 %).
    QRect PageRect(int p)
    {
        TKQLineState s;
        s.View = &Form.View().View();
        s.Page = p;
        return E.GetPageRect(s).ToQRect();
    }
};

// Pixels of page p where the page file or the printed page differ from the
// window, outside the live fields of the page file and the window's break
// marks, within the side margins (the window shows what lies in them, the
// page file does not); -1 when the page is not in the window whole.
struct TDifferences {
    int Sent = 0, Printed = 0;
    QString First;
};
TDifferences CompareWithWindow(TWindow &w, const QImage &shown, int p, const QByteArray &file, const QImage &printed)
{
    TDifferences d;
    const QRect r = w.PageRect(p);
    if (!shown.rect().contains(r)) {
        d.Sent = d.Printed = -1;
        return d;
    }
    const TEmbPage page = testsupport::ReadEmbFile(file);
    const int32_t type = int32_t(page.ColorType);
    auto inField = [&](int x, int y) {
        for (const testsupport::TEmbField &f : page.Fields)
            if (x >= f.Left && x < f.Left + f.Width && y >= int16_t(f.Top) && y < int16_t(f.Top) + f.Height)
                return true;
        return false;
    };
    const int left = std::max(0, w.E.MarginLeft), right = w.E.PageWidth - std::max(0, w.E.MarginRight);
    for (int y = 0; y < r.height(); ++y)
        for (int x = left; x < right; ++x) {
            const QRgb window = shown.pixel(r.left() + x, r.top() + y) | 0xFF000000u;
            if (window == MarkPen)
                continue;
            if ((printed.pixel(x, y) | 0xFF000000u) != window && d.Printed++ == 0 && d.First.isEmpty())
                d.First = QStringLiteral("printed page %1 at %2,%3: %4 where the window shows %5")
                              .arg(p).arg(x).arg(y).arg(printed.pixel(x, y), 0, 16).arg(window, 0, 16);
            if (inField(x, y))
                continue;
            const QRgb sent = page.Picture.pixel(x, y) | 0xFF000000u;
            if (sent != AsSent(window, type) && d.Sent++ == 0 && d.First.isEmpty())
                d.First = QStringLiteral("sent page %1 at %2,%3: %4 where the window shows %5")
                              .arg(p).arg(x).arg(y).arg(sent, 0, 16).arg(window, 0, 16);
        }
    return d;
}

// Pixels round the pages (in the gaps that belong to them) that are neither
// the page block, the frame nor a break mark.
int PaintedOutsideThePages(TWindow &w, const QImage &shown)
{
    const QRgb block = ToQColor(ViewPageBlockColor).rgb(), frame = ToQColor(ViewPageFrameColor).rgb();
    const int gapX = w.Form.View().View().GapX, gapY = w.Form.View().View().GapY;
    int painted = 0;
    for (int p = 0; p < GetPageCount(w.E); ++p) {
        const QRect page = w.PageRect(p);
        const QRect grown = page.adjusted(-gapX, -gapY, gapX, gapY) & shown.rect();
        for (int y = grown.top(); y <= grown.bottom(); ++y)
            for (int x = grown.left(); x <= grown.right(); ++x) {
                const QRgb c = shown.pixel(x, y) | 0xFF000000u;
                painted += !page.contains(x, y) && c != block && c != frame && c != MarkPen;
            }
    }
    return painted;
}

// The text saved and opened again in a new window sends and prints what it
// did: an empty string, or what differs.
QString ReopenedDifference(TWindow &w, const QList<QByteArray> &sent, const QList<QImage> &printed)
{
    TWindow reopened(w.E.PageWidth, w.E.PageHeight, w.E.BackgroundColor);
    if (!kqtcheck::Open(reopened.E, kqtcheck::Save(w.E)))
        return QStringLiteral("the saved text does not open");
    reopened.Done();
    const QList<QByteArray> again = reopened.Sent();
    if (again.size() != sent.size())
        return QStringLiteral("%1 pages sent after a reopen, %2 before").arg(again.size()).arg(sent.size());
    for (int p = 0; p < sent.size(); ++p)
        if (again[p] != sent[p])
            return QStringLiteral("other bytes sent for page %1 after a reopen").arg(p);
    if (reopened.Printed() != printed)
        return QStringLiteral("other pages printed after a reopen");
    return {};
}

} // namespace

// Select All, the caret in the text and a selection of some cells leave the
// page file and the printed page as they are without a selection: the back
// colour of colour 8 and of a custom pair keeps its cells, as in the window.
TEST(SentPage, ASelectionChangesNeitherThePageFileNorThePrintedPage)
{
    struct Case {
        const char *Name;
        std::function<void(TWindow &)> Make;
    };
    const Case cases[] = {
        {"colour 8, then red", [](TWindow &w) {
             w.Color(8);
             w.Text("AI");
             w.Cell(kcLineBreak);
             w.Text("H");
             w.Color(0);
             w.Text("A");
         }},
        {"a custom pair", [](TWindow &w) {
             w.Color(CustomColorCode, clLime, clBlue);
             w.Text("AI");
             w.Cell(kcLineBreak);
             w.Text("H TA");
         }},
    };
    const TSignSetting sign(sctTriColour, false);
    for (const Case &c : cases) {
        TWindow w(100, 100, clLime);
        c.Make(w);
        w.Done();
        const QList<QByteArray> sent = w.Sent();
        const QList<QImage> printed = w.Printed();
        ASSERT_EQ(sent.size(), 1) << c.Name;

        const std::pair<const char *, std::function<void()>> selections[] = {
            {"Select All", [&] { w.Form.View().Command(CM_EDITSELECTALL); }},
            {"the first line", [&] {
                 w.E.SetSelAnchor(1);
                 MoveCaret(w.E, w.E.PhysicalIndex(4));
                 w.Form.View().Changed();
             }},
            {"the caret inside", [&] {
                 w.E.SetSelAnchor(0);
                 MoveCaret(w.E, w.E.PhysicalIndex(3));
                 w.Form.View().Changed();
             }},
        };
        for (const auto &[name, select] : selections) {
            select();
            w.Shown();  // the window paints its selection
            const QList<QByteArray> now = w.Sent();
            ASSERT_EQ(now.size(), 1);
            EXPECT_EQ(now[0].size(), sent[0].size()) << c.Name << ", " << name;
            EXPECT_TRUE(now[0] == sent[0]) << c.Name << ", " << name;
            EXPECT_TRUE(w.Printed()[0] == printed[0]) << c.Name << ", " << name;
        }
    }
}

// A cycling colour goes on through a live field as the window draws it: the
// text after the field is sent in the colours the window shows it in.
TEST(SentPage, TheTextAfterALiveFieldIsSentInTheColoursTheWindowShows)
{
    const TSignSetting sign(sctTriColour, false);
    TWindow w(200, 40, clBlack);
    w.Color(8);
    w.Countdown();  // "040 days": eight characters take the cycle on by two
    w.Text("AI");
    w.Cell(kcLineBreak);
    w.Text("H");
    w.Done();
    const QImage shown = w.Shown();
    const TDifferences d = CompareWithWindow(w, shown, 0, w.Sent()[0], w.Printed()[0]);
    EXPECT_EQ(d.Sent, 0) << d.First.toStdString();
    EXPECT_EQ(d.Printed, 0) << d.First.toStdString();
}

// On a turned sign the field's cell stands in the page file where the window
// draws the field: the rows of the window's field ink are those of its glyph
// picture placed at the cell's top.
TEST(SentPage, ALiveFieldStandsInThePageFileWhereTheWindowDrawsIt)
{
    for (const bool turned : {false, true}) {
        const TSignSetting sign(sctSingleColour, turned);
        TWindow w(100, 40, clBlack);
        w.TimeField("'AHA'");
        w.Done();
        const QImage shown = w.Shown();
        const TEmbPage page = testsupport::ReadEmbFile(w.Sent()[0]);
        ASSERT_EQ(page.Fields.size(), 1u);
        const testsupport::TEmbField &field = page.Fields[0];
        const testsupport::TEmbGlyph *glyph = field.Glyph(128);
        ASSERT_TRUE(glyph && !glyph->Picture.isNull());

        auto inkRows = [](const QImage &image, const QRect &area, int shift) {
            std::vector<int> rows;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if ((image.pixel(x, y) & 0xFFFFFF) != 0) {
                        rows.push_back(y + shift);
                        break;
                    }
            return rows;
        };
        const QRect page0 = w.PageRect(0);
        const std::vector<int> window = inkRows(shown, QRect(page0.left(), page0.top(), 60, 40), -page0.top());
        const std::vector<int> sent = inkRows(glyph->Picture, glyph->Picture.rect(), int16_t(field.Top));
        EXPECT_EQ(window, sent) << (turned ? "turned" : "upright") << ": the cell's top is " << int16_t(field.Top);
    }
}

// With the sign turned the cells' back colours stay on the page, at 100 %
// and at 400 %: round the pages the window shows nothing but break marks.
TEST(SentPage, ATurnedSignsBackColoursStayOnThePage)
{
    const TSignSetting sign(sctTriColour, true);
    TWindow w(64, 32, clBlack);
    w.Color(18);  // black on yellow
    w.Text("HOT AIT HIT TOTA gjA HAT");
    w.Done();
    EXPECT_EQ(PaintedOutsideThePages(w, w.Shown()), 0) << "at 100 %";

    w.Form.View().SetZoom(400);
    const QImage shown = w.Shown();
    const QRgb block = ToQColor(ViewPageBlockColor).rgb(), frame = ToQColor(ViewPageFrameColor).rgb();
    int painted = 0;
    const QRect page = w.PageRect(0);
    const QRect zoomed(page.left() * 4, page.top() * 4, page.width() * 4, page.height() * 4);
    for (int y = zoomed.top() - 80; y < zoomed.bottom() + 80; ++y)
        for (int x = zoomed.right() + 1; x < zoomed.right() + 80; ++x)
            if (shown.rect().contains(x, y)) {
                const QRgb c = shown.pixel(x, y) | 0xFF000000u;
                painted += c != block && c != frame && c != MarkPen;
            }
    EXPECT_EQ(painted, 0) << "at 400 %, right of the page";
}

namespace {

// The cells from logical index from up to to.
std::vector<TKQCell> CellsBetween(TKQEdit &e, int32_t from, int32_t to)
{
    std::vector<TKQCell> cells;
    for (int32_t i = from; i < to; ++i) {
        int32_t at = e.PhysicalIndex(i);
        cells.push_back(0);
        e.NextCell(at, cells.back());
    }
    return cells;
}

bool IsField(TKQCell cell)
{
    return CellKind(cell) >= kcTimeField && CellKind(cell) <= kcCountdown;
}

// Generated texts are checked in shards, each its own test: a busy machine
// gives each room of its own. A shard checks the texts of its seeds.
template <int ShardCount, int TextCount>
class GeneratedShards : public testing::TestWithParam<int> {
public:
    static constexpr int Shards = ShardCount, PerShard = TextCount / ShardCount;
    const int FirstSeed = 1 + GetParam() * PerShard, LastSeed = FirstSeed + PerShard - 1;
};

const TColor Colours[] = {clBlack, clRed, clLime, clYellow, clBlue, clAqua, clFuchsia, clWhite};

// The live field cells of page p in the text, which the window draws all.
int FieldCellsOn(TKQEdit &e, int p)
{
    const TKQPageInfo &page = e.TextInfo.Pages[size_t(p)];
    const std::vector<TKQCell> cells = CellsBetween(e, page.Lines.front().StartCell, page.NextStart);
    return int(std::count_if(cells.begin(), cells.end(), IsField));
}

} // namespace

// A field's ink stays in its cell, where the sign shows the field: a first
// character whose ink starts left of its advance ("j" of the test font) or a
// last one whose ink ends right of it (an italic "f") is cut at the cell's
// edge in the window and in print, at a line's start and after other cells,
// with any character spacing. (Both sides are drawn by the program: the
// italic needs only some font that slants.)
TEST(SentPage, ALiveFieldsInkStaysInTheCellTheSignGets)
{
    struct Case {
        const char *Name;
        TKQFont Font;
        const char *Format;
    };
    const Case cases[] = {
        {"ink left of the cell", TKQFont(testsupport::TestFontFamily(), 1, 0, 12), "'jA'"},
        {"ink right of the cell", TKQFont(QStringLiteral("Liberation Serif"), 1, 2, 18), "'ff'"},
    };
    const TSignSetting sign(sctTriColour, false);
    for (const Case &c : cases)
        for (const char *before : {"", "A", "A "})
            for (int32_t space : {-1, 0, 2}) {
                TWindow w(100, 30, clBlack);
                w.E.CharSpace = space;
                w.E.SelectedFont = c.Font;
                w.Text(before);
                w.TimeField(c.Format);
                w.Text("A");
                w.Done();
                const QList<QByteArray> sent = w.Sent();
                ASSERT_EQ(sent.size(), 1);
                ASSERT_EQ(testsupport::ReadEmbFile(sent[0]).Fields.size(), 1u);
                const TDifferences d = CompareWithWindow(w, w.Shown(), 0, sent[0], w.Printed()[0]);
                EXPECT_EQ(d.Sent, 0) << c.Name << ", after \"" << before << "\", spacing " << space << ": "
                                     << d.First.toStdString();
            }
}

// A live field as the last cell of a line is sent with its page, however the
// line ends: the page is full (the next cell is too tall for it), the line
// wraps at a word or between characters, a break or a tab that starts the
// next line ends it, or the text does.
TEST(SentPage, ALiveFieldThatEndsALineIsSent)
{
    struct Case {
        const char *Name;
        int Width, Height, CharSpace;
        bool WordWrap;
        std::function<void(TWindow &)> End;  // after "A", a line break, "A " and a field
        uint16_t Ends;                       // how the field's line ends
    };
    const TKQFont tall(testsupport::TestFontFamily(), 1, 0, 24);  // 32 px high
    const auto tallA = [&](TWindow &w) {
        w.E.SetCaretFont(tall);
        w.Text("A");
    };
    const Case cases[] = {
        {"the page full", 60, 32, -1, true, tallA, lf::PageFull},
        {"the page full, no word before", 60, 32, -1, false, tallA, lf::PageFull | lf::Forced},
        {"a word wrap", 60, 32, -1, true, [](TWindow &w) { w.Text(" AAAAAAAAAAAA"); }, 0},
        {"a character wrap", 60, 32, -1, false, [](TWindow &w) { w.Text("AAAAAAAAAAAA"); }, lf::Forced},
        {"a line break", 60, 48, -1, true, [](TWindow &w) { w.Cell(kcLineBreak); w.Text("A"); }, lf::HardBreak},
        {"a page break", 60, 32, -1, true, [](TWindow &w) { w.Cell(kcPageBreak); w.Text("A"); },
         lf::HardBreak | lf::PageBreak},
        // No room for the tab after the spacing: it starts the next line.
        {"a tab", 40, 32, 1, true, [](TWindow &w) { w.Cell(kcTab); w.Text("A"); }, lf::TabWrapped},
        {"the end of the text", 60, 32, -1, true, [](TWindow &) {},
         lf::HardBreak | lf::PageBreak | lf::TextEnd | lf::Stop},
    };
    const uint16_t lineEnds =
        lf::HardBreak | lf::PageBreak | lf::TextEnd | lf::PageFull | lf::Forced | lf::Stop | lf::TabWrapped;
    const TSignSetting sign(sctTriColour, false);
    for (const Case &c : cases) {
        TWindow w(c.Width, c.Height, clBlack);
        w.E.WordWrap = c.WordWrap;
        w.E.CharSpace = c.CharSpace;
        w.Color(8);  // the cycle runs on through the field
        w.Text("A");
        w.Cell(kcLineBreak);
        w.Text("A ");
        w.TimeField("'AHA'");
        c.End(w);
        w.Done();
        const uint16_t ends = w.E.TextInfo.Pages[0].Lines[1].Flags;
        EXPECT_EQ(ends & lineEnds, c.Ends) << c.Name;
        const QList<QByteArray> sent = w.Sent();
        const QList<QImage> printed = w.Printed();
        for (int p = 0; p < sent.size(); ++p) {
            const TEmbPage page = testsupport::ReadEmbFile(sent[p]);
            EXPECT_EQ(int(page.Fields.size()), FieldCellsOn(w.E, p))
                << c.Name << ", page " << p << ", line flags " << std::hex << ends;
            const TDifferences d = CompareWithWindow(w, w.ShownWith(p), p, sent[p], printed[p]);
            EXPECT_EQ(d.Sent, 0) << c.Name << ": " << d.First.toStdString();
            EXPECT_EQ(d.Printed, 0) << c.Name << ": " << d.First.toStdString();
        }
    }
}

// On a turned sign a text typed in the window sends and prints after Save and
// a new open what it did before: what the window measures and where it draws
// a cell do not depend on where the editor keeps its format cells, which the
// file writes elsewhere. Each text is typed in front of a letter of other
// attributes, in colour 5 with an outline.
TEST(SentPage, ATurnedSignSendsTheSamePagesAfterSaveAndReopen)
{
    const struct {
        const char *Name;
        QString Font;
        std::function<void(TWindow &)> Type;
    } cases[] = {
        // The test font has no letter wider than "H": the editor's default font.
        {"letters wider than \"H\"", QStringLiteral("Times New Roman"), [](TWindow &w) {
             w.Text("ijklmnopqrst");
             w.Cell(kcTab);
         }},
        {"a field after a narrow letter", testsupport::TestFontFamily(), [](TWindow &w) {
             w.Text("HI");
             w.TimeField("h:nn");
         }},
    };
    for (const int32_t colorType : {sctSingleColour, sctTriColour}) {
        const TSignSetting sign(colorType, true);
        for (const auto &c : cases) {
            TWindow w(100, 40, clBlack);
            w.E.SetCaretFont(TKQFont(c.Font, 1, 0, 8));
            w.Text("b");
            MoveCaret(w.E, w.E.PhysicalIndex(1));
            w.Color(5);
            w.E.SetCaretOutline(1);
            c.Type(w);
            w.Done();
            EXPECT_EQ(ReopenedDifference(w, w.Sent(), w.Printed()).toStdString(), "")
                << c.Name << ", colour type " << colorType;
        }
    }
}

// Generated texts whose live fields stand at the ends of lines, ended in
// every way a line ends: a taller cell that no longer fits the page, a word
// or character wrap, a line or page break, a tab that starts the next line,
// the end of the text. Cycling colours run through the fields, and some
// fields' ink begins left of their cells. Every field the window draws is in
// its page's file, and the page the sign gets, its fields' cells aside, is
// the window's: no field ink outside them, and the colours after a field left
// out of the picture go on as the window draws them.
class GeneratedLineEnds : public GeneratedShards<4, 240> {};

TEST_P(GeneratedLineEnds, EveryFieldTheWindowDrawsIsSent)
{
    const int cycling[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 25};
    const TKQFont normal(testsupport::TestFontFamily(), 1, 0, 12), tall(testsupport::TestFontFamily(), 1, 0, 24);
    enum { PageFull, Wrap, Forced, LineBreak, PageBreak, Tab, TextEnd, Kinds };
    const char *const kindNames[Kinds] = {"page full", "word wrap", "character wrap", "line break",
                                          "page break", "tab", "end of text"};
    int fieldEnds[Kinds] = {};  // lines whose last cell drawn is a field, by how they end
    std::vector<QString> failures;
    for (int seed = FirstSeed; seed <= LastSeed; ++seed) {
        std::mt19937 rnd{uint32_t(seed)};
        auto pick = [&](int n) { return int(rnd() % uint32_t(n)); };
        const TSignSetting sign(pick(SignColorTypeCount), pick(4) == 0);
        TWindow w(64 + 4 * pick(24), 16 + pick(40), Colours[pick(8)]);
        TKQEdit &e = w.E;
        e.HorzAlign = uint8_t(pick(5));
        e.VertAlign = uint8_t(std::array{0, 3, 5, 6}[size_t(pick(4))]);
        e.CharSpace = pick(5) - 1;
        e.LineSpace = pick(2);
        e.WordWrap = pick(4) != 0;
        for (int units = 3 + pick(10); units > 0; --units) {
            if (pick(3) != 0)
                w.Color(pick(2) ? cycling[pick(10)] : pick(33), Colours[pick(8)], Colours[pick(8)]);
            static const char letters[] = "AIHOT ";
            QString run;
            for (int n = pick(4); n > 0; --n)
                run += QLatin1Char(letters[pick(int(sizeof letters) - 1)]);
            if (pick(2))
                run += QLatin1Char(' ');  // a word ends before the field
            if (!run.isEmpty())
                e.InsertStyledText(run);
            switch (pick(5)) {
            case 0: w.TimeField("'AHA'"); break;
            case 1: w.TimeField("'IT'"); break;
            case 2: w.TimeField("'jT'"); break;  // ink left of its cell
            case 3: e.InsertTempField(TKQTempFormat()); break;
            default: w.Countdown(); break;
            }
            switch (units == 1 && pick(2) ? -1 : pick(11)) {  // the text often ends in a field
            case 0:
            case 1:
            case 2: e.SetCaretFont(tall); w.Text("H"); e.SetCaretFont(normal); break;
            case 3: w.Text(" HOTAIHOTAIHOT"); break;
            case 4: w.Text("HOTAIHOTAIHOT"); break;
            case 5: w.Cell(kcLineBreak); break;
            case 6: w.Cell(kcPageBreak); break;
            case 7:
            case 8:
            case 9: w.Cell(kcTab); break;
            default: break;
            }
        }
        w.Done();
        const QString text = QStringLiteral("seed %1 (colour type %2%3)")
                                 .arg(seed)
                                 .arg(SignColorType)
                                 .arg(SignRotate ? QStringLiteral(", turned") : QString());

        // How the lines that end in a field end.
        for (const TKQPageInfo &page : e.TextInfo.Pages)
            for (size_t l = 0; l < page.Lines.size(); ++l) {
                const TKQLineInfo &line = page.Lines[l];
                const int32_t end = l + 1 < page.Lines.size() ? page.Lines[l + 1].StartCell : page.NextStart;
                TKQCell last = kcNoCell;
                for (TKQCell cell : CellsBetween(e, line.StartCell, end))
                    if (IsContentCell(cell) && cell != ' ')
                        last = cell;
                if (!IsField(last))
                    continue;
                const uint16_t f = line.Flags;
                ++fieldEnds[(f & lf::TextEnd)     ? TextEnd
                            : (f & lf::PageBreak) ? PageBreak
                            : (f & lf::HardBreak) ? LineBreak
                            : (f & lf::Forced)    ? Forced
                            : (f & lf::PageFull)  ? PageFull
                            : (f & lf::TabWrapped) ? Tab
                                                   : Wrap];
            }

        const QList<QByteArray> sent = w.Sent();
        const QList<QImage> printed = w.Printed();
        for (int p = 0; p < sent.size(); ++p) {
            const int fields = int(testsupport::ReadEmbFile(sent[p]).Fields.size()), drawn = FieldCellsOn(e, p);
            if (fields != drawn)
                failures.push_back(text + QStringLiteral(": page %1 is sent with %2 fields where the window draws %3")
                                              .arg(p).arg(fields).arg(drawn));
            const TDifferences d = CompareWithWindow(w, w.ShownWith(p), p, sent[p], printed[p]);
            if (d.Sent != 0 || d.Printed != 0)
                failures.push_back(text + QStringLiteral(": %1 sent and %2 printed pixels differ from the window; %3")
                                              .arg(d.Sent).arg(d.Printed).arg(d.First));
        }
    }
    std::ostringstream message;
    message << failures.size() << " differences over " << PerShard << " texts (seeds " << FirstSeed << " to "
            << LastSeed << "):";
    for (size_t i = 0; i < failures.size() && i < 12; ++i)
        message << "\n  " << failures[i].toStdString();
    EXPECT_TRUE(failures.empty()) << message.str();
    for (int k = 0; k < Kinds; ++k)
        EXPECT_GT(fieldEnds[k], 0) << "no line ends in a field at " << kindNames[k];
}

INSTANTIATE_TEST_SUITE_P(SentPage, GeneratedLineEnds, testing::Range(0, GeneratedLineEnds::Shards));

// Generated texts: every colour code, custom pairs, back colours other than
// the page's, fields, breaks, tabs, outlines, alignments, spacings and the
// turned sign, over every colour type; saved and opened again, each sends and
// prints what it did.
class GeneratedTexts : public GeneratedShards<8, 200> {};

TEST_P(GeneratedTexts, SendAndPrintWhatTheWindowShowsWhateverIsSelected)
{
    const int firstSeed = FirstSeed, lastSeed = LastSeed;
    const auto &colours = Colours;
    std::vector<QString> failures;
    int selectionsTried = 0;
    for (int seed = firstSeed; seed <= lastSeed; ++seed) {
        std::mt19937 rnd{uint32_t(seed)};
        auto pick = [&](int n) { return int(rnd() % uint32_t(n)); };
        const TSignSetting sign(pick(SignColorTypeCount), pick(4) == 0);
        TWindow w(48 + 16 * pick(4), 16 + 16 * pick(3), colours[pick(8)]);
        TKQEdit &e = w.E;
        e.HorzAlign = uint8_t(std::array{0, 1, 2, 3, 4}[size_t(pick(5))]);
        e.VertAlign = uint8_t(std::array{0, 3, 5, 6}[size_t(pick(4))]);
        e.CharSpace = pick(4) - 1;
        e.LineSpace = pick(3);
        e.WordWrap = pick(4) != 0;
        if (pick(3) == 0) {
            e.MarginLeft = pick(4), e.MarginRight = pick(4), e.MarginTop = pick(3), e.MarginBottom = pick(3);
            e.OffsetX = pick(5) - 2, e.OffsetY = pick(5) - 2;
        }
        const int pieces = 4 + pick(24);
        for (int i = 0; i < pieces; ++i) {
            switch (pick(12)) {
            case 0:
            case 1: w.Color(pick(33), colours[pick(8)], colours[pick(8)]); break;
            case 2: w.Color(CustomColorCode, colours[pick(8)], colours[pick(8)]); break;
            case 3: w.Cell(pick(6) == 0 ? kcPageBreak : kcLineBreak); break;
            case 4:
                switch (pick(3)) {
                case 0: w.TimeField(pick(2) ? "'AHA'" : "h:nn"); break;
                case 1: e.InsertTempField(TKQTempFormat()); break;
                default: w.Countdown(); break;
                }
                break;
            case 5: e.SetCaretOutline(uint8_t(pick(2))); e.SetCaretOutlineColor(int32_t(colours[pick(8)])); break;
            case 6: w.Cell(kcTab); break;
            default: {
                static const char letters[] = "AIHOTgj. ";
                QString run;
                for (int n = 1 + pick(6); n > 0; --n)
                    run += QLatin1Char(letters[pick(int(sizeof letters) - 1)]);
                e.InsertStyledText(run);
                break;
            }
            }
        }
        w.Done();
        const QString text = QStringLiteral("seed %1 (colour type %2%3)")
                                 .arg(seed)
                                 .arg(SignColorType)
                                 .arg(SignRotate ? QStringLiteral(", turned") : QString());
        const QList<QByteArray> sent = w.Sent();
        const QList<QImage> printed = w.Printed();

        if (const QString reopen = ReopenedDifference(w, sent, printed); !reopen.isEmpty())
            failures.push_back(text + QStringLiteral(": ") + reopen);

        // The window's pages at 100 % with nothing selected.
        const QImage shown = w.Shown();
        if (const int outside = PaintedOutsideThePages(w, shown); outside != 0)
            failures.push_back(text + QStringLiteral(": %1 pixels painted round the pages").arg(outside));
        for (int p = 0; p < sent.size(); ++p) {
            const TDifferences d = CompareWithWindow(w, w.ShownWith(p), p, sent[p], printed[p]);
            if (d.Sent != 0 || d.Printed != 0)
                failures.push_back(text + QStringLiteral(": %1 sent and %2 printed pixels differ from the window; %3")
                                              .arg(d.Sent).arg(d.Printed).arg(d.First));
        }

        // Selections, caret places and scrolling change nothing sent or printed.
        const int32_t length = e.TextLength();
        for (int k = 0; k < 4; ++k) {
            QString what;
            switch (k) {
            case 0: what = "Select All"; w.Form.View().Command(CM_EDITSELECTALL); break;
            case 1:
            case 2: {
                const int32_t a = 1 + pick(length + 1), b = 1 + pick(length + 1);
                what = QStringLiteral("cells %1 to %2 selected").arg(a).arg(b);
                e.SetSelAnchor(0);
                MoveCaret(e, e.PhysicalIndex(a));
                e.SetSelAnchor(k == 1 ? b : 0);
                w.Form.View().Changed();
                break;
            }
            default:
                what = "scrolled";
                e.SetSelAnchor(0);
                w.Form.resize(120, 90);
                QCoreApplication::processEvents();
                w.Form.View().horizontalScrollBar()->setValue(w.Form.View().horizontalScrollBar()->maximum());
                w.Form.View().verticalScrollBar()->setValue(w.Form.View().verticalScrollBar()->maximum() / 2);
                break;
            }
            ++selectionsTried;
            w.Shown();  // the window paints what it shows now
            if (w.Sent() != sent)
                failures.push_back(text + QStringLiteral(": other page files with ") + what);
            if (w.Printed() != printed)
                failures.push_back(text + QStringLiteral(": other printed pages with ") + what);
        }
    }
    std::ostringstream message;
    message << failures.size() << " differences over " << PerShard << " texts (seeds " << firstSeed << " to "
            << lastSeed << ") and " << selectionsTried << " selections:";
    for (size_t i = 0; i < failures.size() && i < 12; ++i)
        message << "\n  " << failures[i].toStdString();
    EXPECT_TRUE(failures.empty()) << message.str();
}

INSTANTIATE_TEST_SUITE_P(SentPage, GeneratedTexts, testing::Range(0, GeneratedTexts::Shards));
