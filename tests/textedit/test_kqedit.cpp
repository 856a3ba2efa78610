// The text cell document: gap buffer, insertion primitives, attribute queries,
// classification and cell metrics.
#include "textedit/kqedit.h"
#include "tests/textedit/editorcells.h"

#include "foundation/common.h"
#include "foundation/fontfactory.h"
#include "platform/exceptions.h"
#include "tests/support/testfont.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTimer>
#include <random>

namespace {

QFont TestFont()
{
    return MakeSignFont(testsupport::TestFontFamily(), 12);  // 16 px, glyphs on the pixel grid
}

// The buffer's sentinels and gap bounds.
void ExpectInvariants(const TKQEdit &e)
{
    ASSERT_EQ(e.Capacity, int32_t(e.Cells.size()));
    EXPECT_EQ(e.Capacity % TKQEdit::GrowStep, 0);
    EXPECT_EQ(e.Cells[0], kcEndSentinel);
    EXPECT_EQ(e.Cells[size_t(e.Capacity - 1)], kcEndSentinel);
    EXPECT_GE(e.GapStart, 1);
    EXPECT_LE(e.GapStart, e.GapEnd);
    EXPECT_LE(e.GapEnd, e.Capacity - 1);
    for (int32_t p = 1; p < e.GapStart; ++p)
        ASSERT_NE(e.Cells[size_t(p)], kcEndSentinel) << p;
    for (int32_t p = e.GapEnd; p < e.Capacity - 1; ++p)
        ASSERT_NE(e.Cells[size_t(p)], kcEndSentinel) << p;
}

std::vector<TKQCell> CellsOf(const QString &s)
{
    std::vector<TKQCell> cells;
    for (QChar c : s)
        cells.push_back(c.unicode());
    return cells;
}

// The physical position of the caret before the i-th line cell (the end of
// the text for i = count).
int32_t BeforeLineCell(const TKQEdit &e, int i)
{
    TKQAttrState st;
    const int32_t first = e.GetStateAt(e.PhysicalIndex(1), st);
    return i == 0 ? first : e.MoveByVisible(first, i);
}

int Count(const TKQEdit &e, TKQCell kind)
{
    int n = 0;
    for (TKQCell c : TextCells(e))
        n += CellKind(c) == kind && !IsCharCell(c);
    return n;
}

} // namespace

TEST(KQEdit, NewEditorHoldsNoText)
{
    TKQEdit e;
    ExpectInvariants(e);
    EXPECT_EQ(e.Capacity, 1024);
    EXPECT_EQ(e.GapStart, 1);
    EXPECT_EQ(e.GapEnd, 1023);
    EXPECT_EQ(e.Cells[1023], kcEndSentinel);
    EXPECT_EQ(e.TextLength(), 0);
    EXPECT_EQ(e.SelAnchor, 0);
    EXPECT_EQ(e.FileVersion, 1);
    ASSERT_EQ(e.FontList.Count(), 1);
    EXPECT_TRUE(e.FontList[0].Equals(TKQFont()));
    EXPECT_EQ(TKQFont().Name, QStringLiteral("Times New Roman"));
    EXPECT_TRUE(e.SelectedFont.Equals(e.FontList[0]));
    ASSERT_EQ(e.ParaFormats.Count(), 1);
    EXPECT_EQ(e.ParaFormats[0].FirstIndent, 0);
    EXPECT_EQ(e.SelectedOutlineColor, 255);
    EXPECT_EQ(e.SelectedColor, 0);
    EXPECT_EQ(e.PageWidth, 100);
    EXPECT_EQ(e.PageHeight, 100);
    EXPECT_EQ(e.HorzAlign, 1);
    EXPECT_EQ(e.VertAlign, 5);
    EXPECT_EQ(e.TabSize, 32);
    EXPECT_TRUE(e.WordWrap);
    EXPECT_EQ(e.TimeFormats.Version, 1);
    EXPECT_EQ(e.BitmapList.Count() + e.TimeFormats.Count() + e.TempFormats.Count() +
                  e.DecounterList.Count() + e.TextColorList.Count(),
              0);
    EXPECT_FALSE(e.HasFieldTimer());

    // Both walks stop at the sentinels of an empty text.
    TKQAttrState st;
    EXPECT_EQ(e.GetStateAt(1, st), 1023);
    EXPECT_EQ(st.Cell, kcEndSentinel);
    EXPECT_EQ(e.GetStateBefore(1, st), 1);
    EXPECT_EQ(st.Cell, kcEndSentinel);
}

