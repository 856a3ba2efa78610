// The undo history: the record bytes, merging, the edge cases of typing,
// deleting, pasting and attribute and page changes, and random edit scripts
// that undo back to the original file bytes and redo to the final ones.
#include "textedit/editcmds.h"
#include "textedit/kqhistory.h"
#include "textedit/kqtfile.h"
#include "tests/textedit/editorcells.h"
#include "tests/support/testsupport.h"
#include "tests/textedit/editscript.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <memory>
#include <random>

namespace {

using namespace editscript;

QByteArray KqtBytes(const TKQEdit &e)
{
    TStreamWriter out;
    SaveToStream(e, out, false);
    return out.TakeData();
}

// The chunks of a ".kqt" stream in hex, one a line: a readable difference.
std::string Chunks(const QByteArray &kqt)
{
    std::string s;
    for (qsizetype at = 12; at + 8 <= kqt.size();) {
        const uint32_t n = uint32_t(uint8_t(kqt[at + 4])) | uint32_t(uint8_t(kqt[at + 5])) << 8 |
                           uint32_t(uint8_t(kqt[at + 6])) << 16 | uint32_t(uint8_t(kqt[at + 7])) << 24;
        s += kqt.mid(at, 4).toStdString() + " " + kqt.mid(at + 8, n).toHex(' ').toStdString() + "\n";
        at += 8 + qsizetype(n);
    }
    return s;
}

void Type(TKQEdit &e, const QString &s)
{
    for (QChar c : s)
        e.History.RecordTypedCell(c == QLatin1Char('|') ? kcLineBreak : TKQCell(c.unicode()));
}

int32_t CaretCells(const TKQEdit &e)
{
    return e.CountVisibleBetween(e.GapStart, 1);
}

// ---- Record bytes ----------------------------------------------------------

TEST(HistoryRecord, TypedCharacterBytes)
{
    TKQOperation op;
    op.Group = hgTyping;
    op.Kind = hkTyped;
    op.Cell = 'A';
    op.Text = QStringLiteral("AB");
    op.Font = 2;
    op.Color = 0x8001;
    op.Outline = 1;
    op.OutlineColor = 0x123456;
    TStreamWriter out;
    op.SaveToStream(out);
    const QByteArray expected = QByteArray::fromHex("0000" "00000000" "00000000" "41000000" "0200" "0180" "01"
                                                    "56341200" "02000000" "41004200");
    EXPECT_EQ(out.Data().toHex(), expected.toHex());

    TBoundedReader in(out.Data());
    TKQOperation back;
    back.LoadFromStream(in);
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(back.Text, op.Text);
    EXPECT_EQ(back.Color, 0x8001);
    EXPECT_EQ(back.OutlineColor, 0x123456);
}

TEST(HistoryRecord, EveryKindRoundTrips)
{
    TKQOperation attr;
    attr.Group = hgAttribute;
    attr.Kind = hkAttribute;
    attr.Data = QByteArray("xyz");
    attr.Flags = hfColor | hfOutlineColor;
    attr.Color = 5;
    attr.OutlineColor = 0xABCDEF;
    TKQOperation caret;
    caret.Group = hgCaret;
    caret.Kind = hkCaretMove;
    caret.CaretDelta = -3;
    caret.NewAnchorDelta = 2;
    caret.OldAnchorDelta = -1;
    TKQOperation page;
    page.Group = hgPage;
    page.Kind = hkPage;
    page.NewPage.PageWidth = 321;
    for (const TKQOperation &op : {attr, caret, page}) {
        TStreamWriter out;
        op.SaveToStream(out);
        TBoundedReader in(out.Data());
        TKQOperation back;
        back.LoadFromStream(in);
        EXPECT_TRUE(in.AtEnd());
        TStreamWriter again;
        back.SaveToStream(again);
        EXPECT_EQ(again.Data(), out.Data());
    }
    // Kind 2 sizes: header 10, length 4, data 3, colour 2, outline colour 4.
    TStreamWriter out;
    attr.SaveToStream(out);
    EXPECT_EQ(out.Data().size(), 10 + 4 + 3 + 2 + 4);
    // A truncated record raises instead of reading past its end.
    TBoundedReader shortIn(out.Data().left(12));
    TKQOperation bad;
    EXPECT_THROW(bad.LoadFromStream(shortIn), EStreamError);
}

// ---- Typing ----------------------------------------------------------------

TEST(History, TypingOneStyleUndoesInOneStep)
{
    TKQEdit e;
    Type(e, QStringLiteral("abc"));
    EXPECT_EQ(e.History.Count(), 1);
    EXPECT_TRUE(e.Modified);
    e.History.Undo();
    EXPECT_EQ(PlainText(e), QString());
    EXPECT_FALSE(e.History.CanUndo());
    e.History.Redo();
    EXPECT_EQ(PlainText(e), QStringLiteral("abc"));
}

// A run of one style is one record that each key adds only its character
// to: keys at the end of a long run cost what they do at the start of a
// fresh one, taken in turn (the editor's own look back for the attributes in
// force grows a little with the run), and the record holds the run as typed.
TEST(History, AKeyAtTheEndOfALongRunAddsOnlyItsCharacterToTheRecord)
{
    constexpr int Run = 200000, Timed = 4000, Rounds = 5;
    const auto type = [](TKQEdit &e, int from, int to) {
        for (int i = from; i < to; ++i)
            e.History.RecordTypedCell(TKQCell('a' + i % 26));
    };
    TKQEdit e;
    int typedKeys = Run;
    type(e, 0, typedKeys);
    std::vector<std::unique_ptr<TKQEdit>> fresh;
    for (int round = 0; round < Rounds; ++round)
        fresh.push_back(std::make_unique<TKQEdit>());
    const testsupport::TLeastCosts least = testsupport::leastOfInterleaved(
        Rounds, [&](int round) { type(*fresh[size_t(round)], 0, Timed); },
        [&](int) {
            type(e, typedKeys, typedKeys + Timed);
            typedKeys += Timed;
        });
    // A key that rewrote the record would cost some ten times more at the end.
    EXPECT_LE(least.B, 3 * least.A + std::chrono::milliseconds(2))
        << least.B.count() / 1000 << " us at the end against " << least.A.count() / 1000 << " us at the start for "
        << Timed << " keys";

    const qint64 oneRecord = fresh[0]->History.StreamSize();
    EXPECT_EQ(e.History.Count(), 1);
    EXPECT_EQ(e.History.StreamSize(), oneRecord + 2 * (typedKeys - Timed));
    QString typed;
    for (int i = 0; i < typedKeys; ++i)
        typed += QChar(char16_t('a' + i % 26));
    const TKQOperation run = e.History.Read(0);
    EXPECT_EQ(run.Text, typed);
    EXPECT_EQ(run.Cell, TKQCell(typed.back().unicode()));
    e.History.Undo();
    EXPECT_EQ(PlainText(e), QString());
    e.History.Redo();
    EXPECT_EQ(PlainText(e), typed);
}

TEST(History, StyleChangeWhileTypingMakesTwoRecordsOfOneStep)
{
    TKQEdit e;
    Type(e, QStringLiteral("ab"));
    SetCaretColor(e, 3, 0, 0);
    Type(e, QStringLiteral("c"));
    ASSERT_EQ(e.History.Count(), 2);
    EXPECT_EQ(e.History.Read(0).Group, e.History.Read(1).Group);
    e.History.Undo();
    EXPECT_EQ(PlainText(e), QString());
    EXPECT_EQ(e.SelectedColor, 3);  // the caret attributes survive the undo
}

TEST(History, ColouredCharacterTypedAndDeletedLeavesNoFormatCell)
{
    TKQEdit e;
    Type(e, QStringLiteral("ab"));
    Select(e, 1);
    const auto colourCells = [&] {
        const std::vector<TKQCell> cells = TextCells(e);
        return std::count_if(cells.begin(), cells.end(), [](TKQCell c) { return CellKind(c) == kcColor; });
    };
    const auto before = colourCells();
    SetCaretColor(e, 4, 0, 0);
    Type(e, QStringLiteral("x"));
    e.History.RecordDelete(true);
    EXPECT_EQ(PlainText(e), QStringLiteral("ab"));
    EXPECT_LE(colourCells(), before);
}

TEST(History, TypingOverASelectionUndoesInOneStep)
{
    TKQEdit e;
    Type(e, QStringLiteral("hello"));
    Select(e, 4, 1);  // "ell"
    Type(e, QStringLiteral("XY"));
    EXPECT_EQ(PlainText(e), QStringLiteral("hXYo"));
    e.History.Undo();
    EXPECT_EQ(PlainText(e), QStringLiteral("hello"));
    EXPECT_EQ(CaretCells(e), 4);
    ASSERT_NE(e.SelAnchor, 0);
    EXPECT_EQ(GetSelectedText(e), QStringLiteral("ell"));
    e.History.Redo();
    EXPECT_EQ(PlainText(e), QStringLiteral("hXYo"));
}

TEST(History, OverwriteModeUndoesToTheOverwrittenText)
{
    TKQEdit e;
    Type(e, QStringLiteral("abcd"));
    Select(e, 1);
    e.OverwriteMode = true;
    Type(e, QStringLiteral("XY"));
    EXPECT_EQ(PlainText(e), QStringLiteral("aXYd"));
    e.History.Undo();
    EXPECT_EQ(PlainText(e), QStringLiteral("abcd"));
    EXPECT_EQ(CaretCells(e), 1);
    e.History.Redo();
    EXPECT_EQ(PlainText(e), QStringLiteral("aXYd"));
}

TEST(History, CharactersOutsideTheCodePageAreRefusedBeforeAnythingChanges)
{
    TKQEdit e;
    Type(e, QStringLiteral("ab"));
    const int32_t records = e.History.Count();
    EXPECT_THROW(e.History.RecordTypedCell(0x4E2D), Exception);  // not in Windows-1252
    SetClipboard(QStringLiteral("x\u4E2Dy"));
    EXPECT_THROW(e.History.RecordPaste(), Exception);
    EXPECT_EQ(PlainText(e), QStringLiteral("ab"));
    EXPECT_EQ(e.History.Count(), records);
}

// ---- Deleting --------------------------------------------------------------

TEST(History, BackspaceAndDeleteUndoWithTheCaretWhereItStood)
{
    TKQEdit e;
    Type(e, QStringLiteral("abc"));
    e.History.RecordDelete(true);
    EXPECT_EQ(PlainText(e), QStringLiteral("ab"));
    e.History.Undo();
    EXPECT_EQ(PlainText(e), QStringLiteral("abc"));
    EXPECT_EQ(CaretCells(e), 3);
    EXPECT_EQ(e.SelAnchor, 0);

    Select(e, 2);
    e.History.RecordDelete(false);
    EXPECT_EQ(PlainText(e), QStringLiteral("ab"));
    e.History.Undo();
    EXPECT_EQ(PlainText(e), QStringLiteral("abc"));
    EXPECT_EQ(CaretCells(e), 2);
    EXPECT_EQ(e.SelAnchor, 0);
}

TEST(History, DeletingKeepsTheLookOfTheTextAfter)
{
    // After "y" the outline colour goes to 0 and back to 255 before "a": the
    // second cell is not redundant although it equals what stands before "y".
    TKQEdit e;
    for (TKQCell c : {kcOutlineColorLo | 0xFFu, TKQCell('x'), TKQCell('y'), kcOutlineColorLo | 0u,
                      kcOutlineColorLo | 0xFFu, TKQCell('a')})
        e.PutInGap(c);
    Select(e, 2, 1);
    e.History.RecordDelete(false);
    EXPECT_EQ(PlainText(e), QStringLiteral("xa"));
    ForEachVisibleCell(e, [](TKQCell c, const TKQAttrState &st) { EXPECT_EQ(st.OutlineColor, 0xFF) << c; });
    e.History.Undo();
    EXPECT_EQ(PlainText(e), QStringLiteral("xya"));
}

TEST(History, DeletingNothingRecordsNothing)
{
    TKQEdit e;
    Type(e, QStringLiteral("ab"));
    e.History.Clear();
    e.History.RecordDelete(false);  // Delete at the end
    Select(e, 0);
    e.History.Clear();
    e.History.RecordDelete(true);   // Backspace at the start
    EXPECT_EQ(e.History.Count(), 0);
    EXPECT_FALSE(e.Modified);
    EXPECT_EQ(PlainText(e), QStringLiteral("ab"));
}

// ---- Attributes --------------------------------------------------------------

TEST(History, FontAndColourOfASelectionUndoAsOneStep)
{
    TKQEdit e;
    Type(e, QStringLiteral("abcd"));
    const QByteArray original = KqtBytes(e);
    Select(e, 3, 1);
    TKQFont big;
    big.Size = 20;
    e.History.RecordFontChange(big);
    e.History.RecordColorChange(5, 0, 0);
    EXPECT_NE(KqtBytes(e), original);
    e.History.Undo();
    EXPECT_EQ(Chunks(KqtBytes(e)), Chunks(original));
    EXPECT_EQ(GetSelectedText(e), QStringLiteral("bc"));
    e.History.Redo();
    int bigCells = 0, colourCells = 0;
    ForEachVisibleCell(e, [&](TKQCell, const TKQAttrState &st) {
        bigCells += e.FontList[st.Font].Size == 20;
        colourCells += st.Color == 5;
    });
    EXPECT_EQ(bigCells, 2);
    EXPECT_EQ(colourCells, 2);
}

TEST(History, TwoCaretFontChangesUndoToTheFirstFont)
{
    TKQEdit e;
    Type(e, QStringLiteral("ab"));
    e.History.RecordTypedCell(kcLineBreak);
    Select(e, 2);  // before the break
    const QByteArray original = KqtBytes(e);
    TKQFont f1, f2;
    f1.Size = 14;
    f2.Size = 18;
    e.History.RecordFontChange(f1);
    e.History.RecordFontChange(f2);
    ASSERT_EQ(e.History.Count() - e.History.Done(), 0);
    e.History.Undo();
    EXPECT_EQ(KqtBytes(e), original);
    TKQAttrState st;
    e.GetStateAt(e.GapEnd, st);
    EXPECT_EQ(st.Font, 0);
}

// ---- Paragraph and page ------------------------------------------------------

TEST(History, ParagraphChangeUndoesToNoParagraphCell)
{
    TKQEdit e;
    Type(e, QStringLiteral("ab|cd"));
    const QByteArray original = KqtBytes(e);
    TKQParaFormat f;
    f.LeftIndent = 16;
    e.History.RecordParagraphChange(f);
    f.LeftIndent = 24;
    e.History.RecordParagraphChange(f);
    EXPECT_NE(KqtBytes(e), original);
    e.History.Undo();
    EXPECT_EQ(KqtBytes(e), original);
}

TEST(History, PageChangesMergeAndAChangeBackLeavesNoRecord)
{
    TKQEdit e;
    TPageProperties pp;
    GetPageProperties(e, pp);
    const TPageProperties start = pp;
    ChangePageProperties(e, pp);  // the same settings
    EXPECT_EQ(e.History.Count(), 0);
    EXPECT_FALSE(e.Modified);

    pp.PageWidth = 200;
    ChangePageProperties(e, pp);
    pp.MarginLeft = 4;
    ChangePageProperties(e, pp);
    EXPECT_EQ(e.History.Count(), 1);
    e.History.Undo();
    EXPECT_EQ(e.PageWidth, 100);
    EXPECT_EQ(e.MarginLeft, 0);
    e.History.Redo();
    EXPECT_EQ(e.PageWidth, 200);
    EXPECT_EQ(e.MarginLeft, 4);

    ChangePageProperties(e, start);  // back where it began
    EXPECT_EQ(e.History.Count(), 0);
}

// ---- Paste, redo, load -------------------------------------------------------

TEST(History, PasteOfFourLineCellsUndoesFourCells)
{
    TKQEdit source;
    Type(source, QStringLiteral("xy|z"));
    source.SelAnchor = 1;
    MoveCaret(source, source.Capacity - 1);
    auto *data = new QMimeData;
    CopyOwnFormat(source, *data);
    QGuiApplication::clipboard()->setMimeData(data);

    TKQEdit e;
    Type(e, QStringLiteral("ab"));
    Select(e, 1);
    e.History.RecordPaste();
    EXPECT_EQ(PlainText(e), QStringLiteral("axy|zb"));
    e.History.Undo();
    EXPECT_EQ(PlainText(e), QStringLiteral("ab"));
    EXPECT_EQ(CaretCells(e), 1);
    e.History.Redo();
    EXPECT_EQ(PlainText(e), QStringLiteral("axy|zb"));
}

TEST(History, PlainTextLineEndsPasteAsOneBreakEach)
{
    TKQEdit e;
    SetClipboard(QStringLiteral("a\r\nb\nc\rd\te"));
    e.History.RecordPaste();
    EXPECT_EQ(PlainText(e), QStringLiteral("a|b|c|de"));
    e.History.Undo();
    EXPECT_EQ(PlainText(e), QString());
}

TEST(History, NewEditAfterUndoDropsRedo)
{
    TKQEdit e;
    Type(e, QStringLiteral("ab"));
    Select(e, 1);
    Type(e, QStringLiteral("x"));
    e.History.Undo();
    ASSERT_TRUE(e.History.CanRedo());
    Type(e, QStringLiteral("y"));
    EXPECT_FALSE(e.History.CanRedo());
    EXPECT_EQ(PlainText(e), QStringLiteral("ayb"));
    e.History.Undo();
    EXPECT_EQ(PlainText(e), QStringLiteral("ab"));
}

TEST(History, LoadingAFileResetsTheHistory)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("t.kqt"));
    TKQEdit e;
    Type(e, QStringLiteral("abc"));
    SaveToFile(e, name);
    Type(e, QStringLiteral("d"));
    e.History.Undo();
    ASSERT_TRUE(e.History.CanRedo());
    LoadFromFile(e, name);
    EXPECT_FALSE(e.History.CanUndo());
    EXPECT_FALSE(e.History.CanRedo());
    EXPECT_FALSE(e.Modified);
}

