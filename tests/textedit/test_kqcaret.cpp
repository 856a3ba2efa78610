// Caret and selection primitives on laid-out pages: movement by character,
// word, line and paragraph with the remembered column, hit testing, and the
// selection commands.
#include "tests/textedit/layoutfixture.h"
#include "textedit/editcmds.h"
#include "textedit/kqcaret.h"

#include <gtest/gtest.h>

using namespace layouttest;

namespace {

// Line cells before the caret.
int32_t Caret(const TKQEdit &e)
{
    // Counts the line cells from the start of the text up to the caret; format cells are skipped,
    // so the result matches the cell counts the tests give.
    return e.CountVisibleBetween(e.GapStart, 1);
}

// Steps right one line cell at a time after MoveCaret(e, 1), so format cells are passed over just
// as the caret commands pass them, and clears SelAnchor so no selection is left.
void SetCaret(TKQEdit &e, int32_t cells)
{
    MoveCaret(e, 1);
    for (int32_t i = 0; i < cells; ++i)
        MoveCaretRight(e);
    e.SelAnchor = 0;
}

struct Fixture {
    Editor ed{400, 200};
    TKQView view;
    TKQEdit &e = ed.e;
    explicit Fixture(std::initializer_list<Piece> text) { ed.Text(text); }
    // Every move goes through MoveCaretCommand with the fixture's view, so the view's remembered
    // column (DesiredX) carries over between calls.
    bool Move(TCaretMove move, int shift = 0) { return MoveCaretCommand(e, view, move, shift, 200); }
};

TEST(Caret, ShiftRightAtTheEndChangesNothingAndRightDropsTheSelection)
{
    Fixture f({"abc"});
    SetCaret(f.e, 3);
    // At the end, a shifted move returns false, adds no undo step and leaves the selection empty.
    EXPECT_FALSE(f.Move(TCaretMove::Right, ssShift));
    EXPECT_EQ(f.e.SelAnchor, 0);
    EXPECT_EQ(f.e.History.Count(), 0);

    SetCaret(f.e, 1);
    f.Move(TCaretMove::Right, ssShift);
    f.Move(TCaretMove::Right, ssShift);
    EXPECT_EQ(GetSelectedText(f.e), QStringLiteral("bc"));
    EXPECT_TRUE(f.Move(TCaretMove::Right));  // at the end: only the selection goes
    EXPECT_EQ(f.e.SelAnchor, 0);
    EXPECT_EQ(Caret(f.e), 3);
}

TEST(Caret, WordAndParagraphMoves)
{
    // Line cells are "ab cd, ef" at 0 to 8, the break at 9 and "gh" at 10 and 11, so Ctrl+End
    // lands at 12.
    Fixture f({"ab cd, ef", kcLineBreak, "gh"});
    SetCaret(f.e, 0);
    f.Move(TCaretMove::Right, ssCtrl);
    EXPECT_EQ(Caret(f.e), 3);  // before "cd"
    f.Move(TCaretMove::Right, ssCtrl);
    // The comma and space after "cd" are crossed together, landing at 7.
    EXPECT_EQ(Caret(f.e), 7);  // before "ef"
    f.Move(TCaretMove::Left, ssCtrl);
    EXPECT_EQ(Caret(f.e), 3);
    f.Move(TCaretMove::Down, ssCtrl);
    EXPECT_EQ(Caret(f.e), 10);  // after the break
    f.Move(TCaretMove::Up, ssCtrl);
    EXPECT_EQ(Caret(f.e), 0);
    f.Move(TCaretMove::End, ssCtrl);
    EXPECT_EQ(Caret(f.e), 12);
    f.Move(TCaretMove::Home, ssCtrl);
    EXPECT_EQ(Caret(f.e), 0);
}

TEST(Caret, HomeAndEndOfALine)
{
    Fixture f({"abcd", kcLineBreak, "efgh"});
    SetCaret(f.e, 7);
    f.Move(TCaretMove::Home);
    EXPECT_EQ(Caret(f.e), 5);
    f.Move(TCaretMove::End, ssShift);
    EXPECT_EQ(GetSelectedText(f.e), QStringLiteral("efgh"));
}

TEST(Caret, UpAndDownKeepTheRememberedColumnAcrossAShortLine)
{
    // Line cells are "abcdef" at 0 to 5, a break at 6, "a" at 7, a break at 8 and "abcdef" at 9 to
    // 14; cell 14 is column 5.
    Fixture f({"abcdef", kcLineBreak, "a", kcLineBreak, "abcdef"});
    SetCaret(f.e, 14);  // line 3, before "f"
    f.Move(TCaretMove::Up);
    // The short line has only column 1, so the caret stops at its end, cell 8.
    EXPECT_EQ(Caret(f.e), 8);  // the short line's end
    f.Move(TCaretMove::Up);
    EXPECT_EQ(Caret(f.e), 5);  // the same column again
    f.Move(TCaretMove::Down);
    f.Move(TCaretMove::Down);
    EXPECT_EQ(Caret(f.e), 14);
    // A move sideways forgets the column.
    f.Move(TCaretMove::Left);
    // A DesiredX of 0 means no column is remembered any longer.
    EXPECT_EQ(f.view.DesiredX, 0);
}

TEST(Caret, HitTestFindsTheCellUnderThePoint)
{
    Fixture f({"abcdef", kcLineBreak, "ghij"});
    for (int32_t at : {0, 3, 8}) {
        SetCaret(f.e, at);
        const TCaretPlace place = LocateCaret(f.e, f.view);
        ASSERT_TRUE(place.Found);
        // The caret is parked at the end first, so the hit test must move it back for the check
        // below to pass.
        SetCaret(f.e, 11);
        EXPECT_TRUE(HitTestMove(f.e, f.view, 0, place.X + 1, place.Y + 1));
        EXPECT_EQ(Caret(f.e), at);
    }
    // Far outside every page nothing moves.
    EXPECT_FALSE(HitTestMove(f.e, f.view, 0, -500, -500));
}

TEST(Caret, SelectWordLineAndParagraph)
{
    Fixture f({"ab   cd ef", kcLineBreak, "gh"});
    // Cells 2 to 4 are spaces, so the word found there is the run of spaces.
    SetCaret(f.e, 3);  // among the spaces
    SelectWord(f.e);
    EXPECT_EQ(GetSelectedText(f.e), QStringLiteral("   "));
    SetCaret(f.e, 1);
    SelectWord(f.e);
    EXPECT_EQ(GetSelectedText(f.e), QStringLiteral("ab"));

    SetCaret(f.e, 4);
    EXPECT_FALSE(IsCaretLineFullySelected(f.e, f.view, LocateCaret(f.e, f.view)));
    SelectLine(f.e, f.view, LocateCaret(f.e, f.view));
    EXPECT_EQ(GetSelectedText(f.e), QStringLiteral("ab   cd ef"));  // without its break
    EXPECT_TRUE(IsCaretLineFullySelected(f.e, f.view, LocateCaret(f.e, f.view)));
    // The break is cell 10 and "gh" is 11 and 12; the paragraph around cell 12 is "gh".
    SetCaret(f.e, 12);
    SelectParagraph(f.e);
    EXPECT_EQ(GetSelectedText(f.e), QStringLiteral("gh"));
}

TEST(Caret, StatusCountsFromOne)
{
    Fixture f({"ab", kcLineBreak, "cd"});
    SetCaret(f.e, 4);
    const TKQEditStatus st = CaretStatus(f.e, f.view);
    EXPECT_EQ(st.Page, 1);
    EXPECT_EQ(st.Line, 2);
    EXPECT_EQ(st.Column, 2);
    EXPECT_EQ(st.PageCount, 1);
}

} // namespace