TEST(KQEdit, GrowingKeepsTheTextAfterTheCaret)
{
    TKQEdit e;
    e.InsertChars(QStringLiteral("tail"));
    e.MoveGap(1);
    EXPECT_EQ(e.GapEnd, 1019);
    QString big;
    for (int i = 0; i < 2500; ++i)
        big += QChar(u'a' + i % 26);
    e.InsertChars(big);
    ExpectInvariants(e);
    EXPECT_EQ(e.Capacity, 3072);
    EXPECT_EQ(e.GapStart, 2501);
    EXPECT_EQ(e.GapEnd, 3072 - 1 - 4);
    EXPECT_EQ(TextCells(e), CellsOf(big + QStringLiteral("tail")));
}

TEST(KQEdit, MoveGapAndIndexes)
{
    TKQEdit e;
    e.InsertChars(QStringLiteral("abcdef"));
    EXPECT_EQ(e.MoveGap(3), 4);  // before "c"
    EXPECT_EQ(e.GapStart, 3);
    EXPECT_EQ(e.GapEnd, 1019);
    EXPECT_EQ(e.MoveGap(1020), 1);  // after "c" (physical)
    EXPECT_EQ(e.GapStart, 4);
    EXPECT_EQ(e.MoveGap(10), 0);  // inside the gap: nothing
    EXPECT_EQ(TextCells(e), CellsOf(QStringLiteral("abcdef")));
    // Logical and physical indexes agree with the text.
    for (int32_t l = 1; l <= 6; ++l)
        EXPECT_EQ(e.Cells[size_t(e.PhysicalIndex(l))], TKQCell(u"abcdef"[l - 1])) << l;
    EXPECT_EQ(e.LogicalIndex(e.GapEnd), e.GapStart);
    EXPECT_EQ(e.LogicalIndex(e.GapStart + 5), e.GapStart);  // inside the gap
    // Walking jumps the gap in both directions.
    int32_t p = 3;
    TKQCell c;
    e.NextCell(p, c);
    EXPECT_EQ(c, TKQCell('c'));
    e.NextCell(p, c);
    EXPECT_EQ(c, TKQCell('d'));
    e.PrevCell(p, c);
    EXPECT_EQ(c, TKQCell('d'));
    e.PrevCell(p, c);
    EXPECT_EQ(c, TKQCell('c'));
    // Positions outside the buffer are kept inside it.
    e.MoveGap(0);
    ExpectInvariants(e);
    e.MoveGap(5000);
    ExpectInvariants(e);
    EXPECT_EQ(TextCells(e), CellsOf(QStringLiteral("abcdef")));
}

TEST(KQEdit, CountAndMoveByVisibleSkipFormatCells)
{
    TKQEdit e;
    e.InsertChars(QStringLiteral("ab"));
    e.InsertFormatCell(kcColor | 2);
    e.InsertChars(QStringLiteral("c"));
    e.InsertFormatCell(kcOutline | 1);
    e.InsertFormatCell(kcLineBreak);  // bare
    e.InsertChars(QStringLiteral("d"));
    ASSERT_EQ(e.TextLength(), 7);
    e.MoveGap(3);  // between "b" and the colour cell
    EXPECT_EQ(e.CountVisibleBetween(1, 8), -5);
    EXPECT_EQ(e.CountVisibleBetween(8, 1), 5);
    EXPECT_EQ(e.CountVisibleBetween(3, 3), 0);
    EXPECT_EQ(e.CountVisibleBetween(3, 4), 0);  // only the colour cell between
    EXPECT_EQ(e.CountVisibleBetween(2, 5), -2);  // "b" and "c", across the gap

    // From the caret the first line cell is "c"; one further is the break.
    const int32_t p = e.MoveByVisible(e.GapStart, 1);
    EXPECT_EQ(e.Cells[size_t(p)], kcLineBreak);
    EXPECT_EQ(e.Cells[size_t(e.MoveByVisible(p, -2))], TKQCell('b'));
    EXPECT_EQ(e.MoveByVisible(p, 0), p);
    EXPECT_EQ(e.Cells[size_t(e.MoveByVisible(p, 100))], kcEndSentinel);
    EXPECT_EQ(e.MoveByVisible(p, -100), 1);

    // The attributes in force: at "c" colour 2; before the break outline 1 too.
    TKQAttrState st;
    EXPECT_EQ(e.Cells[size_t(e.GetStateAt(e.GapStart, st))], TKQCell('c'));
    EXPECT_EQ(st.Color, 2);
    EXPECT_EQ(st.Outline, 0);
    EXPECT_EQ(e.GetStateAt(e.GapEnd + 2, st), p);
    EXPECT_EQ(st.Outline, 1);
    EXPECT_EQ(e.Cells[size_t(e.GetStateBefore(p, st))], TKQCell('c'));
    EXPECT_EQ(st.Outline, 0);
    EXPECT_EQ(e.FindPrevFormat(p, kcColor), 2u);
    EXPECT_EQ(e.FindPrevFormat(p, kcFont), 0u);
}

