// The symbol picker: the block table, the grid laid over the enabled blocks,
// the block choice kept under "\Unicode", and inserting into a text window.
#include "tests/textedit/editorcells.h"
#include "tests/textedit/layoutfixture.h"
#include "tests/textedit/modalhelper.h"
#include "textedit/editcmds.h"
#include "textedit/widgets/insertsymboldlg.h"
#include "textedit/widgets/kqeditview.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

using namespace layouttest;
using namespace modaltest;

namespace {

constexpr int BasicLatin = 0, Hebrew = 11, Cyrillic = 8, CyrillicSupplementary = 9,
              ArabicFormsB = 101, Specials = 103;

TEST(UnicodeBlocks, TableIsOrderedAndShowsCodesInsideEachBlock)
{
    const auto &blocks = DefaultUnicodeBlocks();
    ASSERT_EQ(blocks.size(), 104u);
    int offered = 0, enabled = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const TUnicodeBlock &b = blocks[i];
        EXPECT_EQ(b.Name, ResStringId(SBlockBasicLatin + int(i)));
        EXPECT_LE(b.BlockFirst, b.BlockLast) << i;
        if (i > 0)
            EXPECT_GT(b.BlockFirst, blocks[i - 1].BlockLast) << i;
        if (b.Offered()) {
            ++offered;
            EXPECT_GE(b.ShownFirst, b.BlockFirst) << i;
            // Arabic Presentation Forms-A offers codes up to U+FDFD although
            // its range as the table has it ends at U+FBFF.
            if (i != 96)
                EXPECT_LE(b.ShownLast, b.BlockLast) << i;
            EXPECT_LE(b.ShownFirst, b.ShownLast) << i;
        } else {
            EXPECT_EQ(b.ShownLast, 0) << i;
        }
        enabled += b.Enabled;
    }
    EXPECT_EQ(offered, 101);  // the two surrogate areas and the variation selectors are never offered
    EXPECT_EQ(enabled, 29);
    EXPECT_EQ(blocks[96].ShownLast, 0xFDFD);
    EXPECT_EQ(LoadResString(blocks[Specials].Name), "Specials");
    EXPECT_EQ(blocks[Specials].ShownFirst, 0xFFFC);
    EXPECT_EQ(blocks[Specials].ShownLast, 0xFFFD);
    EXPECT_EQ(blocks[Hebrew].ShownCount(), 100);
}

TEST(SymbolGridMap, BlocksLieEndToEnd)
{
    const TSymbolGridMap latin({BasicLatin});
    EXPECT_EQ(latin.CellCount(), 96);
    EXPECT_EQ(latin.RowCount(), 4);
    EXPECT_EQ(latin.CodeOfCell(0), 0x20);
    EXPECT_EQ(latin.CodeOfCell(95), 0x7F);
    EXPECT_FALSE(latin.ValidCell(96));

    const TSymbolGridMap hebrew({Hebrew});
    EXPECT_EQ(hebrew.RowCount(), 5);
    EXPECT_EQ(hebrew.CodeOfCell(99), 0x05F4);
    EXPECT_TRUE(hebrew.ValidCell(99));
    EXPECT_FALSE(hebrew.ValidCell(100));

    // Latin (96), Hebrew (100), Specials (2).
    const TSymbolGridMap three({BasicLatin, Hebrew, Specials});
    EXPECT_EQ(three.CellCount(), 198);
    EXPECT_EQ(three.RowCount(), 9);
    struct Case {
        int Cell, Item;
        char16_t Code;
    };
    for (const Case &c : {Case{95, 0, 0x7F}, Case{96, 1, 0x0591}, Case{195, 1, 0x05F4},
                          Case{196, 2, 0xFFFC}, Case{197, 2, 0xFFFD}}) {
        EXPECT_EQ(three.ItemOfCell(c.Cell), c.Item) << c.Cell;
        EXPECT_EQ(three.CodeOfCell(c.Cell), c.Code) << c.Cell;
    }
    EXPECT_EQ(three.FirstCellOfItem(0), 0);
    EXPECT_EQ(three.FirstCellOfItem(1), 96);
    EXPECT_EQ(three.FirstCellOfItem(2), 196);
    EXPECT_EQ(three.ItemOfCell(500), 2);  // past the end: the last block
    EXPECT_EQ(TSymbolGridMap().ItemOfCell(0), -1);
}