TEST(History, CaretMovesMergeAndAMoveBackLeavesNoRecord)
{
    TKQEdit e;
    Type(e, QStringLiteral("abcdef"));
    const int32_t records = e.History.Count();
    Select(e, 2);
    Select(e, 4, 1);
    EXPECT_EQ(e.History.Count(), records + 1);
    e.History.Undo();
    EXPECT_EQ(CaretCells(e), 6);
    EXPECT_EQ(e.SelAnchor, 0);
    e.History.Redo();
    EXPECT_EQ(CaretCells(e), 4);
    EXPECT_EQ(GetSelectedText(e), QStringLiteral("bcd"));
    // Back where the moves began, with a selection made and dropped on the
    // way: the record stays and still separates the edits around it.
    Select(e, 6);
    EXPECT_EQ(e.History.Count(), records + 1);
    // Back where they began with no selection on the way: nothing is left.
    Type(e, QStringLiteral("g"));
    const int32_t typed = e.History.Count();
    Select(e, 2);
    Select(e, 7);
    EXPECT_EQ(e.History.Count(), typed);
}

// ---- Edits whose undo once missed the original bytes -------------------------

// The font of the cell after the caret, a letter typed in another font after
// it: the change must not reach that letter, or undoing an overwrite of the
// first one leaves the two in one run that the change's undo then resets.
TEST(HistoryRegression, CaretFontChangeReachesOnlyTheNextCell)
{
    TKQEdit e;
    Type(e, QStringLiteral("ab"));
    TKQFont big;
    big.Size = 14;
    e.SelectedFont = big;
    Type(e, QStringLiteral("c"));
    Select(e, 1);
    e.History.Clear();
    const QByteArray original = KqtBytes(e);
    e.History.RecordFontChange(big);
    e.OverwriteMode = true;
    Type(e, QStringLiteral("x"));
    const QByteArray final = KqtBytes(e);
    while (e.History.CanUndo())
        e.History.Undo();
    EXPECT_EQ(Chunks(KqtBytes(e)), Chunks(original));
    while (e.History.CanRedo())
        e.History.Redo();
    EXPECT_EQ(Chunks(KqtBytes(e)), Chunks(final));

    // Without the overwrite: "b" alone takes the font, the text after keeps its own.
    TKQEdit f;
    Type(f, QStringLiteral("abc"));
    Select(f, 1);
    f.History.RecordFontChange(big);
    std::vector<int> sizes;
    ForEachVisibleCell(f, [&](TKQCell, const TKQAttrState &st) { sizes.push_back(f.FontList[st.Font].Size); });
    EXPECT_EQ(sizes, (std::vector<int>{8, 14, 8}));
}

