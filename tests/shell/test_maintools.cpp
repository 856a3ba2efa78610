// The main window's drawing tools, palettes, text tools, zoom boxes and
// animation panel, driven through its controls with stand-in documents.
#include "fakedocument.h"
#include "editors/animation.h"
#include "foundation/gif89a.h"
#include "foundation/picturefile.h"

#include "foundation/common.h"
#include "foundation/kqcolor.h"
#include "foundation/signcolor.h"
#include "maintenance/widgets/signspec.h"
#include "shell/main.h"
#include "shell/maintools.h"
#include "tests/support/typing.h"

#include <QApplication>
#include <QButtonGroup>
#include <QColorDialog>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// The colour a panel shows.
TColor PanelColor(const QWidget *panel)
{
    // An unset "Color" property gives an invalid QVariant, whose toInt() is 0, so a panel that
    // never had a colour reads as 0 here, not as a failure.
    return TColor(panel->property("Color").toInt());
}

class MainToolsTest : public ShellFixture {
protected:
    // The base teardown runs first, then the three sign-colour globals go back to these values so
    // the next test's form starts from the same colour state.
    void TearDown() override
    {
        ShellFixture::TearDown();
        SignColorType = 1;
        ForcedColourType = -1;
        ColourShades = -1;
    }

    // A form started with the stored colour type.
    TMainForm &FormOfType(int type)
    {
        // The type is written before MakeForm so the new form can read it from the stored
        // settings. ApplySignColorType below rereads the same key when the type changes later.
        RegistryKey().WriteInteger("ColorType", type);
        return MakeForm();
    }
    // In these tests index 0 opens a text window, 1 an image window and 3 an animation window. The
    // cast holds only because the fixture's documents are FakeDocuments.
    FakeDocument *New(int index) { return static_cast<FakeDocument *>(Form->NewDocument(index)); }

    // Looks up the name as a combo box and as a list widget and joins the items of whichever
    // exists. A name matching neither gives an empty list, which then compares unequal to any
    // expected non-empty items.
    QStringList ListItems(const char *name)
    {
        QStringList items;
        if (auto *combo = Form->findChild<QComboBox *>(QLatin1String(name)))
            for (int i = 0; i < combo->count(); ++i)
                items << combo->itemText(i);
        if (auto *list = Form->findChild<QListWidget *>(QLatin1String(name)))
            for (int i = 0; i < list->count(); ++i)
                items << list->item(i)->text();
        return items;
    }
    // Sends only a press, at (2, 2) inside the panel, because the palette panels act on the press
    // itself.
    static void Press(QWidget *panel, Qt::MouseButton button)
    {
        QTest::mousePress(panel, button, Qt::NoModifier, QPoint(2, 2));
    }
    QLabel *Panel(const char *name) { return Child<QLabel>(*Form, name); }
    TColor ColorOf(const char *name) { return PanelColor(Panel(name)); }
    // The visible tri-colour slots' colours.
    std::vector<TColor> TriSlots()
    {
        std::vector<TColor> colors;
        // All TriColorSlots panels exist, but only the visible ones are collected. The result's
        // length is the slot count of the current type, for example two for type 0.
        for (int i = 0; i < TriColorSlots; ++i) {
            QLabel *slot = Panel(QStringLiteral("pnColor%1").arg(i).toLatin1());
            if (!slot->isHidden())
                colors.push_back(PanelColor(slot));
        }
        return colors;
    }
};
}