// Only the given blocks enabled in the settings, the others off.
void EnableOnly(std::initializer_list<int> blocks)
{
    ClearSettings("Unicode");
    RegistryKey key("\\Unicode");
    for (int i = 0; i < UnicodeBlockCount; ++i)
        key.WriteBool(LoadResString(DefaultUnicodeBlocks()[size_t(i)].Name),
                      std::find(blocks.begin(), blocks.end(), i) != blocks.end());
    key.Flush();
}

struct NoTextWindow : IActiveTextWindow {
    ISymbolTarget *ActiveSymbolTarget() override { return nullptr; }
};

// A text window with its view, the active one.
struct TextWindow : IActiveTextWindow {
    Editor ed{300, 100};
    TKQEditView view{ed.e};
    TEditViewSymbolTarget target{view};
    ISymbolTarget *ActiveSymbolTarget() override { return &target; }
};

TEST(SymbolDialog, GridOfOneBlockRefusesCellsPastItsEnd)
{
    EnableOnly({Hebrew});
    NoTextWindow host;
    TInsertSymbolDlg dlg(host);
    auto *grid = dlg.findChild<TSymbolGrid *>("DrawGrid1");
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->Map().RowCount(), 5);
    EXPECT_EQ(dlg.findChild<QComboBox *>("ComboBox1")->count(), 1);
    grid->Select(4 * 24 + 3);
    EXPECT_EQ(grid->Selected(), 99);
    grid->Select(4 * 24 + 4);  // the fifth cell of the fifth row
    EXPECT_EQ(grid->Selected(), 99);
    EXPECT_EQ(dlg.findChild<QLabel *>("Label2")->text(), "Unicode: 05F4");

    // Keys: Right at the end stays, Left on the first column goes up a row.
    grid->Select(24);
    QTest::keyClick(grid, Qt::Key_Left);
    EXPECT_EQ(grid->Selected(), 23);
    QTest::keyClick(grid, Qt::Key_Right);
    EXPECT_EQ(grid->Selected(), 24);
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(grid->Selected(), 48);
}

TEST(SymbolDialog, BasicLatinAloneFillsFourRows)
{
    EnableOnly({BasicLatin});
    NoTextWindow host;
    TInsertSymbolDlg dlg(host);
    EXPECT_EQ(dlg.DrawGrid1->Map().CellCount(), 96);
    EXPECT_EQ(dlg.DrawGrid1->Map().RowCount(), 4);
    dlg.DrawGrid1->Select(1000);
    EXPECT_EQ(dlg.SelectedCode(), 0x7F);
}

TEST(SymbolDialog, ChoosingABlockJumpsToItsFirstCell)
{
    NoTextWindow host;
    TInsertSymbolDlg dlg(host);
    dlg.resize(dlg.sizeHint());
    dlg.show();
    QComboBox *blocks = dlg.ComboBox1;
    const int arabicB = blocks->findText("Arabic Presentation Forms-B");
    ASSERT_GE(arabicB, 0);
    dlg.ChooseBlock(arabicB);
    EXPECT_EQ(dlg.SelectedCode(), 0xFE70);
    EXPECT_EQ(blocks->currentIndex(), arabicB);
    const int row = dlg.DrawGrid1->Selected() / 24;
    EXPECT_GE(row, dlg.DrawGrid1->TopRow());
    EXPECT_LT(row, dlg.DrawGrid1->TopRow() + dlg.DrawGrid1->VisibleRows());

    // Scrolling away keeps the selected row on screen, in its column.
    const int column = dlg.DrawGrid1->Selected() % 24;
    dlg.DrawGrid1->verticalScrollBar()->setValue(0);
    EXPECT_EQ(dlg.DrawGrid1->Selected() / 24, dlg.DrawGrid1->VisibleRows() - 1);
    EXPECT_EQ(dlg.DrawGrid1->Selected() % 24, column);
    // The block list follows the selected cell.
    EXPECT_EQ(blocks->currentIndex(), dlg.DrawGrid1->Map().ItemOfCell(dlg.DrawGrid1->Selected()));
    EXPECT_NE(blocks->currentIndex(), arabicB);
}