// A paragraph cell put in before the selection's anchor moves the anchor with
// the text, so the selection that an undo deletes is still the one recorded.
TEST(HistoryRegression, ParagraphChangeKeepsTheSelection)
{
    TKQEdit e;
    Type(e, QStringLiteral("abcd"));
    Select(e, 3, 1);
    e.History.Clear();
    const QByteArray original = KqtBytes(e);
    e.History.RecordColorChange(5, 0, 0);
    TKQParaFormat f;
    f.LeftIndent = 16;
    e.History.RecordParagraphChange(f);
    EXPECT_EQ(GetSelectedText(e), QStringLiteral("bc"));
    Select(e, 4);
    while (e.History.CanUndo())
        e.History.Undo();
    EXPECT_EQ(PlainText(e), QStringLiteral("abcd"));
    EXPECT_EQ(Chunks(KqtBytes(e)), Chunks(original));
}

// The caret at the end of a text of format cells only stands after them, so
// a deletion of the whole text undoes behind its paragraph cell.
TEST(HistoryRegression, WholeTextDeletionUndoesAfterItsParagraphCell)
{
    TKQEdit e;
    Type(e, QStringLiteral("ab"));
    TKQParaFormat f;
    f.LeftIndent = 16;
    e.History.RecordParagraphChange(f);
    e.History.Clear();
    const QByteArray original = KqtBytes(e);
    Select(e, 2, 0);
    e.History.RecordDelete(false);
    Select(e, 0);
    while (e.History.CanUndo())
        e.History.Undo();
    EXPECT_EQ(Chunks(KqtBytes(e)), Chunks(original));
}