TEST(KQEdit, StyledTextRestoresTheFollowingColour)
{
    // Cells between the inserted "AB" and the "y" after it.
    auto between = [](TKQEdit &e) {
        const std::vector<TKQCell> t = TextCells(e);
        const auto b = std::find(t.begin(), t.end(), TKQCell('B'));
        const auto y = std::find(t.begin(), t.end(), TKQCell('y'));
        EXPECT_LT(b, y);
        return std::vector<TKQCell>(b + 1, y);
    };
    TKQEdit e;
    e.InsertStyledText(QStringLiteral("xy"));
    e.MoveGap(BeforeLineCell(e, 1));
    e.SelectedColor = 2;
    e.InsertStyledText(QStringLiteral("AB"));
    const std::vector<TKQCell> restore = between(e);
    EXPECT_NE(std::find(restore.begin(), restore.end(), kcColor | 0), restore.end());
    TKQAttrState st;
    e.GetStateAt(BeforeLineCell(e, 1), st);
    EXPECT_EQ(st.Color, 2);
    e.GetStateAt(BeforeLineCell(e, 3), st);
    EXPECT_EQ(st.Cell, TKQCell('y'));
    EXPECT_EQ(st.Color, 0);

    // The same colour: no colour, font or outline cell stands between (the
    // outline colour pair is cleaned up as one, by its high part).
    TKQEdit same;
    same.InsertStyledText(QStringLiteral("xy"));
    same.MoveGap(BeforeLineCell(same, 1));
    same.InsertStyledText(QStringLiteral("AB"));
    for (TKQCell c : between(same))
        EXPECT_EQ(CellKind(c), kcOutlineColorLo) << std::hex << c;
}

TEST(KQEdit, FontCellReplacesTheRunsFontCell)
{
    TKQEdit e;
    e.InsertChars(QStringLiteral("a"));
    e.InsertFormatCell(kcFont | 1);
    e.InsertFormatCell(kcColor | 3);
    e.InsertFormatCell(kcFont | 2);  // replaces font 1 in the run before the caret
    EXPECT_EQ(TextCells(e), (std::vector<TKQCell>{'a', kcColor | 3, kcFont | 2}));

    // An identical font cell directly after the caret goes; another one stays.
    TKQEdit f;
    f.InsertChars(QStringLiteral("a"));
    f.InsertFormatCell(kcFont | 5);
    f.InsertFormatCell(kcColor | 1);
    f.InsertChars(QStringLiteral("b"));
    f.MoveGap(2);  // after "a"
    f.InsertFormatCell(kcFont | 5);
    EXPECT_EQ(TextCells(f), (std::vector<TKQCell>{'a', kcFont | 5, kcColor | 1, 'b'}));
    // Other kinds are inserted without clean-up.
    f.InsertFormatCell(kcOutline | 1);
    f.InsertFormatCell(kcOutline | 0);
    EXPECT_EQ(Count(f, kcOutline), 2);
}

TEST(KQEdit, RemoveRedundantFormatDropsACellThatChangesNothing)
{
    TKQEdit e;
    e.InsertChars(QStringLiteral("a"));
    e.InsertFormatCell(kcColor | 0);  // colour 0 is in force already
    EXPECT_TRUE(e.RemoveRedundantFormat());
    EXPECT_EQ(TextCells(e), CellsOf(QStringLiteral("a")));
    // A line cell before the caret: nothing to remove.
    EXPECT_FALSE(e.RemoveRedundantFormat());
    // A new colour before text applies to the text after the caret.
    e.InsertChars(QStringLiteral("b"));
    e.MoveGap(2);
    e.InsertFormatCell(kcColor | 4);
    e.RemoveRedundantFormat();
    EXPECT_EQ(TextCells(e), (std::vector<TKQCell>{'a', kcColor | 4, 'b'}));
    EXPECT_EQ(e.Cells[size_t(e.GapEnd)], kcColor | 4);  // the caret moved in front of it
}

TEST(KQEdit, WordBreaks)
{
    TKQEdit e;
    struct Case {
        TKQCell cell;
        bool wrap, breaks;
    } cases[] = {
        {'_', true, false},        {'-', true, true},          {'/', true, true},
        {'a', true, false},        {'Z', true, false},         {'0', true, false},
        {'9', true, false},        {'!', true, true},          {'@', true, true},
        {':', true, true},         {'[', true, true},          {'^', true, true},
        {']', true, true},         {'`', true, true},          {'{', true, true},
        {'~', true, true},         {127, true, true},          {128, true, false},
        {0xE9, true, false},       {0x4E2D, true, false},      {' ', true, true},
        {' ', false, false},       {kcTab, true, true},        {kcTab, false, false},
        {kcLineBreak, false, true}, {kcPageBreak, false, true}, {kcEndSentinel, false, true},
        {kcFont | 1, true, false}, {kcPicture | 0, true, false}, {32 + 0x10000, true, false},
    };
    for (const Case &c : cases) {
        e.WordWrap = c.wrap;
        EXPECT_EQ(e.IsWordBreak(c.cell), c.breaks) << std::hex << c.cell << " wrap " << c.wrap;
    }
}