TEST(MainToolTables, ColourListNamesAgreeWithTheColourIndexes)
{
    // Each row gives a type, the length of its colour list, and the list's first and last names.
    const struct { int type; int count; const char *first; const char *last; } cases[] = {
        {0, 2, "RED", "INVERT1"},   {1, 21, "RED", "INVERT9"},  {2, 26, "WHITE", "INVERT9"},
        {3, 8, "RED", "INVERT1"},   {4, 22, "RED", "CUSTOM"},   {5, 27, "WHITE", "CUSTOM"},
        {6, 9, "RED", "CUSTOM"},    {7, 22, "RED", "CUSTOM"},   {8, 27, "WHITE", "CUSTOM"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        const QStringList names = ColorListNames(c.type);
        EXPECT_EQ(names.size(), c.count);
        EXPECT_EQ(names.first(), QLatin1String(c.first));
        EXPECT_EQ(names.last(), QLatin1String(c.last));
        // Every item names the colour index it stands for.
        ASSERT_LE(size_t(names.size()), ColorListItems(c.type).size());
        // The last item maps to colour index 26 exactly for types 4 to 8, whose lists end with
        // "CUSTOM". For types 0 to 3 it must map elsewhere.
        EXPECT_EQ(ColorIndexOfItem(int(names.size()) - 1, c.type) == 26, c.type >= 4);
        // "INVERT1" sits at different positions in different lists (second in type 0's two-item
        // list), yet it always maps to colour index 12.
        EXPECT_EQ(ColorIndexOfItem(names.indexOf("INVERT1"), c.type), 12);
    }
    // Type 3's list repeats "RED" seven times, so names alone cannot tell its items apart. Only
    // the item-to-index mapping can.
    EXPECT_EQ(ColorListNames(3).count("RED"), 7);
}

// What a Tri-Colour 512 sign's user draws with: the 48 colours of the RGB
// pane and the snapped primaries the palettes give after a type change. A
// picture or an animation of them saved as GIF reads back with every colour
// exactly as it was drawn.
TEST(MainToolTables, TypeFiveDrawingColoursSurviveGifFiles)
{
    std::vector<TColor> colors;
    for (int row = 0; row < RGBPaneRows; ++row)
        for (int column = 0; column < RGBPaneColumns; ++column)
            colors.push_back(RGBPaneColor(sctTriColour512, row, column));
    // The pane must supply 48 colours. The four snapped primaries then make 52 columns in all.
    ASSERT_EQ(colors.size(), 48u);
    for (TColor c : {clBlack, clRed, clLime, clYellow})
        colors.push_back(SnapToSignColor(c, sctTriColour512));
    const int w = int(colors.size());
    QImage picture(w, 2, QImage::Format_RGB32), reversed(w, 2, QImage::Format_RGB32);
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < 2; ++y) {
            // In picture, row 0 runs forward through the colours and row 1 runs backward. Reversed
            // swaps the two, so two frames written in the wrong order or mixed up would fail the
            // comparison.
            picture.setPixel(x, y, ColorToRgb(colors[size_t(y == 0 ? x : w - 1 - x)]));
            reversed.setPixel(x, y, ColorToRgb(colors[size_t(y == 0 ? w - 1 - x : x)]));
        }
    // Both sides go through RgbToColor, so pixels are compared as sign colours. A failure prints
    // the drawn colour in hex.
    const auto expectSame = [](const QImage &back, const QImage &drawn, const char *what) {
        ASSERT_EQ(back.size(), drawn.size()) << what;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                EXPECT_EQ(RgbToColor(back.pixel(x, y)), RgbToColor(drawn.pixel(x, y)))
                    << what << " at " << x << "," << y << std::hex << " drawn " << RgbToColor(drawn.pixel(x, y));
    };

    TGif89a still;
    // The still picture is encoded as a GIF for a type 5 sign, then decoded and rendered from
    // frame 0, covering the whole save-and-load path.
    still.LoadGifData(EncodePictureFile(picture, QStringLiteral(".gif"), sctTriColour512));
    QImage back;
    ASSERT_TRUE(still.RenderFrame(0, back));
    expectSame(back, picture, "picture");

    TAnimation anim;
    // The two frames get different delays, 10 and 20. They are written out and read back with the
    // same colour type, and the frame count must stay at 2.
    anim.Add(TAnimFrame(picture, 10, sctTriColour512));
    anim.Add(TAnimFrame(reversed, 20, sctTriColour512));
    TStreamWriter out;
    anim.WriteGif(out, sctTriColour512);
    TAnimation read;
    read.LoadFromGifData(out.Data(), sctTriColour512);
    ASSERT_EQ(read.Count(), 2);
    expectSame(read.GetFrame(0).Picture(), picture, "frame 1");
    expectSame(read.GetFrame(1).Picture(), reversed, "frame 2");
}