// The records of a history, one a line: what a failing script did.
std::string Records(const TKQHistory &h)
{
    std::string s;
    for (int32_t i = 0; i < h.Count(); ++i) {
        const TKQOperation op = h.Read(i);
        s += std::to_string(i) + ": group " + std::to_string(op.Group) + " kind " + std::to_string(op.Kind) +
             " flags " + std::to_string(op.Flags) + " cell " + std::to_string(op.Cell) + " text \"" +
             op.Text.toStdString() + "\" caret " + std::to_string(op.CaretDelta) + " anchors " +
             std::to_string(op.NewAnchorDelta) + "/" + std::to_string(op.OldAnchorDelta) + " data " +
             std::to_string(op.Data.size()) + "\n";
    }
    return s;
}

// ---- Random scripts ----------------------------------------------------------

// Runs a script, undoes everything and redoes everything; what differs from
// the original and the final ".kqt" bytes, or empty.
std::string Mismatch(const std::vector<TStep> &script)
{
    TKQEdit e;
    QByteArray original;
    for (const TStep &st : script) {
        RunStep(e, st);
        if (st.What == TStep::Start)
            original = KqtBytes(e);
    }
    const QByteArray final = KqtBytes(e);
    while (e.History.CanUndo())
        e.History.Undo();
    std::string why;
    if (KqtBytes(e) != original)
        why += "undo all:\n" + Chunks(KqtBytes(e)) + "instead of\n" + Chunks(original);
    while (e.History.CanRedo())
        e.History.Redo();
    if (KqtBytes(e) != final)
        why += "redo all:\n" + Chunks(KqtBytes(e)) + "instead of\n" + Chunks(final);
    return why.empty() ? why : why + Records(e.History);
}

