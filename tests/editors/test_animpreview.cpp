// The animation preview: zoom sizes and centring, frame fitting, the timer.
#include "editors/animation.h"
#include "editors/widgets/animpreview.h"
#include "foundation/signcolor.h"

#include <QAction>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

QImage Filled(int w, int h, QRgb c)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

} // namespace

// The first frame, 64 x 16 at the default 400% zoom, gives a 256 x 64 paint box, centred in the
// 646 x 423 dialog at (195, 179); its delay of 25 gives a 250 ms timer.
TEST(AnimPreview, ZoomSizesAndCentresThePaintBox)
{
    TAnimation anim;
    anim.Add(TAnimFrame(Filled(64, 16, qRgb(255, 0, 0)), 25));
    anim.Add(TAnimFrame(Filled(10, 10, qRgb(0, 255, 0)), 0));
    TAnimPreviewDlg dlg;
    dlg.Animation = &anim;
    dlg.Start();
    EXPECT_EQ(dlg.windowTitle(), "Animiation Preview");
    EXPECT_EQ(dlg.size(), QSize(646, 423));
    EXPECT_EQ(dlg.Zoom(), 400);
    EXPECT_EQ(dlg.PaintBox()->geometry(), QRect((646 - 256) / 2, (423 - 64) / 2, 256, 64));
    EXPECT_EQ(dlg.Timer()->interval(), 250);
    EXPECT_TRUE(dlg.Timer()->isActive());
    QAction *checked = nullptr;
    for (QAction *a : dlg.Menu()->actions())
        if (a->isChecked())
            checked = a;
    ASSERT_NE(checked, nullptr);
    EXPECT_EQ(checked->text(), "Zoom 400%");

    // The first zoom item is 25%, so 64 x 16 shrinks to 16 x 4.
    dlg.Menu()->actions().at(0)->trigger(); // 25 %
    EXPECT_EQ(dlg.PaintBox()->size(), QSize(16, 4));
    EXPECT_FALSE(dlg.Menu()->actions().at(6)->isChecked());

    dlg.SetZoom(400);
    dlg.show();
    // A box larger than the dialog sits at (0, 0), not at a negative offset.
    dlg.resize(200, 50); // smaller than the box: at the corner
    EXPECT_EQ(dlg.PaintBox()->pos(), QPoint(0, 0));
}

TEST(AnimPreview, TimerStepsThroughFramesAtTheirDelays)
{
    TAnimation anim;
    anim.Add(TAnimFrame(Filled(4, 4, qRgb(255, 0, 0)), 25));
    anim.Add(TAnimFrame(Filled(4, 4, qRgb(0, 255, 0)), 60));
    TAnimPreviewDlg dlg;
    dlg.Animation = &anim;
    dlg.Start();
    // The timer steps to frame 1 within three seconds, then waits that frame's delay of 60 as 600
    // ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.FrameIndex == 1; }, 3000));
    EXPECT_EQ(dlg.Timer()->interval(), 600);
    EXPECT_EQ(TAnimPreviewDlg::IntervalOf(0), 10); // a delay of 0 still waits
    EXPECT_EQ(TAnimPreviewDlg::IntervalOf(25), 250);
}

TEST(AnimPreview, FramesFitKeepingTheirAspect)
{
    // Each frame is scaled to fit and centred: 10 x 10 becomes 64 x 64 at x = (256 - 64) / 2 = 96,
    // and 100 x 10 becomes 256 x 25 at y = (64 - 25) / 2 = 19.
    EXPECT_EQ(TAnimPreviewDlg::FitFrame({64, 16}, {256, 64}), QRect(0, 0, 256, 64));
    EXPECT_EQ(TAnimPreviewDlg::FitFrame({10, 10}, {256, 64}), QRect(96, 0, 64, 64));
    EXPECT_EQ(TAnimPreviewDlg::FitFrame({100, 10}, {256, 64}), QRect(0, 19, 256, 25));
    EXPECT_TRUE(TAnimPreviewDlg::FitFrame({0, 0}, {256, 64}).isNull());

    TAnimation anim;
    anim.Add(TAnimFrame(Filled(64, 16, qRgb(255, 0, 0)), 25, sctTriColour));
    anim.Add(TAnimFrame(Filled(10, 10, qRgb(0, 255, 0)), 25, sctTriColour));
    TAnimPreviewDlg dlg;
    dlg.Animation = &anim;
    dlg.Start();
    // With the timer stopped, the frame index stays at 1 while the box is grabbed.
    dlg.Timer()->stop();
    dlg.FrameIndex = 1;
    const QImage shot = dlg.PaintBox()->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(256, 64));
    EXPECT_EQ(shot.pixel(128, 32), qRgb(0, 255, 0));
    // x = 10 lies left of the square frame, which starts at x = 96.
    EXPECT_EQ(shot.pixel(10, 32), qRgb(0, 0, 0)); // beside the square frame
}