TEST(MainToolTables, ToolParametersAndZoomLevels)
{
    // Tools 2 and 3 take no parameter, so both lists are empty. The other tools list their choices
    // in display order.
    const struct { int tool; QStringList items; } cases[] = {
        {0, {"Opaque", "Transparent"}},
        {1, {"Erase_4", "Erase_6", "Erase_8", "Erase_10"}},
        {2, {}},
        {3, {}},
        {4, {"Line_1", "Line_2", "Line_3", "Line_4", "Line_5"}},
        {7, {"BorderOnly", "BorderAndFill", "FillOnly"}},
        {9, {"Opaque", "Transparent"}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ToolParamItems(c.tool), c.items) << c.tool;
        // The number of rows the parameter list is laid out for must equal its item count. The
        // line tool, for example, has five rows.
        EXPECT_EQ(ToolParamRows(c.tool), c.items.size()) << c.tool;
    }
    // Zoom items 0 to 3 stand for levels 3 to 6, and the mapping works in both directions.
    for (int item = 0; item < 4; ++item) {
        EXPECT_EQ(ZoomLevelOfItem(item), item + 3);
        EXPECT_EQ(ZoomItemOfLevel(item + 3), item);
    }
    // Levels outside 3 to 6, here 2 and 7, fall back to item 0 and do not fail.
    EXPECT_EQ(ZoomItemOfLevel(2), 0);
    EXPECT_EQ(ZoomItemOfLevel(7), 0);
}

TEST_F(MainToolsTest, PalettesFollowTheColourType)
{
    // Types 0 to 3 show the tri-colour slots listed. Types 4 to 8 show the RGB pane instead,
    // checked by its first and last cells.
    const struct { int type; std::vector<TColor> tri; bool rgb; TColor first; TColor last; } cases[] = {
        {0, {0x000000, 0x0000FF}, false, 0, 0},
        {1, {0x000000, 0x0000FF, 0x00FFFF, 0x00FF00}, false, 0, 0},
        {2, {0x000000, 0xFFFFFF, 0x0000FF, 0x00FFFF, 0x00FF00, 0xFFFF00, 0xFF0000, 0xFF00FF}, false, 0, 0},
        {3, {0x000000, 63, 95, 127, 159, 191, 223, 255}, false, 0, 0},
        {4, {}, true, 0x0000FF, 0x00FF00},
        {5, {}, true, 0x7F7FFF, 0xFFFFFF},
        {6, {}, true, 0x0000FF, 0x000000},
        {7, {}, true, 0x00FFFF, 0x009F4F},
        {8, {}, true, 0x7F7FFF, 0xFFFFFF},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        // Each case builds a fresh form from its stored type. Form.reset() at the end clears it,
        // so the next iteration reads its own type.
        FormOfType(c.type);
        FakeDocument *image = New(1);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(int(SignColorType), c.type);
        // Exactly one of the two panes is visible for any type.
        EXPECT_EQ(Child<QWidget>(*Form, "pnTriColorPane")->isHidden(), c.rgb);
        EXPECT_EQ(Child<QWidget>(*Form, "pnRGBColorPane")->isHidden(), !c.rgb);
        if (c.rgb) {
            EXPECT_EQ(ColorOf("pnRGBColor00"), c.first);
            EXPECT_EQ(ColorOf("pnRGBColor75"), c.last);
            // The pair's frame keeps its own colour.
            EXPECT_FALSE(Child<QWidget>(*Form, "pnSelectedRGBColor")->property("Color").isValid());
        } else {
            EXPECT_EQ(TriSlots(), c.tri);
        }
        EXPECT_EQ(ListItems("cbColorList"), ColorListNames(c.type));
        Form.reset();
    }
}