// Random scripts: undo all gives back the original ".kqt" bytes, redo all the
// final ones. A failure prints the script shrunk to the steps that matter
// (the regression tests above began as such scripts).
TEST(HistoryRandom, UndoAllGivesTheOriginalBytesAndRedoAllTheFinal)
{
    int failures = 0;
    for (uint32_t seed = 1; seed <= 500 && failures < 3; ++seed) {
        const std::vector<TStep> script = RandomScript(seed);
        if (Mismatch(script).empty())
            continue;
        ++failures;
        const std::vector<TStep> small =
            Shrink(script, [](const std::vector<TStep> &s) { return !Mismatch(s).empty(); });
        ADD_FAILURE() << "seed " << seed << ", shrunk to:\n" << Describe(small) << Mismatch(small);
    }
}

// How many random scripts a test runs: usual, or HISTORY_RANDOM_SCRIPTS for
// a long one-off search.
int ScriptCount(int usual)
{
    const int asked = qEnvironmentVariableIntValue("HISTORY_RANDOM_SCRIPTS");
    return asked > 0 ? asked : usual;
}

// Where the pages a layout says it kept differ from the pages before it:
// those before its head are the old ones at the same places, showing only
// cells before the change; those from its tail on are the old ones from the
// old tail on, moved by the change, showing only cells after it. Or empty.
std::string KeptPagesDifference(const std::vector<TKQPageInfo> &before, const std::vector<TKQPageInfo> &after,
                                const TKQTextChange &change)
{
    if (change.Whole)
        return {};
    if (change.PageTail < 0 || change.OldPageTail < 0 || size_t(change.PageTail) > after.size() ||
        after.size() - size_t(change.PageTail) != before.size() - size_t(change.OldPageTail))
        return "a tail of pages that is not the old one";
    for (int32_t p = 0; p < change.PageHead; ++p)
        if (size_t(p) >= before.size() || !(after[size_t(p)] == before[size_t(p)]) ||
            before[size_t(p)].NextStart > change.From)
            return "page " + std::to_string(p) + " said kept at its place";
    for (size_t p = size_t(change.PageTail); p < after.size(); ++p) {
        TKQPageInfo old = before[p - size_t(change.PageTail) + size_t(change.OldPageTail)];
        ShiftPage(old, change.Shift);
        if (!(after[p] == old) || (!old.Lines.empty() && old.Lines.front().StartCell < change.To))
            return "page " + std::to_string(p) + " said moved";
    }
    return {};
}

