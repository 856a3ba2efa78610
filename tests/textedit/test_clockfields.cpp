// Time and countdown fields in long texts. Their text follows the clock, and
// with it the bearings of their first and last characters, so a field can
// move the line it stands on; nothing else about it does. A key lays out
// what it lays out in the same text without fields; a second that gives a
// field another text lays out again only the lines that measured it; and
// whatever the mix of keys and seconds, the pages are those of a layout from
// scratch at the time the fields show.
#include "tests/textedit/editscript.h"
#include "textedit/kqedit.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <random>
#include <string>

using namespace editscript;

namespace {

// An editor that counts the lines it lays out.
struct CountingEdit : TKQEdit {
    int Lines = 0;
    void FormatLine(TKQCanvas &canvas, TKQLineState &state) override
    {
        ++Lines;
        TKQEdit::FormatLine(canvas, state);
    }
};

int LineCount(const TKQEdit &e)
{
    int n = 0;
    for (const TKQPageInfo &page : e.TextInfo.Pages)
        n += page.Count();
    return n;
}

// Where the layout first differs from the one made from scratch (at the
// time the fields show), or empty. The layout from scratch stays: it is the
// same when nothing differs.
std::string FromScratchDifference(TKQEdit &e)
{
    const std::vector<TKQPageInfo> laid = e.TextInfo.Pages;
    e.Reformat();
    const std::vector<TKQPageInfo> &full = e.TextInfo.Pages;
    if (laid == full)
        return {};
    std::string s = std::to_string(laid.size()) + " pages instead of " + std::to_string(full.size());
    for (size_t p = 0; p < std::min(laid.size(), full.size()); ++p)
        if (!(laid[p] == full[p]))
            return s + ", page " + std::to_string(p) + " differs first";
    return s;
}

void Key(TKQEdit &e, TKQCell cell)
{
    e.History.RecordTypedCell(cell);
    e.UpdateLayout();
}

void Backspace(TKQEdit &e)
{
    e.History.RecordDelete(true);
    e.UpdateLayout();
}

QString Words(int length, int seed)
{
    static const QString words = QStringLiteral("the quick brown fox jumps over the lazy dog ");
    QString s;
    for (int i = seed; s.size() < length; ++i)
        s += words.mid((i * 4) % 36, 4 + i % 6);
    return s.left(length);
}

// ---- A key costs what it costs without fields ----------------------------

enum TFieldPlace { AtStart = 1, InMiddle = 2, AtEnd = 4 };

// Fifty pages of page-broken or flowing text; at each asked place a page of
// its own holding a time field, or without fields the same page with a
// letter in its place; the caret at the end of the text or a quarter in.
void LongText(TKQEdit &e, bool flowing, int places, bool fields, bool caretAtEnd)
{
    e.PageWidth = 256;
    e.PageHeight = 64;
    const auto fieldPage = [&] {
        e.InsertStyledText(QStringLiteral("Time "));
        if (fields)
            e.InsertTimeField(TKQTimeFormat());
        else
            e.InsertStyledText(QStringLiteral("x"));
        e.InsertStyledText(QStringLiteral(" now"));
    };
    if (places & AtStart) {
        fieldPage();
        e.InsertStyledCell(kcPageBreak);
    }
    int32_t quarter = 0;
    const int pieces = flowing ? 60 : 50;
    for (int i = 0; i < pieces; ++i) {
        if (i == pieces / 4)
            quarter = LineCells(e);
        if (i == pieces / 2 && (places & InMiddle)) {
            fieldPage();
            e.InsertStyledCell(kcPageBreak);
        }
        e.InsertStyledText(Words(flowing ? 300 : 100, i));
        if (i + 1 < pieces)
            e.InsertStyledCell(flowing ? kcLineBreak : kcPageBreak);
    }
    if (places & AtEnd) {
        e.InsertStyledCell(kcPageBreak);
        fieldPage();
    }
    e.Reformat();
    e.History.Clear();
    Select(e, caretAtEnd ? LineCells(e) : quarter + 10);
}

// A key into a long text: the lines laid out for each key are those laid out
// in the same text without fields, not the whole text, and the pages are
// those of a layout from scratch.
TEST(ClockFields, AKeyLaysOutWhatItLaysOutWithoutFields)
{
    const struct {
        const char *name;
        int places;
    } fields[] = {{"at the start", AtStart}, {"in the middle", InMiddle}, {"at the end", AtEnd},
                  {"at the start, in the middle and at the end", AtStart | InMiddle | AtEnd}};
    for (const bool flowing : {false, true})
        for (const bool caretAtEnd : {true, false})
            for (const auto &f : fields) {
                SCOPED_TRACE(std::string(flowing ? "flowing" : "page breaks") + ", caret " +
                             (caretAtEnd ? "at the end" : "a quarter in") + ", fields " + f.name);
                std::vector<int> lines[2];
                for (const bool withFields : {false, true}) {
                    CountingEdit e;
                    e.NowFunc = [] { return TDateTime(46000.5); };
                    LongText(e, flowing, f.places, withFields, caretAtEnd);
                    ASSERT_GE(e.TextInfo.Count(), 50);
                    // The first key after the caret moved lays out to the end of the text, as after any move.
                    Key(e, 'a');
                    Backspace(e);
                    for (const TKQCell cell : {TKQCell('a'), TKQCell(' '), kcLineBreak, TKQCell(0)}) {
                        e.Lines = 0;
                        if (cell == 0)
                            Backspace(e);
                        else
                            Key(e, cell);
                        lines[withFields].push_back(e.Lines);
                        EXPECT_LT(e.Lines, LineCount(e)) << "laid out whole";
                    }
                    EXPECT_EQ(FromScratchDifference(e), "");
                }
                EXPECT_EQ(lines[1], lines[0]);
            }
}

// ---- Seconds and keys in any order -----------------------------------------

// A field of each kind that changes its text in a step of the clock.
struct TClockCase {
    const char *name;
    int places;               // where fields stand among the paragraphs
    double step;              // of the clock, in days
};

void InsertField(TKQEdit &e, int which)
{
    switch (which % 3) {
    case 0: {
        TKQTimeFormat seconds;
        seconds.SetFormat(QStringLiteral("ss"));
        e.InsertTimeField(seconds);
        break;
    }
    case 1: {
        TKQTimeFormat day;
        day.SetFormat(QStringLiteral("dddd"));
        e.InsertTimeField(day);
        break;
    }
    default: {
        TKQDecounter counter(46000.0);
        counter.Unit = TKQDecounter::duMS;  // mm:ss
        e.InsertCountdownField(counter);
        break;
    }
    }
}

// Paragraphs of words, with a field in some of them (at the start, middle or
// end of the text, each of the three kinds in turn), on pages of pageWidth.
void ClockText(TKQEdit &e, int places, int32_t pageWidth)
{
    e.PageWidth = pageWidth;
    e.PageHeight = 48;
    e.SetCaretFont(TKQFont(QStringLiteral("Times New Roman"), 1, 0, 20));
    const int paragraphs = 12;
    int fields = 0;
    for (int i = 0; i < paragraphs; ++i) {
        const bool field = (i == 0 && (places & AtStart)) || (i == paragraphs / 2 && (places & InMiddle)) ||
                           (i == paragraphs - 1 && (places & AtEnd));
        e.InsertStyledText(Words(30 + 7 * i, i));
        if (field) {
            for (int k = 0; k < 2; ++k) {
                e.InsertStyledText(QStringLiteral(" "));
                InsertField(e, fields++);
                e.InsertStyledText(QStringLiteral(" ") + Words(6 + 5 * k, i + k));
            }
        }
        if (i + 1 < paragraphs)
            e.InsertStyledCell(kcLineBreak);
    }
    e.Reformat();
    e.History.Clear();
}

// Where each line of a layout from scratch starts.
std::vector<int32_t> LineStarts(TKQEdit &e)
{
    e.Reformat();
    std::vector<int32_t> starts;
    for (const TKQPageInfo &page : e.TextInfo.Pages)
        for (const TKQLineInfo &line : page.Lines)
            starts.push_back(line.StartCell);
    starts.push_back(-1);  // pages apart
    for (const TKQPageInfo &page : e.TextInfo.Pages)
        starts.push_back(page.NextStart);
    return starts;
}

// A page width at which some of the first steps of the clock moves lines and
// pages of the text, or 0.
int32_t WidthWhereTheClockMovesLines(const TClockCase &c, TDateTime start)
{
    for (int32_t width = 90; width <= 260; ++width) {
        TKQEdit e;
        TDateTime clock = start;
        e.NowFunc = [&clock] { return clock; };
        ClockText(e, c.places, width);
        std::vector<int32_t> before = LineStarts(e);
        for (int step = 0; step < 12; ++step) {
            clock += c.step;
            std::vector<int32_t> after = LineStarts(e);
            if (after != before)
                return width;
            before = std::move(after);
        }
    }
    return 0;
}

// Keys anywhere and seconds that give fields other texts, in random order,
// with fields at the start, in the middle, at the end and at all three: after
// each, the pages are those of a layout from scratch; a second lays out only
// the lines round the fields whose text changed, and a second in which no
// field's text changed lays out nothing and paints nothing.
TEST(ClockFields, KeysAndSecondsLayTheTextOutAsFromScratch)
{
    const TClockCase cases[] = {
        {"seconds and a day name at the start", AtStart, 1.0 / 86400},
        {"a countdown and seconds in the middle", InMiddle, 1.0 / 86400},
        {"a day name and a countdown at the end", AtEnd, 1.0 + 1.0 / 86400},
        {"six fields all over", AtStart | InMiddle | AtEnd, 1.0 + 1.0 / 86400},
    };
    const TDateTime start = 46000.25;
    for (const TClockCase &c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t width = WidthWhereTheClockMovesLines(c, start);
        ASSERT_GT(width, 0) << "no page width at which the clock moves a line";
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE("seed " + std::to_string(seed));
            std::mt19937 rng(seed);
            CountingEdit e;
            TDateTime clock = start;
            e.NowFunc = [&clock] { return clock; };
            ClockText(e, c.places, width);
            QSignalSpy painted(&e, &TKQEdit::Invalidated);
            for (int step = 0; step < 50; ++step) {
                SCOPED_TRACE("step " + std::to_string(step));
                e.Lines = 0;
                switch (rng() % 8) {
                case 0: case 1: case 2: {
                    static const TKQCell typed[] = {'a', 'W', ' ', ' ', kcLineBreak, kcPageBreak, '1'};
                    Select(e, int32_t(rng() % uint32_t(LineCells(e) + 1)));
                    Key(e, typed[rng() % 7]);
                    break;
                }
                case 3:
                    Select(e, int32_t(rng() % uint32_t(LineCells(e) + 1)));
                    Backspace(e);
                    break;
                case 4: {
                    // A second in which no field's text changes.
                    const int before = int(painted.count());
                    clock += 1.0 / 864000;  // a tenth of a second
                    const bool moved = e.RefreshFields();
                    if (!moved) {
                        EXPECT_EQ(e.Lines, 0);
                        EXPECT_EQ(painted.count(), before);
                    }
                    break;
                }
                default: {
                    const int before = int(painted.count());
                    clock += c.step;
                    const bool moved = e.RefreshFields();
                    EXPECT_EQ(painted.count(), before + (moved ? 1 : 0));
                    EXPECT_LT(e.Lines, LineCount(e)) << "laid out whole";
                    break;
                }
                }
                ASSERT_EQ(FromScratchDifference(e), "");
            }
        }
    }
}

// The pages show each field's text at the time the layout measured it.
TEST(ClockFields, FieldsShowTheTimeTheyWereMeasuredAt)
{
    TKQEdit e;
    TDateTime clock = 46000.5;
    e.NowFunc = [&clock] { return clock; };
    TKQTimeFormat seconds;
    seconds.SetFormat(QStringLiteral("hh:nn:ss"));
    e.InsertTimeField(seconds);
    EXPECT_EQ(e.FieldsNow(), clock);
    QImage shown, again;
    ASSERT_TRUE(e.RenderPage(shown, 0));
    clock += 5.0 / 86400;
    ASSERT_TRUE(e.RenderPage(again, 0));
    EXPECT_TRUE(again == shown) << "painted at another time than measured";
    EXPECT_TRUE(e.RefreshFields());
    EXPECT_EQ(e.FieldsNow(), clock);
    ASSERT_TRUE(e.RenderPage(again, 0));
    EXPECT_FALSE(again == shown) << "the field still shows the old time";
}

} // namespace