TEST(KQEdit, Classification)
{
    EXPECT_TRUE(IsCharCell('a'));
    EXPECT_FALSE(IsCharCell(kcTab));
    EXPECT_TRUE(IsContentCell(kcTab));
    EXPECT_TRUE(IsContentCell(kcPicture | 3));
    EXPECT_TRUE(IsContentCell(kcCountdown | 3));
    EXPECT_FALSE(IsContentCell(kcLineBreak));
    EXPECT_FALSE(IsContentCell(kcParaFormat));
    EXPECT_TRUE(TKQEdit::IsVisibleOrBreak(kcPageBreak));
    EXPECT_FALSE(TKQEdit::IsVisibleOrBreak(kcEndSentinel));
    EXPECT_FALSE(TKQEdit::IsVisibleOrBreak(kcOutlineColorHi | 1));
    EXPECT_TRUE(IsStyledCell(kcTimeField));
    EXPECT_TRUE(IsStyledCell(kcLineBreak));
    EXPECT_FALSE(IsStyledCell(kcPicture));
    EXPECT_FALSE(IsStyledCell(kcColor));
    EXPECT_TRUE(IsHardBreak(kcEndSentinel));
    EXPECT_FALSE(IsHardBreak(kcTab));
}

TEST(KQEdit, CellMetrics)
{
    TKQEdit e;
    const QFont font = TestFont();
    TCellMetrics h, tab;
    e.GetCellMetrics(cmABC | cmFontHeight, font, false, h, 'H');
    e.GetCellMetrics(cmABC | cmFontHeight, font, false, tab, kcTab);
    EXPECT_EQ(h.Width, 10);
    EXPECT_EQ(tab.Width, h.Width);
    EXPECT_EQ(tab.A, h.A);
    EXPECT_EQ(tab.Ascent, 12);
    EXPECT_EQ(tab.Descent, 4);

    for (TKQCell cell : {kcLineBreak, kcEndSentinel, kcPageBreak}) {
        TCellMetrics m;
        e.GetCellMetrics(cmWidth | cmFontHeight, font, false, m, cell);
        EXPECT_EQ(m.Width, 8);
        EXPECT_EQ(m.B, 8);
        EXPECT_EQ(m.Height, 8);
        EXPECT_EQ(m.Ascent, 7);
        EXPECT_EQ(m.Descent, 1);
    }
    // "No cell" leaves the metrics alone; format cells and objects outside
    // their lists take no place.
    for (TKQCell cell : {kcNoCell}) {
        TCellMetrics m{1, 2, 3, 4, 5, 6, 7};
        e.GetCellMetrics(cmABC | cmFontHeight, font, false, m, cell);
        EXPECT_EQ(m.Width, 1);
        EXPECT_EQ(m.Descent, 7);
    }
    for (TKQCell cell : {kcFont | 0, kcColor | 3, kcParaFormat, kcPicture | 9, kcTimeField | 9,
                         kcTempField | 9, kcCountdown | 0xFFFF}) {
        TCellMetrics m{1, 2, 3, 4, 5, 6, 7};
        e.GetCellMetrics(cmABC | cmFontHeight, font, false, m, cell);
        EXPECT_EQ(m.Width, 0) << std::hex << cell;
        EXPECT_EQ(m.B, 0);
        EXPECT_EQ(m.Height, 0);
        EXPECT_EQ(m.Ascent, 0);
    }
    // A lone surrogate measures as the replacement character.
    TCellMetrics lone, replacement;
    e.GetCellMetrics(cmABC, font, false, lone, 0xD800);
    e.GetCellMetrics(cmABC, font, false, replacement, 0xFFFD);
    EXPECT_EQ(lone.Width, replacement.Width);
    // Outline adds 2 pixels of width.
    TCellMetrics outlined;
    e.GetCellMetrics(cmWidth, font, true, outlined, 'H');
    EXPECT_EQ(outlined.Width, 12);
}

