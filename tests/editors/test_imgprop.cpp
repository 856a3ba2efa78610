// The resize and distort dialog: units, proportion, the final size through
// tan with half-even rounding, the blinking warning, the skews, Apply and the
// checks on OK.
#include "editors/widgets/imgprop.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Fills each pixel with red rising 20 per column and green 40 per row, both wrapped at 256, and
// full blue, so neighbouring pixels differ and a shifted or scaled copy is caught; pixel (3, 1) is
// qRgb(60, 40, 255).
QImage Picture(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x * 20 % 256, y * 40 % 256, 255));
    return img;
}

// Sets the dialog's hooks before Prepare, which by the first test already shows the source's size
// in the fields; each message is kept as "caption: text" instead of being shown, so a test
// compares the list.
struct Dialog {
    TImagePropDlg dlg;
    QStringList messages;
    explicit Dialog(QImage source, int mode = 0)
    {
        // The int argument is ignored: whatever image is asked for, the same source comes back.
        dlg.OnGetImage = [source](int, QImage &bitmap) { bitmap = source; };
        dlg.MessageHandler = [this](const QString &caption, const QString &text) { messages << caption + ": " + text; };
        dlg.Prepare(mode);
    }
    // Sending the text key by key changes the edit as a user would, so the dialog sees each
    // partial value: "60" passes through "6" first.
    void Type(QLineEdit *edit, const QString &text)
    {
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    // setCurrentIndex alone does not emit activated, which Qt sends only for user choices, so the
    // signal is raised by hand to reach the dialog's unit handler.
    void Unit(QComboBox *box, int index)
    {
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
};

} // namespace

TEST(ImagePropDlg, ModesSetCaptionsUnitsAndChecks)
{
    Dialog resize(Picture(33, 10), 0);
    EXPECT_EQ(resize.dlg.windowTitle(), "Resize Image");
    EXPECT_EQ(resize.dlg.gbStretch->title(), "New size");
    EXPECT_FALSE(resize.dlg.cbStretch->isHidden());
    EXPECT_TRUE(resize.dlg.gbDistort->isHidden());
    EXPECT_FALSE(resize.dlg.cbProportional->isChecked());
    EXPECT_EQ(resize.dlg.edWidth->text(), "33");
    EXPECT_EQ(resize.dlg.lbOriginSize->text(), "33x10");
    EXPECT_FALSE(resize.dlg.cbTarget->isEnabled());

    // Mode 1 shows the width as a percentage of the source, 100, with the pixel width 33 beside
    // it.
    Dialog distort(Picture(33, 10), 1);
    EXPECT_EQ(distort.dlg.windowTitle(), "Stretch and Distort");
    EXPECT_EQ(distort.dlg.gbStretch->title(), "Stretch");
    EXPECT_TRUE(distort.dlg.cbStretch->isHidden());
    EXPECT_FALSE(distort.dlg.gbDistort->isHidden());
    EXPECT_EQ(distort.dlg.edWidth->text(), "100");
    EXPECT_EQ(distort.dlg.lbWidth->text(), "33");
}

TEST(ImagePropDlg, PercentAndPixels)
{
    Dialog d(Picture(33, 10));
    d.Unit(d.dlg.cbWidthUnit, 1);
    EXPECT_EQ(d.dlg.edWidth->text(), "100");
    d.Type(d.dlg.edWidth, "50");
    EXPECT_EQ(d.dlg.GetWidthValue(), 17); // (33 x 50 + 50) div 100
    EXPECT_EQ(d.dlg.lbWidth->text(), "17");
    d.Unit(d.dlg.cbWidthUnit, 0);
    EXPECT_EQ(d.dlg.edWidth->text(), "17");
    // 17 of 33 pixels is 51.5 percent, which rounds to 52, so switching units back and forth need
    // not give back the typed 50.
    EXPECT_EQ(TImagePropDlg::PixelsToPercent(33, 17), 52);
    d.Type(d.dlg.edWidth, "abc");
    // Text that is not a number gives a width of 0 rather than an error.
    EXPECT_EQ(d.dlg.GetWidthValue(), 0);
}

TEST(ImagePropDlg, KeepProportion)
{
    // The 2:1 source sets the ratio: a width of 60 gives height 30, a height of 7 gives width 14.
    Dialog d(Picture(20, 10));
    d.dlg.cbProportional->setChecked(true);
    d.Type(d.dlg.edWidth, "60");
    EXPECT_EQ(d.dlg.edHeight->text(), "30");
    d.Type(d.dlg.edHeight, "7");
    EXPECT_EQ(d.dlg.edWidth->text(), "14");
    // Checking it again fits the larger side to the smaller one.
    d.dlg.cbProportional->setChecked(false);
    d.Type(d.dlg.edWidth, "40");
    d.Type(d.dlg.edHeight, "50");
    QTest::mouseClick(d.dlg.cbProportional, Qt::LeftButton);
    EXPECT_EQ(d.dlg.edWidth->text(), "40");
    EXPECT_EQ(d.dlg.edHeight->text(), "20");
}

// The width grows by the height times tan of the horizontal angle, then the height by the new
// width times tan of the vertical one: 10 x 4 at 45 degrees gives 10 + 4 = 14, and 3 x 5 at 89 and
// 89 gives 3 + 5 x 57.29 = 289 across, then 5 + 289 x 57.29 = 16562 down. A negative angle widens
// as a positive one does, and an empty image still yields 1 x 1.
TEST(ImagePropDlg, FinalSizeThroughTan)
{
    struct Case {
        qint64 w, h;
        int horz, vert;
        QSize final;
    } cases[] = {
        {10, 4, 45, 0, {14, 4}},
        {10, 4, -45, 0, {14, 4}},
        {10, 4, 90, 90, {10, 4}},   // 90 counts as 0
        {10, 4, 0, 45, {10, 14}},
        {10, 1, 27, 0, {11, 1}},    // 0.5095 rounds up
        {0, 0, 0, 0, {1, 1}},
        {3, 5, 89, 89, {289, 16562}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TImagePropDlg::FinalSizeOf(c.w, c.h, c.horz, c.vert), c.final) << c.w << " " << c.horz;
    // Sizes are worked out in 64 bits and shown bounded.
    EXPECT_EQ(TImagePropDlg::FinalSizeOf(3000000000LL, 1, 0, 0).width(), 1000000000);
}

// At 45 degrees each row starts one pixel further right than the row under it: the top row at x 4,
// the bottom at x 1, and the uncovered part takes the given colour. A negative angle reverses
// this, the top row staying at x 0.
TEST(ImagePropDlg, SkewFortyFiveDegrees)
{
    const QImage source = Picture(10, 4);
    QImage skewed;
    TImagePropDlg::SkewHorizontal(source, skewed, 45, clBlack);
    ASSERT_EQ(skewed.size(), QSize(14, 4));
    EXPECT_EQ(skewed.pixel(4, 0), source.pixel(0, 0)); // top row at x 4
    EXPECT_EQ(skewed.pixel(3, 0), qRgb(0, 0, 0));
    EXPECT_EQ(skewed.pixel(1, 3), source.pixel(0, 3)); // bottom row at x 1
    EXPECT_EQ(skewed.pixel(10, 3), source.pixel(9, 3));

    TImagePropDlg::SkewHorizontal(source, skewed, -45, clWhite);
    EXPECT_EQ(skewed.pixel(0, 0), source.pixel(0, 0));
    EXPECT_EQ(skewed.pixel(3, 3), source.pixel(0, 3));
    EXPECT_EQ(skewed.pixel(0, 3), qRgb(255, 255, 255));

    TImagePropDlg::SkewHorizontal(source, skewed, 90, clBlack);
    EXPECT_EQ(skewed, source);

    // Columns shift down the same way: column 0 starts at y 10, column 9 at y 1.
    TImagePropDlg::SkewVertical(source, skewed, 45, clBlack);
    ASSERT_EQ(skewed.size(), QSize(10, 14));
    EXPECT_EQ(skewed.pixel(0, 10), source.pixel(0, 0)); // column 0 at y 10
    EXPECT_EQ(skewed.pixel(9, 1), source.pixel(9, 0));
}

// 995 percent of 20 pixels is 199, just under ten times the source width; 1000 percent reaches 200
// and turns on the warning and its blink timer.
TEST(ImagePropDlg, BlinksFromTenTimesTheSource)
{
    Dialog d(Picture(20, 10));
    d.Unit(d.dlg.cbWidthUnit, 1);
    d.Type(d.dlg.edWidth, "995");
    EXPECT_EQ(d.dlg.lbFinalSize->text(), "199x10");
    EXPECT_FALSE(d.dlg.Warning());
    d.Type(d.dlg.edWidth, "1000");
    EXPECT_EQ(d.dlg.lbFinalSize->text(), "200x10");
    EXPECT_TRUE(d.dlg.Warning());
    EXPECT_TRUE(d.dlg.Timer1->isActive());
    const auto colour = [&] { return d.dlg.lbFinalSize->palette().color(QPalette::WindowText); };
    // Each wait allows 3 seconds, so the label must alternate between red and green within that
    // time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return colour() == QColor(255, 0, 0); }, 3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return colour() == QColor(0, 128, 0); }, 3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return colour() == QColor(255, 0, 0); }, 3000));
    // Going back under the limit stops the timer and leaves the label green.
    d.Type(d.dlg.edWidth, "100");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !d.dlg.Timer1->isActive(); }, 3000));
    EXPECT_EQ(d.dlg.lbFinalSize->palette().color(QPalette::WindowText), QColor(0, 128, 0));
}