// Where the layout UpdateLayout made after an edit first differs from the
// one made from scratch, or from what it says it kept, or empty.
std::string LayoutDifference(TKQEdit &e)
{
    const std::vector<TKQPageInfo> before = e.TextInfo.Pages;
    e.UpdateLayout();
    const std::vector<TKQPageInfo> edited = e.TextInfo.Pages;
    if (const std::string why = KeptPagesDifference(before, edited, e.LastChange()); !why.empty())
        return why;
    e.Reformat();
    const std::vector<TKQPageInfo> &full = e.TextInfo.Pages;
    if (edited == full)
        return {};
    std::string s = std::to_string(edited.size()) + " pages instead of " + std::to_string(full.size());
    for (size_t p = 0; p < std::min(edited.size(), full.size()); ++p) {
        if (edited[p] == full[p])
            continue;
        s += ", page " + std::to_string(p) + " differs: " + std::to_string(edited[p].Lines.size()) +
             " lines instead of " + std::to_string(full[p].Lines.size());
        for (size_t l = 0; l < std::min(edited[p].Lines.size(), full[p].Lines.size()); ++l)
            if (!(edited[p].Lines[l] == full[p].Lines[l])) {
                const auto line = [](const TKQLineInfo &i) {
                    return "start " + std::to_string(i.StartCell) + " width " + std::to_string(i.Width) + " cells " +
                           std::to_string(i.CellCount) + " flags " + std::to_string(i.Flags);
                };
                s += ", line " + std::to_string(l) + ": " + line(edited[p].Lines[l]) + " instead of " +
                     line(full[p].Lines[l]);
                break;
            }
        break;
    }
    return s;
}