// The editor keeps what it measured: asked again, in any order of fonts,
// flags and outline, it gives what the font factory measures, and leaves the
// measures a request does not name as they were.
TEST(KQEdit, KeptCharacterMetricsEqualFreshOnes)
{
    TKQEdit e;
    const QFont fonts[] = {TestFont(), MakeSignFont(testsupport::TestSignFontFamily(), 12)};
    for (int round = 0; round < 2; ++round)
        for (const QFont &font : fonts)
            for (QChar ch : {QChar(u'H'), QChar(u'i'), QChar(u' '), QChar(u'\u00E9'), QChar(u'\u20AC')})
                for (bool outlined : {false, true})
                    for (int flags : {int(cmWidth), int(cmABC), int(cmTextHeight), int(cmFontHeight),
                                      cmWidth | cmABC | cmFontHeight}) {
                        TCellMetrics kept{-1, -1, -1, -1, -1, -1, -1}, fresh = kept;
                        e.GetCellMetrics(flags, font, outlined, kept, ch.unicode());
                        GetCharMetrics(flags, font, ch, outlined, fresh);
                        EXPECT_EQ(std::vector<int32_t>({kept.Width, kept.A, kept.B, kept.C, kept.Height,
                                                        kept.Ascent, kept.Descent}),
                                  std::vector<int32_t>({fresh.Width, fresh.A, fresh.B, fresh.C, fresh.Height,
                                                        fresh.Ascent, fresh.Descent}))
                            << font.family().toStdString() << " " << int(ch.unicode()) << " flags " << flags;
                    }
}

// On a turned sign a character measures as turned, and a request fills
// only the measures it names: the widths leave the heights a walk carries.
TEST(KQEdit, ATurnedCharacterFillsOnlyTheMeasuresARequestNames)
{
    const uint8_t rotate = SignRotate;
    SignRotate = 1;
    TKQEdit e;
    for (const QFont &font : {TestFont(), MakeSignFont(testsupport::TestSignFontFamily(), 12)}) {
        TCellMetrics turned;
        GetRotatedCharMetrics(0, font, u'A', turned);
        const struct {
            int flags;
            std::vector<int32_t> expected;  // Width, A, B, C, Height, Ascent, Descent
        } cases[] = {
            {cmWidth, {turned.Width, -1, -1, -1, -1, -1, -1}},
            {cmABC, {turned.Width, turned.A, turned.B, turned.C, -1, -1, -1}},
            {cmTextHeight, {-1, -1, -1, -1, turned.Height, -1, -1}},
            {cmFontHeight, {-1, -1, -1, -1, turned.Height, turned.Ascent, turned.Descent}},
        };
        for (const auto &c : cases) {
            TCellMetrics m{-1, -1, -1, -1, -1, -1, -1};
            e.GetCellMetrics(c.flags, font, false, m, 'A');
            EXPECT_EQ(std::vector<int32_t>({m.Width, m.A, m.B, m.C, m.Height, m.Ascent, m.Descent}), c.expected)
                << font.family().toStdString() << " flags " << c.flags;
        }
    }
    SignRotate = rotate;
}

TEST(KQEdit, SensorFieldMeasuresItsPlaceholder)
{
    TKQEdit e;
    const QFont font = MakeSignFont(testsupport::TestSignFontFamily(), 12);
    e.CharSpace = 1;
    TKQTempFormat f;  // 3 digits, no decimals, Celsius shown
    e.InsertTempField(f);
    ASSERT_EQ(e.TempFormats.Count(), 1);
    TCellMetrics m;
    e.GetCellMetrics(cmABC | cmFontHeight, font, false, m, kcTempField | 0);
    // Every glyph the sign test font lacks measures 8: 3 x (8 + 1) + the
    // measuring string "--°C" (4 x 8 + 4 x 1) - 1.
    EXPECT_EQ(m.Width, 3 * 9 + 32 + 4 - 1);
    EXPECT_EQ(m.A + m.B + m.C, m.Width);
    EXPECT_EQ(m.Ascent, 12);
    EXPECT_EQ(e.TempFormats.Value, 10000.0);
    EXPECT_EQ(TKQTempFormats::GetText(e.TempFormats[0], e.TempFormats.Value),
              QStringLiteral("???\u00B0C"));
    EXPECT_FALSE(e.HasFieldTimer());
}

TEST(KQEdit, InsertedObjectsAreStoredOnce)
{
    TKQEdit e;
    QImage picture(5, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    e.InsertPicture(picture);
    e.InsertChars(QStringLiteral(" "));
    e.InsertPicture(picture);
    EXPECT_EQ(e.BitmapList.Count(), 1);
    EXPECT_EQ(Count(e, kcPicture), 2);
    EXPECT_TRUE(e.Modified);
    // Pictures go in bare: no attribute framing.
    EXPECT_EQ(TextCells(e), (std::vector<TKQCell>{kcPicture | 0, ' ', kcPicture | 0}));
    TCellMetrics m;
    e.GetCellMetrics(cmABC | cmFontHeight, TestFont(), true, m, kcPicture | 0);
    EXPECT_EQ(m.Width, 5);
    EXPECT_EQ(m.B, 5);
    EXPECT_EQ(m.Height, 3);
    EXPECT_EQ(m.Ascent, 0);

    TKQTimeFormat time;
    e.InsertTimeField(time);
    e.InsertTimeField(time);
    EXPECT_EQ(e.TimeFormats.Count(), 1);
    EXPECT_EQ(Count(e, kcTimeField), 2);
    ASSERT_TRUE(e.HasFieldTimer());
    TKQDecounter counter(45000.0);
    e.InsertCountdownField(counter);
    counter.Width = 4;
    e.InsertCountdownField(counter);
    EXPECT_EQ(e.DecounterList.Count(), 2);
    // Live fields are styled: framed by the caret's font cell.
    TKQAttrState st;
    e.GetStateBefore(e.GapStart, st);
    EXPECT_EQ(st.Cell, kcCountdown | 1);
    const QTimer *timer = e.findChild<QTimer *>();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 1000);
    EXPECT_TRUE(timer->isActive());
}

