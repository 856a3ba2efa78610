// The colour pickers, offscreen: which picker each colour type gets, their
// controls, what they make of a colour, and OK/Cancel through PickSignColor.
#include "foundation/widgets/coloreditor.h"

#include <QApplication>
#include <QColorDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <typeinfo>

namespace {

// Finds a descendant by object name. A failed lookup is reported with the name, but EXPECT does
// not stop the test, so the caller gets null.
template <typename T>
T *Child(QWidget *parent, const char *name)
{
    T *w = parent->findChild<T *>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Left-clicks the widget's centre. ASSERT_NE only returns from this helper, so a null widget fails
// the test without a crash.
void Click(QWidget *w)
{
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
}

// Runs action on the modal dialog once it shows.
void WhenModal(std::function<void(QWidget *)> action)
{
    // singleShot(0) queues the action for the next event-loop pass, which is the modal loop the
    // caller enters next, so activeModalWidget finds the dialog. It must therefore be called
    // before the blocking call. action is captured by value because WhenModal has returned by the
    // time it runs.
    QTimer::singleShot(0, [action] {
        QWidget *modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        action(modal);
    });
}

} // namespace

// One row per colour type: the class CreateColorEditor must return, its window title, and the
// object names of child widgets that must exist.
struct PickerCase {
    int32_t colorType;
    const char *className;
    const char *caption;
    std::vector<const char *> children;
};

class PickerChoice : public testing::TestWithParam<PickerCase> {};

TEST_P(PickerChoice, ColourTypeGivesPicker)
{
    const PickerCase c = GetParam();
    // The test owns the created editor, and it is deleted at scope end.
    std::unique_ptr<TColorEditor> editor(CreateColorEditor(c.colorType));
    EXPECT_STREQ(editor->metaObject()->className(), c.className);
    EXPECT_EQ(editor->windowTitle(), QString(c.caption));
    for (const char *name : c.children)
        EXPECT_NE(editor->findChild<QWidget *>(name), nullptr) << name;
    EXPECT_EQ(Child<QPushButton>(editor.get(), "OKButton")->text(), "OK");
    EXPECT_EQ(Child<QPushButton>(editor.get(), "CancelButton")->text(), "Cancel");
}

// Types 0 and 3 share a picker, as do 4 and 7. Type 42, outside the other values, gets
// TTriColorEditor, and only its sliders and result are required.
INSTANTIATE_TEST_SUITE_P(
    Types, PickerChoice,
    testing::Values(
        PickerCase{0, "TSingleBackColorEdit", "SingleColorEditor", {"RedBackPanel", "BlackBackPanel", "ResultPanel"}},
        PickerCase{3, "TSingleBackColorEdit", "SingleColorEditor", {"RedBackPanel", "BlackBackPanel", "ResultPanel"}},
        PickerCase{1, "TBiBackColorEditor", "BiColor Editor",
                   {"RedBackPanel", "GreenPanel", "YellowPanel", "BlackPaenl", "ResultPanel"}},
        PickerCase{2, "TTriBackColorEditor", "TriColor Editor",
                   {"WhitePanel", "RedPanel", "GreenPanel", "YellowPanel", "BluePanel", "CyanPanel", "BlackPanel",
                    "PurplePanel", "ResultPanel"}},
        PickerCase{6, "TSingleColorEditor", "Color Editor", {"pnColorPane", "seRed", "pnResult"}},
        PickerCase{4, "TBiColorEditor", "Color Editor", {"tbRed", "tbGreen", "edRed", "edGreen", "pnResult"}},
        PickerCase{7, "TBiColorEditor", "Color Editor", {"tbRed", "tbGreen", "edRed", "edGreen", "pnResult"}},
        PickerCase{5, "TTriColorEditor", "Color Editor",
                   {"tbRed", "tbGreen", "tbBlue", "edRed", "edGreen", "edBlue", "pnResult"}},
        PickerCase{42, "TTriColorEditor", "Color Editor", {"tbRed", "tbGreen", "tbBlue", "pnResult"}}));

// Each back-colour editor, per these checks, shows one of its panel colours for a colour passed to
// SetColor, and a clicked panel becomes the colour.
TEST(BackColorEditors, SnapGivenColourAndTakeClickedPanel)
{
    TBiBackColorEditor bi(1);
    bi.SetColor(0x00C0C0, true);
    EXPECT_EQ(bi.GetColor(), 0x00FFFF);
    Click(Child<TColorPanel>(&bi, "GreenPanel"));
    EXPECT_EQ(bi.GetColor(), clLime);
    Click(Child<TColorPanel>(&bi, "BlackPaenl"));
    EXPECT_EQ(bi.GetColor(), clBlack);

    TSingleBackColorEdit single(0);
    single.SetColor(0x00FFC0, true);
    EXPECT_EQ(single.GetColor(), clRed);
    Click(Child<TColorPanel>(&single, "BlackBackPanel"));
    EXPECT_EQ(single.GetColor(), clBlack);

    TTriBackColorEditor tri(2);
    tri.SetColor(0x80FF10, true);
    EXPECT_EQ(tri.GetColor(), 0xFFFF10);
    Click(Child<TColorPanel>(&tri, "PurplePanel"));
    EXPECT_EQ(tri.GetColor(), 0x800080);
}

TEST(SingleColorEditor, RedLevels)
{
    TSingleColorEditor editor(6);
    auto *seRed = Child<QSpinBox>(&editor, "seRed");
    EXPECT_EQ(editor.GetColor(), 255);  // starts with red 255
    EXPECT_EQ(seRed->maximum(), 255);
    // Only the low byte, red, is kept: 0x123456 gives 0x56.
    editor.SetColor(0x123456, true);
    EXPECT_EQ(editor.GetColor(), 0x56);
    EXPECT_EQ(seRed->value(), 0x56);
    seRed->setValue(100);
    EXPECT_EQ(editor.GetColor(), 100);
    // 288 / 16 = 18-pixel cells: row 2, column 3 is level 35.
    auto *grid = Child<QWidget>(&editor, "pbColor");
    QTest::mouseClick(grid, Qt::LeftButton, {}, QPoint(3 * 18 + 5, 2 * 18 + 5));
    EXPECT_EQ(editor.GetColor(), 35);
    EXPECT_EQ(seRed->value(), 35);
}

TEST(BiColorEditor, EightLevelsSetsTrackBarsFromTheTop)
{
    // Type 4 sliders have eight positions shown inverted. As the checks show, the top position 0
    // gives a channel of 255 and position 7 gives 0. Red 224 and green 160 land on positions 0 and
    // 2, while the read-only edits show the exact values.
    TBiColorEditor editor(4);
    auto *tbRed = Child<QSlider>(&editor, "tbRed");
    auto *tbGreen = Child<QSlider>(&editor, "tbGreen");
    EXPECT_EQ(tbRed->maximum(), 7);
    EXPECT_TRUE(tbRed->invertedAppearance());  // position 0 at the top
    EXPECT_TRUE(Child<QLineEdit>(&editor, "edRed")->isReadOnly());
    editor.SetColor(0x00A0E0, true);
    EXPECT_EQ(tbRed->value(), 0);
    EXPECT_EQ(tbGreen->value(), 2);
    EXPECT_EQ(Child<QLineEdit>(&editor, "edRed")->text(), "224");
    EXPECT_EQ(Child<QLineEdit>(&editor, "edGreen")->text(), "160");
    tbGreen->setValue(0);
    EXPECT_EQ(editor.GetColor(), 0x00FFFF);
    tbRed->setValue(7);
    EXPECT_EQ(editor.GetColor(), 0x00FF00);
}

TEST(BiColorEditor, TwoHundredFiftySixLevels)
{
    // Type 7 sliders run 0..255, and their value is 255 minus the channel. SetColor(0xFF4080)
    // keeps red 0x80 and green 0x40, and a green slider at 0 makes green 255, giving 0x00FF80. The
    // edits are writable, and typing into them updates both the colour and the sliders.
    TBiColorEditor editor(7);
    auto *tbRed = Child<QSlider>(&editor, "tbRed");
    auto *tbGreen = Child<QSlider>(&editor, "tbGreen");
    auto *edRed = Child<QLineEdit>(&editor, "edRed");
    auto *edGreen = Child<QLineEdit>(&editor, "edGreen");
    EXPECT_EQ(tbRed->maximum(), 255);
    EXPECT_FALSE(edRed->isReadOnly());
    EXPECT_EQ(editor.GetColor(), clRed);
    editor.SetColor(0xFF4080, true);  // blue dropped
    EXPECT_EQ(editor.GetColor(), 0x004080);
    EXPECT_EQ(tbRed->value(), 255 - 0x80);
    EXPECT_EQ(tbGreen->value(), 255 - 0x40);
    tbGreen->setValue(0);
    EXPECT_EQ(editor.GetColor(), 0x00FF80);

    edRed->selectAll();
    QTest::keyClicks(edRed, "16");
    edGreen->selectAll();
    QTest::keyClicks(edGreen, "32");
    EXPECT_EQ(editor.GetColor(), 32 * 256 + 16);
    EXPECT_EQ(tbRed->value(), 255 - 16);
}

TEST(BiColorEditor, EditsStayWithinAChannel)
{
    TBiColorEditor editor(7);
    auto *edRed = Child<QLineEdit>(&editor, "edRed");
    auto *edGreen = Child<QLineEdit>(&editor, "edGreen");
    // Green is zeroed first so the checks below see red alone.
    edGreen->selectAll();
    QTest::keyClicks(edGreen, "0");
    edRed->selectAll();
    QTest::keyClicks(edRed, "300");  // would be green 1, red 44
    EXPECT_EQ(editor.GetColor(), 0x0000FF);
    edRed->selectAll();
    QTest::keyClicks(edRed, "-5x");  // only the digit is taken
    EXPECT_EQ(editor.GetColor(), 5);
}

TEST(TriColorEditor, TrackBarsGiveNineBitColour)
{
    // Sliders at 0, 7 and 3 give red 255, green 0 and blue 0x9F. SetColor keeps the exact colour,
    // while each slider goes to 7 minus channel / 32: red 0x20 gives 7 - 1, green 0xE0 gives 7 - 7
    // and blue 0x40 gives 7 - 2.
    TTriColorEditor editor(5);
    auto *tbRed = Child<QSlider>(&editor, "tbRed");
    auto *tbGreen = Child<QSlider>(&editor, "tbGreen");
    auto *tbBlue = Child<QSlider>(&editor, "tbBlue");
    EXPECT_EQ(editor.GetColor(), clRed);
    EXPECT_TRUE(Child<QLineEdit>(&editor, "edBlue")->isReadOnly());
    tbRed->setValue(0);
    tbGreen->setValue(7);
    tbBlue->setValue(3);
    EXPECT_EQ(editor.GetColor(), 0x9F00FF);
    EXPECT_EQ(Child<QLineEdit>(&editor, "edBlue")->text(), "159");

    editor.SetColor(0x40E020, true);
    EXPECT_EQ(editor.GetColor(), 0x40E020);  // shown unchanged
    EXPECT_EQ(tbRed->value(), 7 - 1);
    EXPECT_EQ(tbGreen->value(), 7 - 7);
    EXPECT_EQ(tbBlue->value(), 7 - 2);
}

TEST(PickSignColor, CancelLeavesTheColour)
{
    // PickSignColor runs the picker modally, so WhenModal is queued first to click inside that
    // loop. Cancel returns false and leaves the colour red even though the green panel was
    // clicked.
    TColor color = clRed;
    WhenModal([](QWidget *dialog) {
        Click(dialog->findChild<TColorPanel *>("GreenPanel"));
        Click(dialog->findChild<QPushButton *>("CancelButton"));
    });
    EXPECT_FALSE(PickSignColor(color, nullptr, 1));
    EXPECT_EQ(color, clRed);
}

TEST(PickSignColor, OkTakesThePick)
{
    // OK returns true and writes the clicked panel's colour back through the reference.
    TColor color = clRed;
    WhenModal([](QWidget *dialog) {
        Click(dialog->findChild<TColorPanel *>("YellowPanel"));
        Click(dialog->findChild<QPushButton *>("OKButton"));
    });
    EXPECT_TRUE(PickSignColor(color, nullptr, 1));
    EXPECT_EQ(color, clYellow);
}

TEST(PickSignColor, FullColourUsesTheStandardDialog)
{
    // Colour type 8 opens a QColorDialog instead of a panel picker, and rejecting it returns false
    // with the colour unchanged.
    TColor color = 0x123456;
    WhenModal([](QWidget *dialog) {
        EXPECT_NE(qobject_cast<QColorDialog *>(dialog), nullptr);
        static_cast<QDialog *>(dialog)->reject();
    });
    EXPECT_FALSE(PickSignColor(color, nullptr, 8));
    EXPECT_EQ(color, 0x123456);
}