// Every undo, then every redo: where the layout after one of them first
// differs from the one made from scratch, or empty.
std::string UndoRedoLayoutDifference(TKQEdit &e)
{
    while (e.History.CanUndo()) {
        e.History.Undo();
        if (const std::string why = LayoutDifference(e); !why.empty())
            return "after an undo: " + why;
    }
    while (e.History.CanRedo()) {
        e.History.Redo();
        if (const std::string why = LayoutDifference(e); !why.empty())
            return "after a redo: " + why;
    }
    return {};
}

// Every step of the random scripts, with pictures narrower and wider, lower
// and taller than the line and the page, word wrap off and running mode, and
// every undo and redo after them, laid out again only where it changed the
// text, on pages of a few lines and of many: the layout is the one made from
// scratch.
TEST(HistoryRandom, LayoutAfterEachEditIsTheLayoutFromScratch)
{
    int scripts = 0, failures = 0;
    for (const int32_t pageHeight : {20, 33, 48, 100})
        for (uint32_t seed = 1; seed <= uint32_t(ScriptCount(180)); ++seed, ++scripts) {
            TKQEdit e;
            e.PageHeight = pageHeight;
            e.UpdateLayout();
            std::string why;
            const std::vector<TStep> script = RandomScript(seed, true);
            for (size_t i = 0; i < script.size() && why.empty(); ++i) {
                RunStep(e, script[i]);
                why = LayoutDifference(e);
                if (!why.empty())
                    why = "after step " + std::to_string(i) + ": " + why;
            }
            if (why.empty())
                why = UndoRedoLayoutDifference(e);
            if (why.empty())
                continue;
            if (++failures <= 3)
                ADD_FAILURE() << "page height " << pageHeight << ", seed " << seed << ", " << why << "\n"
                              << Describe(script);
        }
    EXPECT_EQ(failures, 0) << "of " << scripts << " scripts";
}

// Edits anywhere in a text of many pages, with long stretches of unchanged
// cells before and after them: the layout is the one made from scratch.
TEST(HistoryRandom, LayoutAfterEditsInALongTextIsTheLayoutFromScratch)
{
    std::mt19937 rng(36);
    TKQEdit e;
    e.PageHeight = 40;
    for (int i = 0; i < 40; ++i) {
        Type(e, QStringLiteral("the quick brown fox jumps over the lazy dog|"));
        if (i % 7 == 6)
            e.History.RecordTypedCell(kcPageBreak);
    }
    e.UpdateLayout();
    static const TKQCell typed[] = {'a', ' ', kcLineBreak, kcPageBreak, kcTab, 'W'};
    for (int step = 0; step < 120; ++step) {
        Select(e, int32_t(rng() % uint32_t(LineCells(e) + 1)));
        if (rng() % 3 == 0)
            e.History.RecordDelete(rng() % 2 != 0);
        else
            e.History.RecordTypedCell(typed[rng() % 6]);
        const std::string why = LayoutDifference(e);
        ASSERT_TRUE(why.empty()) << "step " << step << ": " << why;
    }
}