// A field whose texts the ANSI code page cannot hold is refused when it is
// inserted, naming the character, and the document stays as it was; with the
// Simplified Chinese locale the Chinese date formats go in.
TEST(KQEdit, FieldTextsOutsideTheCodePageAreRefusedOnInsertion)
{
    const QString chineseDate = QString::fromUtf8("yyyy\"\u5e74\"m\"\u6708\"d\"\u65e5\"");
    const QString day = QString::fromUtf8("\u5929");
    const QString umlaut = QString::fromUtf8("T\u00e4g");
    const struct {
        int codePage;
        bool timeField;  // else a countdown with its own words
        QString text;
        const char *refused;  // the character named, or null when accepted
    } cases[] = {
        {CodePageGbk, true, chineseDate, nullptr},
        {CodePageWindows1252, true, chineseDate, "U+5E74"},
        {CodePageGbk, false, day, nullptr},
        {CodePageGbk, false, umlaut, "U+00E4"},
        {CodePageWindows1252, false, umlaut, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " in " + std::to_string(c.codePage));
        const testsupport::CodePageScope scope(c.codePage);
        TKQEdit e;
        e.InsertChars(QStringLiteral("ab"));
        e.SelAnchor = 1;  // "ab" selected: a refused field must not delete it
        const std::vector<TKQCell> before = TextCells(e);
        const auto insert = [&] {
            if (c.timeField) {
                TKQTimeFormat time;
                time.Format = c.text;
                e.InsertTimeField(time);
            } else {
                TKQDecounter counter(45000.0);
                counter.Flags |= TKQDecounter::dfOwnWords;
                counter.Plural[3] = c.text;
                e.InsertCountdownField(counter);
            }
        };
        if (!c.refused) {
            EXPECT_NO_THROW(insert());
            EXPECT_EQ(Count(e, c.timeField ? kcTimeField : kcCountdown), 1);
            continue;
        }
        try {
            insert();
            ADD_FAILURE() << "accepted";
        } catch (const EConvertError &error) {
            EXPECT_TRUE(error.Message().contains(QLatin1String(c.refused))) << error.Message().toStdString();
        }
        EXPECT_EQ(TextCells(e), before);
        EXPECT_EQ(e.TimeFormats.Count() + e.DecounterList.Count(), 0);
    }
}

TEST(KQEdit, ClearKeepsTheCapacityAndResetsTheFonts)
{
    TKQEdit e;
    e.SelectedFont = TKQFont(QStringLiteral("Other"), 1, 0, 10);
    e.InsertStyledText(QString(1500, QLatin1Char('x')));
    EXPECT_EQ(e.FontList.Count(), 2);
    e.SelAnchor = 3;
    e.Clear();
    ExpectInvariants(e);
    EXPECT_EQ(e.Capacity, 2048);
    EXPECT_EQ(e.GapStart, 1);
    EXPECT_EQ(e.GapEnd, 2047);
    EXPECT_EQ(e.SelAnchor, 0);
    ASSERT_EQ(e.FontList.Count(), 1);
    EXPECT_TRUE(e.FontList[0].Equals(TKQFont()));
}

// ---- Randomized run against a plain model -----------------------------------

namespace {

struct ModelCell {
    TKQCell Cell;
    int32_t Font, Color;
    uint8_t Outline;
    int32_t OutlineColor;
    bool operator==(const ModelCell &) const = default;
};

std::ostream &operator<<(std::ostream &os, const ModelCell &c)
{
    return os << std::hex << c.Cell << " f" << std::dec << c.Font << " c" << c.Color << " o"
              << int(c.Outline) << " oc" << std::hex << c.OutlineColor << std::dec;
}

// What the document shows: every line cell with the attributes in force at it.
std::vector<ModelCell> Shown(const TKQEdit &e)
{
    std::vector<ModelCell> shown;
    int32_t p = e.PhysicalIndex(1);
    for (;;) {
        const int32_t at = p == e.GapStart ? e.GapEnd : p;
        TKQCell c;
        e.NextCell(p, c);
        if (c == kcEndSentinel)
            break;
        if (!TKQEdit::IsVisibleOrBreak(c))
            continue;
        TKQAttrState st;
        EXPECT_EQ(e.GetStateAt(at, st), at);
        shown.push_back({st.Cell, st.Font, st.Color, st.Outline, st.OutlineColor});
    }
    return shown;
}

} // namespace

