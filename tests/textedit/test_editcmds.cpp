// The editor's commands and the clipboard: copy puts a picture, the own
// format and text; paste prefers the own format; damaged data changes nothing.
#include "textedit/editcmds.h"
#include "tests/textedit/editorcells.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

// Visible cells with the outline and outline colour in force at each.
struct TLook {
    TKQCell Cell;
    int32_t Color;
    uint8_t Outline;
    int32_t OutlineColor;
    // Equality compares all four members, so whole vectors of looks can be checked with one
    // EXPECT_EQ.
    bool operator==(const TLook &) const = default;
};

std::vector<TLook> Looks(const TKQEdit &e)
{
    std::vector<TLook> looks;
    ForEachVisibleCell(e, [&](TKQCell cell, const TKQAttrState &st) {
        // Object cells are recorded by their CellKind, so a field compares by kind alone, while
        // ordinary characters keep their own value.
        looks.push_back({IsObjectCell(cell) ? CellKind(cell) : cell, st.Color, st.Outline, st.OutlineColor});
    });
    return looks;
}

// The logical index of the first cell equal to c (the whole text before the gap).
int32_t IndexOf(TKQEdit &e, TKQCell c)
{
    // Moving the gap to Capacity - 1 puts the whole text before the gap, so the search over [1,
    // GapStart) covers it all; index 0 is never searched, and a cell that is absent yields
    // GapStart.
    e.MoveGap(e.Capacity - 1);
    return int32_t(std::find(e.Cells.begin() + 1, e.Cells.begin() + e.GapStart, c) - e.Cells.begin());
}

void Select(TKQEdit &e, TKQCell from, TKQCell to)
{
    // The anchor sits on the first cell equal to from and the caret just past the first cell equal
    // to to, so the selection covers both cells inclusively. The second IndexOf moves the gap
    // again, but the index a stays valid because it is logical.
    const int32_t a = IndexOf(e, from);
    const int32_t b = IndexOf(e, to);
    e.SelAnchor = a;
    e.MoveGap(b + 1);
}

QClipboard &Board()
{
    return *QGuiApplication::clipboard();
}

void SetClipboardText(const QString &text)
{
    // Ownership of the QMimeData passes to the clipboard through setMimeData, which is why it is
    // allocated with new and never deleted here.
    auto *data = new QMimeData;
    data->setText(text);
    Board().setMimeData(data);
}

TEST(EditCopy, PutsPictureOwnFormatAndText)
{
    TKQEdit e;
    e.SelectedColor = 2;
    e.InsertStyledText(QStringLiteral("ab"));
    e.InsertStyledCell(kcLineBreak);
    e.InsertTimeField(TKQTimeFormat());
    e.InsertStyledText(QStringLiteral("c"));
    e.InsertStyledCell(kcPageBreak);
    e.InsertStyledText(QStringLiteral("d"));
    Select(e, 'b', 'd');
    int rendered = 0;
    // The callback stands for the picture renderer; the copy must call it exactly once and the
    // command must return 0.
    EXPECT_EQ(EditCommand(e, CM_EDITCOPY, [&](TKQEdit &) {
                  ++rendered;
                  QImage image(4, 4, QImage::Format_RGB32);
                  image.fill(Qt::red);
                  return image;
              }),
              0);
    EXPECT_EQ(rendered, 1);
    const QMimeData *data = Board().mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->hasImage());
    EXPECT_TRUE(data->hasFormat(KQRichTextMimeType));
    // Both the line break and the page break come out as "\r\n", and the time field between them
    // adds no plain text.
    EXPECT_EQ(data->text(), QStringLiteral("b\r\nc\r\nd"));
    EXPECT_TRUE(data->data(KQRichTextMimeType).startsWith(QByteArray("\x8BKQT", 4)));
}

TEST(EditCopy, NothingWithoutASelection)
{
    SetClipboardText(QStringLiteral("before"));
    TKQEdit e;
    e.InsertStyledText(QStringLiteral("ab"));
    // Without a selection the copy leaves the clipboard as it was, so "before" must still be
    // there.
    EditCommand(e, CM_EDITCOPY);
    EXPECT_EQ(Board().text(), QStringLiteral("before"));
}

TEST(EditPaste, CopiedOutlinedRangeKeepsItsOutline)
{
    TKQEdit e;
    e.SelectedColor = 3;
    e.SelectedOutline = 1;
    e.SelectedOutlineColor = 0x00FF00;
    e.InsertStyledText(QStringLiteral("ABC"));
    // The copy starts inside the outlined run, after its outline cells.
    Select(e, 'B', 'C');
    EditCommand(e, CM_EDITCOPY);

    TKQEdit target;
    EditCommand(target, CM_EDITPASTE);
    // Both copied letters must keep colour 3, outline 1 and outline colour 0x00FF00, even though
    // the selection begins after the run's outline cells.
    const std::vector<TLook> expected{{'B', 3, 1, 0x00FF00}, {'C', 3, 1, 0x00FF00}};
    EXPECT_EQ(Looks(target), expected);
    EXPECT_TRUE(target.Modified);
}