// Without stretching, the source keeps its pixels at the top left of the larger canvas and the
// added area takes the colour set by SetColor.
TEST(ImagePropDlg, ApplyCanvasOrStretch)
{
    Dialog d(Picture(4, 2));
    d.dlg.SetColor(clLime);
    d.Type(d.dlg.edWidth, "6");
    d.Type(d.dlg.edHeight, "3");
    QImage r = d.dlg.Apply();
    ASSERT_EQ(r.size(), QSize(6, 3));
    EXPECT_EQ(r.pixel(3, 1), Picture(4, 2).pixel(3, 1));
    EXPECT_EQ(r.pixel(5, 2), qRgb(0, 255, 0));

    // Stretching 4 x 2 to 8 x 4 doubles each pixel, so the bottom right pixel (7, 3) comes from
    // source pixel (3, 1).
    d.dlg.cbStretch->setChecked(true);
    d.Type(d.dlg.edWidth, "8");
    d.Type(d.dlg.edHeight, "4");
    r = d.dlg.Apply();
    ASSERT_EQ(r.size(), QSize(8, 4));
    EXPECT_EQ(r.pixel(7, 3), Picture(4, 2).pixel(3, 1));
}

// accept closes the dialog only when the size passes its checks; a failed check leaves it visible
// and adds one message.
TEST(ImagePropDlg, OkChecksTheSize)
{
    Dialog d(Picture(20, 10));
    d.dlg.show();
    d.Type(d.dlg.edWidth, "0");
    d.dlg.accept();
    EXPECT_TRUE(d.dlg.isVisible());
    EXPECT_EQ(d.messages, QStringList({"Error: The image size must be a positive integer."}));

    d.Type(d.dlg.edWidth, "5000");
    d.dlg.accept();
    EXPECT_TRUE(d.dlg.isVisible());
    EXPECT_EQ(d.messages.value(1), "Error: The image must not be larger than 4096 x 4096 pixels.");
    // While the size is out of range Apply returns a null image.
    EXPECT_TRUE(d.dlg.Apply().isNull());

    // 4096 is accepted, so the limit is inclusive.
    d.Type(d.dlg.edWidth, "4096");
    d.dlg.accept();
    EXPECT_FALSE(d.dlg.isVisible());
    EXPECT_EQ(d.dlg.result(), QDialog::Accepted);
    EXPECT_EQ(d.dlg.Apply().size(), QSize(4096, 10));
}

// The preview box is the image size at the chosen zoom plus a 1-pixel frame on each side, 2 in
// all.
TEST(ImagePropDlg, PreviewBoxFollowsTheZoom)
{
    Dialog d(Picture(20, 10));
    d.dlg.resize(537, 289);
    d.dlg.show();
    EXPECT_EQ(d.dlg.PaintBox1->size(), QSize(20 + 2, 10 + 2)); // 1:1
    d.dlg.cbZoom->setCurrentIndex(8);                            // 1:16
    emit d.dlg.cbZoom->activated(8);
    EXPECT_EQ(d.dlg.PaintBox1->size(), QSize(320 + 2, 160 + 2));
    d.Type(d.dlg.edWidth, "4000"); // larger than the limit stays a bounded box
    EXPECT_LE(d.dlg.PaintBox1->width(), (4097 << 7) / 8 + 2);
}