TEST(KQEdit, RandomEditsMatchAPlainModel)
{
    std::mt19937 rng(20240611);
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    const TKQFont fonts[] = {TKQFont(), TKQFont(QStringLiteral("Arial"), 1, 0, 10),
                             TKQFont(QStringLiteral("Arial"), 1, 1, 10)};
    const int32_t colors[] = {0, 1, 2, 21, CustomColorCode};
    const int32_t outlineColors[] = {255, 0x00FF00, 0x123456, 0};

    TKQEdit e;
    e.TextColorList.Add(TKQTextColor(clYellow, clBlue));
    e.TextColorList.Add(TKQTextColor(clWhite, clBlack));
    std::vector<ModelCell> model;

    // Selects from before line cell a to before line cell b (caret at b).
    auto select = [&](int a, int b) {
        const int32_t anchor = e.LogicalIndex(BeforeLineCell(e, a));
        e.MoveGap(BeforeLineCell(e, b));
        e.SelAnchor = anchor;
    };

    for (int step = 0; step < 1500; ++step) {
        const int op = pick(10);
        const int n = int(model.size());
        if (op < 5 || n == 0) {
            // Insert text or a break with random caret attributes.
            e.SelectedFont = fonts[pick(3)];
            e.SelectedColor = colors[pick(5)];
            e.CustomColorIndex = pick(2);
            e.SelectedOutline = uint8_t(pick(2));
            e.SelectedOutlineColor = outlineColors[pick(4)];
            const int at = pick(n + 1);
            e.MoveGap(BeforeLineCell(e, at));
            std::vector<TKQCell> cells;
            if (pick(6) == 0) {
                cells.push_back(pick(2) ? kcLineBreak : kcTab);
                e.InsertStyledCell(cells[0]);
            } else {
                QString s;
                for (int i = 1 + pick(4); i > 0; --i)
                    s += QChar(u"abc XYZ_-"[pick(9)]);
                cells = CellsOf(s);
                e.InsertStyledText(s);
            }
            const int32_t color = e.SelectedColor == CustomColorCode
                                      ? int32_t(kcCustomColor) | e.CustomColorIndex
                                      : e.SelectedColor;
            for (size_t i = 0; i < cells.size(); ++i)
                model.insert(model.begin() + at + int(i),
                             {cells[i], e.FontList.IndexOf(e.SelectedFont), color,
                              e.SelectedOutline, e.SelectedOutlineColor});
        } else if (op < 7) {
            // Delete a range, selected either way round.
            const int a = pick(n), b = std::min(n, a + 1 + pick(6));
            if (pick(2))
                select(a, b);
            else
                select(b, a);
            e.DeleteSelection();
            model.erase(model.begin() + a, model.begin() + b);
        } else {
            // Change one attribute over a range.
            const int a = pick(n), b = std::min(n, a + 1 + pick(8));
            if (pick(2))
                select(a, b);
            else
                select(b, a);
            TKQCell cell = 0;
            switch (pick(5)) {
            case 0: {
                const int32_t f = e.FontList.FindOrAdd(fonts[pick(3)]);
                cell = kcFont | TKQCell(f);
                for (int i = a; i < b; ++i)
                    model[size_t(i)].Font = f;
                break;
            }
            case 1: {
                const int32_t c = colors[pick(4)];  // not the custom code
                cell = kcColor | TKQCell(c);
                for (int i = a; i < b; ++i)
                    model[size_t(i)].Color = c;
                break;
            }
            case 2: {
                const uint8_t o = uint8_t(pick(2));
                cell = kcOutline | o;
                for (int i = a; i < b; ++i)
                    model[size_t(i)].Outline = o;
                break;
            }
            case 3: {
                const int32_t lo = outlineColors[pick(4)] & 0xFFFF;
                cell = kcOutlineColorLo | TKQCell(lo);
                for (int i = a; i < b; ++i)
                    model[size_t(i)].OutlineColor = (model[size_t(i)].OutlineColor & 0xFF0000) | lo;
                break;
            }
            default: {
                const int32_t hi = (outlineColors[pick(4)] >> 16) & 0xFF;
                cell = kcOutlineColorHi | TKQCell(hi);
                for (int i = a; i < b; ++i)
                    model[size_t(i)].OutlineColor = (model[size_t(i)].OutlineColor & 0xFFFF) | (hi << 16);
                break;
            }
            }
            e.ApplyFormatToSelection(cell);
            e.SelAnchor = 0;
        }
        ExpectInvariants(e);
        const std::vector<ModelCell> shown = Shown(e);
        ASSERT_EQ(shown, model) << "after step " << step << " (op " << op << ")";
    }
    EXPECT_GT(model.size(), 50u);
}