TEST_F(MainToolsTest, ColourTypeChangeReachesEveryDocument)
{
    TMainForm &f = FormOfType(2);
    FakeDocument *text = New(0);
    FakeDocument *image = New(1);
    // 77 is not a valid type, so ApplySignColorType falls back to type 1, as checked below.
    RegistryKey().WriteInteger("ColorType", 77); // names no type: bi-colour
    RegistryKey().WriteBool("SignRotate", true);
    f.ApplySignColorType();
    // The change is posted to the documents, not called directly. The log stays without
    // "colortype" until the event loop runs.
    EXPECT_FALSE(text->Log.contains("colortype")); // posted
    QCoreApplication::processEvents();
    EXPECT_TRUE(text->Log.contains("colortype"));
    EXPECT_TRUE(image->Log.contains("colortype"));
    // The stored rotate flag is taken in the same apply call as the type.
    EXPECT_EQ(int(SignColorType), 1);
    EXPECT_EQ(SignRotate, 1);

    // A forced type wins over the stored one; the pair snaps to the sign.
    ForcedColourType = 0;
    // The press happens while the bi-colour pane is still showing, so the foreground takes the
    // unsnapped 0x00FFFF first.
    Press(Panel("pnColor2"), Qt::LeftButton); // yellow on the bi-colour pane
    EXPECT_EQ(ColorOf("pnForeground"), 0x00FFFF);
    // With ForcedColourType set to 0 the stored type 1 is ignored. The existing foreground is then
    // snapped to type 0's colours, and the list shrinks to two names.
    f.ApplySignColorType();
    EXPECT_EQ(int(SignColorType), 0);
    EXPECT_EQ(ColorOf("pnForeground"), SnapToSignColor(0x00FFFF, 0));
    EXPECT_EQ(ListItems("cbColorList"), QStringList({"RED", "INVERT1"}));
}