TEST(SymbolDialog, CustomizedBlocksAreKeptAcrossRuns)
{
    NoTextWindow host;
    {
        TInsertSymbolDlg dlg(host);
        QListWidget *list = dlg.findChild<QListWidget *>("CheckListBox1");
        ASSERT_TRUE(list);
        EXPECT_FALSE(list->isVisible());
        EXPECT_EQ(list->count(), 101);
        // Blocks after the first missing value keep their defaults; here one
        // before and one after the surrogate areas change.
        list->findItems("Cyrillic Supplementary", Qt::MatchExactly).at(0)->setCheckState(Qt::Checked);
        list->findItems("Arabic Presentation Forms-B", Qt::MatchExactly).at(0)->setCheckState(Qt::Unchecked);
        EXPECT_GE(dlg.ComboBox1->findText("Cyrillic Supplementary"), 0);
        EXPECT_LT(dlg.ComboBox1->findText("Arabic Presentation Forms-B"), 0);
    }
    TInsertSymbolDlg again(host);
    EXPECT_TRUE(again.Blocks()[CyrillicSupplementary].Enabled);
    EXPECT_FALSE(again.Blocks()[ArabicFormsB].Enabled);
    EXPECT_TRUE(again.Blocks()[Specials].Enabled);

    // A value missing ends the reading: it and the blocks after it keep their defaults.
    RegistryKey("\\Unicode").DeleteValue("Cyrillic");
    TInsertSymbolDlg partial(host);
    EXPECT_TRUE(partial.Blocks()[ArabicFormsB].Enabled);
    EXPECT_FALSE(partial.Blocks()[CyrillicSupplementary].Enabled);
}

TEST(SymbolDialog, CustomizeShowsTheBlockList)
{
    NoTextWindow host;
    TInsertSymbolDlg dlg(host);
    dlg.ShowDialog();
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(dlg.isModal());
    dlg.SpeedButton1->click();
    EXPECT_TRUE(dlg.CheckListBox1->isVisible());
    dlg.SpeedButton1->click();
    EXPECT_FALSE(dlg.CheckListBox1->isVisible());
    dlg.btnClose->click();
    EXPECT_FALSE(dlg.isVisible());
}

TEST(SymbolDialog, InsertTypesIntoTheActiveWindowAndRefusesWhatTheCodePageLacks)
{
    EnableOnly({BasicLatin, Cyrillic});
    TextWindow window;
    TInsertSymbolDlg dlg(window);
    dlg.ShowDialog();
    dlg.DrawGrid1->Select('A' - 0x20);
    dlg.btnInsert->click();
    dlg.btnInsert->click();
    EXPECT_EQ(PlainText(window.ed.e), "AA");
    EXPECT_TRUE(dlg.DrawGrid1->hasFocus() || !dlg.isActiveWindow());
    EditCommand(window.ed.e, CM_EDITUNDO);
    EXPECT_EQ(PlainText(window.ed.e), "");

    // Windows-1252 has no Cyrillic: a message, and nothing goes in.
    dlg.ChooseBlock(1);
    EXPECT_EQ(dlg.SelectedCode(), 0x0400);
    QString message;
    AnswerMessage(&message);
    dlg.btnInsert->click();
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ(PlainText(window.ed.e), "");
}

TEST(SymbolDialog, GlyphsComeFromTheGridFontAlone)
{
    NoTextWindow host;
    TInsertSymbolDlg dlg(host);
    dlg.DrawGrid1->setFont(QFont(testsupport::TestFontFamily(), 12));
    // The test font has a handful of glyphs; other fonts must not fill in.
    EXPECT_TRUE(dlg.DrawGrid1->HasGlyph(u'A'));
    EXPECT_TRUE(dlg.DrawGrid1->HasGlyph(0x00C2));
    EXPECT_FALSE(dlg.DrawGrid1->HasGlyph(u'B'));
    EXPECT_FALSE(dlg.DrawGrid1->HasGlyph(0x0416));
}

}  // namespace