TEST(EditPaste, OwnFormatComesFirstAndLeavesThePageSettings)
{
    TKQEdit source;
    source.PageWidth = 250;
    source.SelectedColor = 4;
    source.InsertStyledText(QStringLiteral("xy"));
    // With the caret at the end of "xy" and the anchor at 1, both letters are selected.
    source.SelAnchor = 1;
    auto *data = new QMimeData;
    CopyOwnFormat(source, *data);
    data->setText(QStringLiteral("plain"));
    Board().setMimeData(data);

    TKQEdit e;
    EXPECT_TRUE(CanPaste());
    // The board holds both the own format and "plain"; the pasted looks prove the own format won,
    // and PageWidth staying 100 rather than 250 shows the source's page settings are not carried
    // over.
    EditCommand(e, CM_EDITPASTE);
    EXPECT_EQ(Looks(e), (std::vector<TLook>{{'x', 4, 0, 255}, {'y', 4, 0, 255}}));
    EXPECT_EQ(e.PageWidth, 100);
}

TEST(EditPaste, TextLineEndsOfEveryKind)
{
    const struct {
        const char16_t *text;
        std::vector<TKQCell> cells;
    } cases[] = {
        {u"a\r\nb", {'a', kcLineBreak, 'b'}},
        {u"a\nb", {'a', kcLineBreak, 'b'}},
        {u"a\rb", {'a', kcLineBreak, 'b'}},
        {u"a\n\nb", {'a', kcLineBreak, kcLineBreak, 'b'}},
        {u"a\r\n\r\nb", {'a', kcLineBreak, kcLineBreak, 'b'}},
        {u"a\tb\x01", {'a', 'b'}},
    };
    for (const auto &c : cases) {
        SetClipboardText(QString::fromUtf16(c.text));
        TKQEdit e;
        e.SelectedColor = 1;
        EditCommand(e, CM_EDITPASTE);
        std::vector<TKQCell> shown;
        for (const TLook &l : Looks(e))
            shown.push_back(l.Cell);
        EXPECT_EQ(shown, c.cells) << QString::fromUtf16(c.text).toStdString();
        // Pasted plain text takes the target editor's SelectedColor.
        EXPECT_EQ(Looks(e).front().Color, 1);
    }
}

TEST(EditPaste, DamagedOwnFormatChangesNothing)
{
    TKQEdit source;
    source.InsertStyledText(QStringLiteral("xy"));
    source.SelAnchor = 1;
    TStreamWriter out;
    SaveToStream(source, out, true);
    QByteArray bytes = out.Data();
    bytes.chop(8);  // no FEND
    auto *data = new QMimeData;
    data->setData(KQRichTextMimeType, bytes);
    Board().setMimeData(data);

    TKQEdit e;
    e.InsertStyledText(QStringLiteral("keep"));
    Select(e, 'e', 'p');
    const std::vector<TKQCell> before = TextCells(e);
    const int32_t anchor = e.SelAnchor;
    // The paste must throw "Bad file format" before touching anything: the text, the anchor and
    // Modified are all compared with their values from before.
    try {
        EditCommand(e, CM_EDITPASTE);
        FAIL() << "damaged data pasted";
    } catch (const Exception &x) {
        EXPECT_EQ(x.Message(), QStringLiteral("Bad file format"));
    }
    EXPECT_EQ(TextCells(e), before);
    EXPECT_EQ(e.SelAnchor, anchor);
    EXPECT_FALSE(e.Modified);
}

TEST(EditCommands, CutClearAndSelectAll)
{
    TKQEdit e;
    e.InsertStyledText(QStringLiteral("abcd"));
    Select(e, 'b', 'c');
    EditCommand(e, CM_EDITCUT);
    EXPECT_EQ(Board().text(), QStringLiteral("bc"));
    std::vector<TKQCell> shown;
    for (const TLook &l : Looks(e))
        shown.push_back(l.Cell);
    EXPECT_EQ(shown, (std::vector<TKQCell>{'a', 'd'}));
    EXPECT_EQ(e.SelAnchor, 0);
    EXPECT_TRUE(e.Modified);

    // Without a selection: the cell after the caret.
    e.MoveGap(IndexOf(e, 'a'));
    // With the caret before 'a' and no selection, Clear removes only the cell after the caret.
    EditCommand(e, CM_EDITCLEAR);
    shown.clear();
    for (const TLook &l : Looks(e))
        shown.push_back(l.Cell);
    EXPECT_EQ(shown, (std::vector<TKQCell>{'d'}));

    // At the end nothing goes.
    e.MoveGap(e.Capacity - 1);
    // With the caret at the end there is no cell after it, so Clear removes nothing.
    EditCommand(e, CM_EDITCLEAR);
    EXPECT_EQ(Looks(e).size(), 1u);

    e.InsertStyledText(QStringLiteral("xyz"));
    e.MoveGap(IndexOf(e, 'x'));
    EditCommand(e, CM_EDITSELECTALL);
    // Select all sets the anchor at the first cell and the gap end at Capacity - 1. The text is
    // "dxyz" because "xyz" was inserted at the end, after the remaining 'd'.
    EXPECT_EQ(e.SelAnchor, 1);
    EXPECT_EQ(e.GapEnd, e.Capacity - 1);
    EXPECT_EQ(GetSelectedText(e), QStringLiteral("dxyz"));
    EXPECT_EQ(EditCommand(e, CM_EDITUNDO), 0);
    EXPECT_EQ(EditCommand(e, CM_EDITREDO), 0);
}

}  // namespace