TEST_F(MainToolsTest, ToolEventsCarryTheirReasons)
{
    MakeForm();
    FakeDocument *image = New(1);
    image->Log.clear();
    Child<QToolButton>(*Form, "btnPencil")->click();
    Child<QToolButton>(*Form, "btnLine")->click();
    // Pencil sends tool 3 and line sends tool 4. The second number differs between the two
    // entries, which is the reason field the form attaches to each event.
    EXPECT_EQ(image->Log, QStringList({"tool 3 0", "tool 4 1"}));
    EXPECT_EQ(ListItems("lbToolParam"), ToolParamItems(4));

    auto *params = Child<QListWidget>(*Form, "lbToolParam");
    auto clickItem = [params](int row) {
        const QRect r = params->visualItemRect(params->item(row));
        QTest::mouseClick(params->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    };
    image->Log.clear();
    clickItem(0);
    clickItem(2);
    // Each click on a parameter row sends its own tool event, with a reason value different from
    // the one sent on a button change.
    EXPECT_EQ(image->Log, QStringList({"tool 4 2", "tool 4 3"}));
    EXPECT_EQ(Form->ImageTools().LineWidth, 2);
    // Each item takes a fifth of the list for the line tool.
    EXPECT_EQ(params->visualItemRect(params->item(0)).height(), params->viewport()->height() / 5);

    // The chosen parameter stays with its tool.
    Child<QToolButton>(*Form, "btnFill")->click();
    // Fill has no parameters, so the list is emptied and disabled rather than left showing the
    // line widths.
    EXPECT_FALSE(params->isEnabled());
    EXPECT_EQ(params->count(), 0);
    Child<QToolButton>(*Form, "btnLine")->click();
    // Switching back to line restores row 2, so each tool remembers its own choice.
    EXPECT_EQ(params->currentRow(), 2);
    Child<QToolButton>(*Form, "btnEllipse")->click();
    clickItem(1);
    // Clicking row 1 with the ellipse tool, which is tool 7, sets the fill mode to 1.
    EXPECT_EQ(Form->ImageTools().ShapeFillMode, 1);
    EXPECT_EQ(Form->ImageTools().Tool, 7);

    // Only image windows hear of tools.
    FakeDocument *text = New(0);
    Child<QToolButton>(*Form, "btnPencil")->click();
    // With a text window active, a tool button sends nothing to that window.
    EXPECT_TRUE(text->Log.filter("tool").isEmpty());
}

TEST_F(MainToolsTest, PaletteClicksChooseTheReceivingPair)
{
    FormOfType(2);
    FakeDocument *image = New(1);
    image->Log.clear();
    Press(Panel("pnColor4"), Qt::LeftButton);  // green
    Press(Panel("pnColor4"), Qt::LeftButton);
    Press(Panel("pnColor1"), Qt::RightButton); // white
    Press(Panel("pnColor1"), Qt::MiddleButton);
    // Four presses give five log entries, and none of them reaches the RGB pair. With an image
    // window active, a left press goes to the foreground and a right press goes to the background.
    EXPECT_EQ(image->Log, QStringList({"color", "tool 3 3", "tool 3 2", "color", "tool 3 3"}));
    EXPECT_EQ(ColorOf("pnForeground"), 0x00FF00);
    EXPECT_EQ(ColorOf("pnBackground"), 0xFFFFFF);
    // The RGB pair keeps its starting red while an image window is active.
    EXPECT_EQ(ColorOf("pnRGBForeColor"), clRed);
    EXPECT_EQ(Form->ImageTools().ForeColor, 0x00FF00);

    // A text window takes the colour into the RGB pair.
    FakeDocument *text = New(0);
    Press(Panel("pnColor3"), Qt::LeftButton); // yellow
    // With a text window active the palette colour goes to the RGB pair and to DefaultForeColor.
    // The image pair keeps its green.
    EXPECT_EQ(ColorOf("pnRGBForeColor"), 0x00FFFF);
    EXPECT_EQ(ColorOf("pnForeground"), 0x00FF00);
    EXPECT_TRUE(text->Log.contains("color"));
    EXPECT_EQ(DefaultForeColor, 0x00FFFF);
}

TEST_F(MainToolsTest, RgbPaneFromTypeFourAndCustomColourForText)
{
    FormOfType(4);
    FakeDocument *image = New(1);
    // A right press on an RGB pane cell sets both the shown background and the image tools'
    // background, and the image window is told with a tool event.
    Press(Panel("pnRGBColor31"), Qt::RightButton);
    EXPECT_EQ(ColorOf("pnRGBBackColor"), 0x007FBF);
    EXPECT_EQ(Form->ImageTools().BackColor, 0x007FBF);
    EXPECT_TRUE(image->Log.contains("tool 3 3"));

    // A text window shows the pane only while "CUSTOM" is chosen.
    New(0);
    auto *list = Child<QComboBox>(*Form, "cbColorList");
    // For a text window the RGB pane starts hidden even at type 4.
    EXPECT_TRUE(Child<QWidget>(*Form, "pnRGBColorPane")->isHidden());
    list->setCurrentIndex(list->count() - 1);
    // setCurrentIndex does not emit activated, so the signal is emitted by hand to run the form's
    // handler as a user choice would.
    emit list->activated(list->currentIndex());
    EXPECT_FALSE(Child<QWidget>(*Form, "pnRGBColorPane")->isHidden());
    // Choosing "CUSTOM" sets colour index 26 in both the default text font and the text tool
    // state, matching the list-table test above.
    EXPECT_EQ(DefaultTextFont.Color, 26);
    EXPECT_EQ(Form->TextTools().ColorIndex, 26);
    list->setCurrentIndex(1);
    emit list->activated(1);
    EXPECT_TRUE(Child<QWidget>(*Form, "pnRGBColorPane")->isHidden());
}

TEST_F(MainToolsTest, TypeEightPicksWithTheColourDialogAndKeepsItsCustomColours)
{
    FormOfType(8);
    New(1);
    QColorDialog::setCustomColor(0, QColor(0, 0, 255));
    // The colour dialog is modal and blocks inside the press, so the timer fires inside the
    // dialog's own event loop to choose a colour and accept.
    QTimer::singleShot(0, [] {
        auto *dlg = qobject_cast<QColorDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->setCurrentColor(QColor(10, 20, 30));
        dlg->accept();
    });
    Press(Panel("pnRGBForeColor"), Qt::LeftButton);
    EXPECT_EQ(ColorOf("pnRGBForeColor"), RGBColor(10, 20, 30));
    RegistryKey image(QStringLiteral("\\Image"));
    // The dialog's custom colour slot 0, set above, is saved under the "\Image" key as "ColorA". A
    // "ColorP" value is saved alongside it.
    EXPECT_EQ(image.ReadString("ColorA"), QStringLiteral("FF0000"));
    EXPECT_TRUE(image.ValueExists("ColorP"));
}

TEST_F(MainToolsTest, CustomColourNeedsTypeFour)
{
    FormOfType(2);
    New(1);
    bool shown = false;
    // If any modal window opens, the timer records it and closes it, so the test cannot hang on a
    // dialog that should not appear.
    QTimer::singleShot(0, [&shown] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            shown = true;
            w->close();
        }
    });
    Press(Panel("pnRGBForeColor"), Qt::LeftButton);
    // Lets the zero-delay timer run even when the press opened nothing.
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown);
}

