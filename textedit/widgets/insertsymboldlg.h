#pragma once
// "Insert Symbol": a modeless picker of Unicode characters by block that
// types the chosen character into the active text window. The blocks of the
// Basic Multilingual Plane are laid end to end in a grid of 24 columns; the
// user picks which blocks the grid holds (Customize), and that choice is kept
// under "\Unicode".
#include "foundation/resstrings.h"

#include <QAbstractScrollArea>
#include <QDialog>
#include <QFont>
#include <QRawFont>
#include <array>
#include <cstdint>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QPushButton;
class QToolButton;
class TKQEditView;

// ---- Unicode blocks ----------------------------------------------------------

struct TUnicodeBlock {
    ResStringId Name;  // catalogue text, also the settings value name
    char16_t BlockFirst, BlockLast;
    char16_t ShownFirst, ShownLast;  // both 0: never offered
    bool Enabled;                    // default: in the picker's list

    bool Offered() const { return ShownFirst != 0; }
    int ShownCount() const { return int(ShownLast) - int(ShownFirst) + 1; }
};

constexpr int UnicodeBlockCount = 104;
// The blocks in the picker's order; Enabled holds the defaults.
const std::array<TUnicodeBlock, UnicodeBlockCount> &DefaultUnicodeBlocks();

// The blocks of the grid laid end to end: cell k = column + 24 x row.
class TSymbolGridMap {
public:
    static constexpr int Columns = 24;

    // blocks: indices into the block table, in grid order.
    explicit TSymbolGridMap(std::vector<int> blocks = {});

    const std::vector<int> &Blocks() const { return FBlocks; }
    int CellCount() const { return FCells; }
    int RowCount() const { return (FCells + Columns - 1) / Columns; }
    // The list item (index into Blocks()) of cell k: the first whose running
    // cell count exceeds k, the last when none does; -1 without blocks.
    int ItemOfCell(int k) const;
    // The first cell of list item i.
    int FirstCellOfItem(int i) const;
    // The code of cell k (cells past the end belong to the last block).
    char16_t CodeOfCell(int k) const;
    // Whether cell k holds a code (it is not past the last block's end).
    bool ValidCell(int k) const { return k >= 0 && k < FCells; }

private:
    std::vector<int> FBlocks;
    std::vector<int> FEnds;  // running cell count after each item
    int FCells = 0;
};

// ---- Where symbols go --------------------------------------------------------

// A text window the symbol dialog types into.
class ISymbolTarget {
public:
    virtual ~ISymbolTarget() = default;
    // One UTF-16 character at the caret, undoable. Throws EConvertError for a
    // character the program's code page cannot hold (nothing is inserted).
    virtual void InsertChar(char16_t code) = 0;
};

// Who knows the active window: the main window.
class IActiveTextWindow {
public:
    virtual ~IActiveTextWindow() = default;
    // The active MDI child when it is a text window, else nullptr.
    virtual ISymbolTarget *ActiveSymbolTarget() = 0;
};

// A text window's editing view as a symbol target: the character goes in
// through the editor's history and the view follows the caret.
class TEditViewSymbolTarget : public ISymbolTarget {
public:
    explicit TEditViewSymbolTarget(TKQEditView &view) : FView(view) {}
    void InsertChar(char16_t code) override;

private:
    TKQEditView &FView;
};

// ---- The grid ----------------------------------------------------------------

// DrawGrid1: 24 columns of 18 x 18 pixel cells with a vertical scroll bar.
class TSymbolGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int CellSize = 18;

    explicit TSymbolGrid(QWidget *parent = nullptr);

    void SetMap(const TSymbolGridMap &map);
    const TSymbolGridMap &Map() const { return FMap; }
    int Selected() const { return FSelected; }
    // Selects cell k (refused past the end: the last valid cell instead) and
    // keeps its row on screen.
    void Select(int k);
    // Puts row on top unless it shows already (no further than the last full screen).
    void ScrollToRow(int row);
    int TopRow() const;
    int VisibleRows() const;
    QRect CellRect(int k) const;

    // Whether the grid font has a glyph for code: the font itself, never a
    // fallback font. Cached per code.
    bool HasGlyph(char16_t code);

signals:
    void SelectionChanged();
    void LeftPressed();
    void Left();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent *event) override;

private:
    void UpdateBar();
    void ResetGlyphCache();

    TSymbolGridMap FMap;
    int FSelected = 0;
    QRawFont FRawFont;
    std::vector<uint8_t> FGlyphs;  // per code: bit 7 tested, bit 0 present
};

// ---- The dialog ----------------------------------------------------------------

class TInsertSymbolDlg : public QDialog {
    Q_OBJECT
public:
    TInsertSymbolDlg(IActiveTextWindow &host, QWidget *parent = nullptr);
    // Writes the blocks' choice to "\Unicode".
    ~TInsertSymbolDlg() override;

    QLabel *Label1;
    QComboBox *ComboBox1;      // the enabled blocks; item data: block index
    TSymbolGrid *DrawGrid1;
    QLabel *Label2;            // "Unicode: " and the code
    QToolButton *SpeedButton1; // Customize
    QListWidget *CheckListBox1;
    QFrame *Panel1;            // the magnified selected cell
    QPushButton *btnInsert;
    QPushButton *btnClose;

    const std::array<TUnicodeBlock, UnicodeBlockCount> &Blocks() const { return FBlocks; }

    // Shows the dialog (modeless, on top) and brings it forward.
    void ShowDialog();
    // The blocks from the check list; the grid and the block list follow.
    void RebuildBlockList();
    // Jumps the grid to the first cell of ComboBox1's item.
    void ChooseBlock(int item);
    // The selected code into the active text window; the grid keeps the focus.
    void InsertSelected();
    // The selected cell's code.
    char16_t SelectedCode() const;

    static constexpr int HelpContext = 301;

protected:
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void LoadSettings();
    void SaveSettings() const;
    void UpdateSelectionDisplay();
    void SetCustomize(bool on);
    void ShowMagnifier(bool show);

    IActiveTextWindow &FHost;
    std::array<TUnicodeBlock, UnicodeBlockCount> FBlocks;
    QWidget *FMagnified = nullptr;
    bool FRebuilding = false;
};