// A text of many pages made of paragraphs of random length, ended by line
// breaks that the layout breaks into pages (with pageBreaks, a page break
// after some of them); laid out from scratch, history empty.
void LongText(TKQEdit &e, std::mt19937 &rng, bool pageBreaks)
{
    e.PageHeight = 40;
    static const QString words = QStringLiteral("the quick brown fox jumps over the lazy dog ");
    while (e.TextLength() < 6000) {
        QString paragraph;
        const int length = 10 + int(rng() % 240);
        while (paragraph.size() < length)
            paragraph += words.mid(int(rng() % 9) * 4, 4 + int(rng() % 8));
        e.InsertStyledText(paragraph);
        e.InsertStyledCell(pageBreaks && rng() % 5 == 0 ? kcPageBreak : kcLineBreak);
    }
    e.InsertStyledText(QStringLiteral("last words"));
    e.Reformat();
    e.History.Clear();
}

// Edits where a user types into a long message: at its end, in its middle
// and across its paragraph and page ends (typing, breaks, deleting,
// selections round the caret, pastes of lines, fonts and indents), then
// every undo and redo: after each, the layout is the one made from scratch.
TEST(HistoryRandom, LayoutAfterEditsAtTheEndAndMiddleOfManyPagesIsTheLayoutFromScratch)
{
    static const TKQCell typed[] = {'a', 'b', ' ', ' ', 'W', kcLineBreak, kcLineBreak, kcTab, kcPageBreak};
    int failures = 0;
    const int scripts = ScriptCount(24);
    for (int seed = 1; seed <= scripts && failures < 3; ++seed) {
        std::mt19937 rng{uint32_t(seed)};
        TKQEdit e;
        LongText(e, rng, seed % 3 == 0);
        const int32_t cells = LineCells(e);
        // The end, the middle, or anywhere.
        const int32_t place = seed % 4 == 0 ? int32_t(rng() % uint32_t(cells + 1))
                              : seed % 2  ? cells
                                          : cells / 2;
        Select(e, place);
        std::string why;
        const int steps = 10 + int(rng() % 30);
        for (int step = 0; step < steps && why.empty(); ++step) {
            const int32_t caret = e.CountVisibleBetween(e.GapStart, 1);
            const auto near = [&] {
                const int32_t at = caret + int32_t(rng() % 61) - 30;
                return std::clamp(at, 0, LineCells(e));
            };
            switch (rng() % 10) {
            case 0: case 1: case 2: case 3:
                e.History.RecordTypedCell(typed[rng() % (rng() % 4 ? 5 : 9)]);
                break;
            case 4:
                e.History.RecordDelete(rng() % 2 != 0);
                break;
            case 5:
                Select(e, near(), near());
                break;
            case 6: {
                TKQFont f;
                f.Size = 8 + 4 * int32_t(rng() % 3);
                e.History.RecordFontChange(f);
                break;
            }
            case 7:
                SetClipboard(rng() % 2 ? QStringLiteral("pq\r\nrs tu\r\n") : QStringLiteral("vw x"));
                e.History.RecordPaste();
                break;
            case 8: {
                TKQParaFormat f;
                f.FirstIndent = 8 * int32_t(rng() % 3);
                e.History.RecordParagraphChange(f);
                break;
            }
            default:
                Select(e, std::min(place, LineCells(e)));
                break;
            }
            why = LayoutDifference(e);
            if (!why.empty())
                why = "after step " + std::to_string(step) + ": " + why;
        }
        if (why.empty())
            why = UndoRedoLayoutDifference(e);
        if (!why.empty()) {
            ++failures;
            ADD_FAILURE() << "seed " << seed << ", " << why;
        }
    }
}

}  // namespace

namespace {

QImage Picture(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::red);
    return picture;
}

// Typing after a picture wider than the page: the pages are those of the
// same text laid out from scratch.
TEST(HistoryRegression, TypingAfterAPictureWiderThanThePageKeepsThePagesFromScratch)
{
    TKQEdit e;
    e.PageWidth = 64;
    e.PageHeight = 48;
    e.UpdateLayout();
    Type(e, QStringLiteral("Hi|"));
    e.InsertPicture(Picture(80, 10));
    for (const QChar c : QStringLiteral("abc")) {
        e.History.RecordTypedCell(TKQCell(c.unicode()));
        const std::string why = LayoutDifference(e);
        ASSERT_TRUE(why.empty()) << "after " << c.toLatin1() << ": " << why;
    }
}

}  // namespace