TEST_F(MainToolsTest, AlignmentGroupsKeepOneButtonDown)
{
    MakeForm();
    FakeDocument *text = New(0);
    auto *left = Child<QToolButton>(*Form, "btnAlignLeft");
    auto *center = Child<QToolButton>(*Form, "btnAlignCenter");
    auto *top = Child<QToolButton>(*Form, "btnAlignTop");
    auto *bottom = Child<QToolButton>(*Form, "btnAlignBottom");
    // The button is already the only one down, so clicking it must not leave the group with none
    // down.
    left->click(); // the only one down: it stays down
    EXPECT_TRUE(left->isChecked());
    center->click();
    EXPECT_FALSE(left->isChecked());
    EXPECT_EQ(Form->TextTools().HorzAlign, haCenter);
    // Clicking the checked button again releases it, and the group falls back to its first button.
    center->click(); // let up: the group's first goes down
    EXPECT_TRUE(left->isChecked());
    EXPECT_FALSE(center->isChecked());
    bottom->click();
    EXPECT_EQ(Form->TextTools().VertAlign, vaBottom);
    bottom->click();
    EXPECT_TRUE(top->isChecked());
    // Each of the three horizontal clicks and two vertical clicks is sent to the text window,
    // including clicks that end on the same alignment.
    EXPECT_EQ(text->Log.count("horzalign"), 3);
    EXPECT_EQ(text->Log.count("vertalign"), 2);

    // haScatter and vaMiddle are shown through ShowTextAlign, not by clicking, and the tool state
    // still takes them.
    Form->ShowTextAlign(haScatter, vaMiddle);
    EXPECT_EQ(Form->TextTools().HorzAlign, haScatter);
    EXPECT_EQ(Form->TextTools().VertAlign, vaMiddle);
}

TEST_F(MainToolsTest, TextDefaultsRefuseASizeThatIsNoNumber)
{
    MakeForm();
    FakeDocument *text = New(0);
    auto *size = Child<QComboBox>(*Form, "cbFontSize");
    const TDefaultTextFont before = DefaultTextFont;
    Child<QToolButton>(*Form, "btnBold")->setChecked(true);
    // Spaces around an invalid size are trimmed in the message. The check happens before anything
    // is applied, so the bold button set just above is not taken either.
    size->setCurrentText(QStringLiteral(" 1x2 "));
    emit size->lineEdit()->returnPressed();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, QStringLiteral("'1x2' is not a valid font size."));
    EXPECT_EQ(DefaultTextFont.Style, before.Style); // nothing half applied
    EXPECT_FALSE(text->Log.contains("font"));

    // Spaces are trimmed here too. The valid size is applied together with the pending bold style,
    // so Style becomes 1 and the window hears "font".
    size->setCurrentText(QStringLiteral(" 12 "));
    emit size->lineEdit()->returnPressed();
    EXPECT_EQ(DefaultTextFont.Size, 12);
    EXPECT_EQ(DefaultTextFont.Style, 1);
    EXPECT_TRUE(text->Log.contains("font"));
}