namespace {

// The value of the last cell of each format kind (by its kind byte) before
// each of the logical places, by one walk from the start of the text: what
// the attributes in force are by definition.
std::vector<std::array<uint32_t, 16>> LastBefore(const TKQEdit &e, const std::vector<int32_t> &places)
{
    std::vector<std::array<uint32_t, 16>> found;
    std::array<uint32_t, 16> last{};
    int32_t l = 1;
    for (const int32_t place : places) {
        for (; l < place; ++l) {
            const TKQCell cell = e.Cells[size_t(e.PhysicalIndex(l))];
            if ((cell >> 20) == 0xFF0)
                last[(cell >> 16) & 0xF] = CellValue(cell);
        }
        found.push_back(last);
    }
    return found;
}

TKQCell RandomCell(std::mt19937 &rng)
{
    switch (rng() % 4) {
    case 0:
        return 0xFF000002u + rng() % 3;  // line break, page break, tab
    case 1:
        return 0xFF000000u | ((1 + rng() % 12) << 16) | (rng() % 5 == 0 ? rng() & 0xFFFF : rng() % 3);
    default:
        return TKQCell('a' + rng() % 26);
    }
}

} // namespace

// The attributes in force are found from marks kept every few hundred cells
// instead of by a walk to the start of the text. Over long texts changed by
// every kind of edit (at the caret, away from it, deletions, formats over a
// selection, layouts between them or none), the value found for every kind
// of format cell, odd values too, is the last such cell before the place.
TEST(KQEdit, AttributesInForceAreTheLastCellOfTheirKindBeforeEveryPlace)
{
    std::mt19937 rng(48);
    TKQEdit e;
    const auto logical = [&](int32_t count) { return 1 + int32_t(rng() % uint32_t(count)); };
    for (int step = 0; step < 200; ++step) {
        const int32_t length = e.TextLength();
        switch (length < 8 ? 1 : rng() % 10) {
        case 0:
            for (int i = 1 + int(rng() % 20); i > 0; --i)
                e.PutInGap(RandomCell(rng));
            break;
        case 1:
            e.InsertChars(QString(1 + int(rng() % (length < 6000 ? 900 : 90)), QChar(u'a' + char16_t(rng() % 26))));
            break;
        case 2:
            e.MoveGap(e.PhysicalIndex(logical(length + 1)));
            break;
        case 3:
            e.InsertCellAt(e.PhysicalIndex(logical(length)), RandomCell(rng));
            break;
        case 4:
            e.ReplaceCellAt(e.PhysicalIndex(logical(length)), RandomCell(rng));
            break;
        case 5:
            e.EraseCellAt(e.PhysicalIndex(logical(length)));
            break;
        case 6:
        case 7: {
            const int32_t a = logical(length), b = std::min(length + 1, a + 1 + int32_t(rng() % 400));
            e.MoveGap(e.PhysicalIndex(rng() % 2 ? a : b));
            e.SelAnchor = e.GapStart == e.PhysicalIndex(a) ? b : a;
            if (rng() % 2)
                e.DeleteSelection();
            else
                e.ApplyFormatToSelection(0xFF000000u | ((1 + rng() % 10) << 16) | (rng() % 4));
            e.SelAnchor = 0;
            break;
        }
        case 8:
            e.SelectedOutline = uint8_t(rng() % 2);
            e.SelectedColor = int32_t(rng() % 3);
            e.InsertStyledText(QStringLiteral("xy"));
            break;
        default:
            e.UpdateLayout();
            break;
        }
        // Each mark's edges, the caret, and places anywhere.
        std::vector<int32_t> places = {1, e.GapStart, e.TextLength() + 1};
        for (int32_t m = 256; m <= e.TextLength(); m += 256)
            for (const int32_t l : {m - 1, m, m + 1, m + 2})
                if (l <= e.TextLength() + 1)
                    places.push_back(l);
        for (int i = 0; i < 20; ++i)
            places.push_back(logical(e.TextLength() + 1));
        std::sort(places.begin(), places.end());
        const std::vector<std::array<uint32_t, 16>> expected = LastBefore(e, places);
        for (size_t i = 0; i < places.size(); ++i)
            for (uint32_t kind = 1; kind < 16; ++kind) {
                const TKQCell cell = 0xFF000000u | (kind << 16);
                ASSERT_EQ(e.FindPrevFormat(e.PhysicalIndex(places[i]), cell), expected[i][kind])
                    << "step " << step << ", place " << places[i] << " of " << e.TextLength() << ", kind " << kind;
                if (places[i] == e.GapStart)
                    ASSERT_EQ(e.FindPrevFormat(e.GapStart, cell), expected[i][kind]);
            }
    }
    EXPECT_GT(e.TextLength(), 3000);
}