TEST_F(MainToolsTest, TypedSizesAndZoomsAreTakenAsTyped)
{
    // Each starts a list item ("48", "300%"): what was typed is what is used.
    MakeForm();
    FakeDocument *text = New(0);
    // Typed keys only reach the combo box once the form is shown and active.
    Form->show();
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    auto *size = Child<QComboBox>(*Form, "cbFontSize");
    // "4" could be completed to a longer list entry such as "48", but Return keeps exactly "4".
    // The size list keeps its 19 entries.
    testsupport::TypeInto(size, QStringLiteral("4"), Qt::Key_Return);
    EXPECT_EQ(size->currentText(), QStringLiteral("4"));
    EXPECT_EQ(DefaultTextFont.Size, 4);
    EXPECT_EQ(Form->TextTools().FontSize, 4);
    EXPECT_EQ(size->count(), 19);  // the list still offers its sizes

    text->Log.clear();
    auto *zoom = Child<QComboBox>(*Form, "ComboBox4");
    // "30" is kept as typed, not completed to "300%", and gives a zoom of 30 percent.
    testsupport::TypeInto(zoom, QStringLiteral("30"), Qt::Key_Return);
    EXPECT_EQ(zoom->currentText(), QStringLiteral("30"));
    EXPECT_EQ(Form->TextTools().ZoomPercent, 30);
    EXPECT_TRUE(text->Log.contains("zoom"));
}

TEST_F(MainToolsTest, CaretAttributesShowWithoutApplyingBack)
{
    FormOfType(5);
    FakeDocument *text = New(0);
    text->Log.clear();
    // The Show* calls mirror the caret's attributes into the controls without sending anything
    // back to the window. An unknown font name does not stop the size and style from being shown.
    Form->ShowTextFont(QStringLiteral("No Such Font"), 14, 6);
    Form->ShowTextOutline(true, 0x00FF00);
    Form->ShowTextColor(26, 0x112233, 0x445566);
    Form->ShowTextZoom(200);
    EXPECT_TRUE(text->Log.isEmpty());
    const TTextToolState s = Form->TextTools();
    EXPECT_EQ(s.FontSize, 14);
    EXPECT_EQ(s.FontStyle, 6);
    EXPECT_TRUE(s.Outline);
    EXPECT_EQ(s.OutlineColor, 0x00FF00);
    EXPECT_EQ(s.ColorIndex, 26);
    EXPECT_EQ(s.CustomFore, 0x112233);
    EXPECT_EQ(s.ZoomPercent, 200);
    // The outline colour is stored as the check box's "Color" property.
    EXPECT_EQ(PanelColor(Child<QCheckBox>(*Form, "chkOutline")), 0x00FF00);

    // The user's outline click is applied.
    Child<QCheckBox>(*Form, "chkOutline")->click();
    EXPECT_TRUE(text->Log.contains("outline"));
    EXPECT_EQ(DefaultOutline, 0);
}

TEST_F(MainToolsTest, ZoomBoxesReachTheActiveWindow)
{
    MakeForm();
    FakeDocument *image = New(1);
    auto *zoom = Child<QComboBox>(*Form, "cbImageZoom");
    zoom->setCurrentIndex(3);
    // Item 3 stands for zoom level 6 (3 + 3), which the window receives.
    emit zoom->activated(3);
    EXPECT_TRUE(image->Log.contains("zoomlevel 6"));
    // ShowImageZoom maps levels to items and switches the grid button. Level 3 gives item 0 with
    // grids off, and level 5 gives item 2 with grids on.
    Form->ShowImageZoom(3);
    EXPECT_EQ(zoom->currentIndex(), 0);
    EXPECT_FALSE(Child<QToolButton>(*Form, "btnViewGrids")->isEnabled());
    Form->ShowImageZoom(5);
    EXPECT_EQ(zoom->currentIndex(), 2);
    EXPECT_TRUE(Child<QToolButton>(*Form, "btnViewGrids")->isEnabled());

    FakeDocument *text = New(0);
    auto *textZoom = Child<QComboBox>(*Form, "ComboBox4");
    // The text zoom box sends its change to the text window, which is now the active one.
    emit textZoom->activated(0);
    EXPECT_TRUE(text->Log.contains("zoom"));

    Form->ShowImageSize(128, 32);
    EXPECT_EQ(Child<QLabel>(*Form, "pnImageSize")->text(), QStringLiteral("128 x 32"));
}

TEST_F(MainToolsTest, AnimationPanelSendsCommandsAndShowsFrames)
{
    MakeForm();
    FakeDocument *anim = New(3);
    anim->Log.clear();
    QImage wide(64, 16, QImage::Format_RGB32);
    wide.fill(Qt::red);
    QImage tall(32, 32, QImage::Format_RGB32);
    tall.fill(Qt::green);
    // Three frames of two sizes are shown, with frame 1 current and a delay of 20. The row height
    // uses the largest height (32) and the largest width (64) across all frames.
    Form->ShowAnimFrames({TTiledImage(wide), TTiledImage(tall), TTiledImage(wide)}, 1, 20);
    auto *frames = Child<QListWidget>(*Form, "lbAnimFrames");
    auto *delay = Child<QLineEdit>(*Form, "edAnimFrameDelay");
    EXPECT_EQ(frames->count(), 3);
    EXPECT_EQ(frames->currentRow(), 1);
    EXPECT_EQ(delay->text(), QStringLiteral("20"));
    EXPECT_TRUE(anim->Log.isEmpty()); // the window's own update is no command
    // Largest height x (client width - 16) / largest width + 16, at most half the list.
    const QSize client = frames->viewport()->size();
    // For a 200 by 300 viewport: 32 × 184 / 64 + 16 = 108, which is under the limit of 150, so
    // rows are 108 high.
    const int expected = std::min(32 * (client.width() - 16) / 64 + 16, client.height() / 2);
    EXPECT_EQ(frames->item(0)->sizeHint().height(), expected);

    // Each command comes with its input: the frame chosen by mouse or key,
    // the delay as a number.
    QTest::mouseClick(frames->viewport(), Qt::LeftButton, Qt::NoModifier,
                      frames->visualItemRect(frames->item(2)).center());
    QTest::keyClick(frames, Qt::Key_Up);
    QTest::keyClick(delay, Qt::Key_5);
    for (const char *name : {"btnAnimNew", "btnAnimDelete", "btnAnimUp", "btnAnimDown", "btnAnimPreview"})
        Child<QPushButton>(*Form, name)->click();
    EXPECT_EQ(anim->Log.filter(QStringLiteral("anim ")), QStringList({"anim 0 2 0", "anim 0 1 0", "anim 1 0 205", "anim 4 0 0", "anim 5 0 0",
                                      "anim 6 0 0", "anim 7 0 0", "anim 8 0 0"}));

    // A delay that is not a number goes no further than the panel.
    anim->Log.clear();
    // Selecting all first makes the X replace "205", leaving a delay that is not a number.
    delay->selectAll();
    QTest::keyClick(delay, Qt::Key_X);
    EXPECT_TRUE(anim->Log.filter(QStringLiteral("anim ")).isEmpty());
    // The panel reports the bad delay in an error box and sends no command.
    ASSERT_FALSE(Boxes.empty());
    EXPECT_EQ(Boxes.back().caption, QStringLiteral("Error"));
    EXPECT_EQ(Boxes.back().text, QStringLiteral("Invalid integer value."));
}

TEST_F(MainToolsTest, SignSpecificationMenuAppliesTheChosenType)
{
    TMainForm &f = FormOfType(1);
    // The sign specification dialog is modal. The timer sets its colour type to item 4 and accepts
    // it from inside the dialog's event loop.
    QTimer::singleShot(0, [] {
        auto *dlg = qobject_cast<TSignSpecDlg *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->cbColorType->setCurrentIndex(4);
        dlg->accept();
    });
    Child<QAction>(f, "miSignSpec")->trigger();
    // Accepting the dialog applies the type at once, and the colour list is rebuilt to end with
    // "CUSTOM".
    EXPECT_EQ(int(SignColorType), 4);
    EXPECT_EQ(ListItems("cbColorList").last(), QStringLiteral("CUSTOM"));
}
