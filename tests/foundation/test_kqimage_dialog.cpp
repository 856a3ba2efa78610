// The picture open dialog, offscreen: its filter, the preview of a picture
// (size label, preview button, animation by EnableAnimation), the
// no-picture state for damaged, missing and non-picture files, the "Invalid
// image" caption of a failed paint, and the larger preview window.
#include "foundation/gif89a.h"
#include "foundation/png.h"
#include "foundation/resstrings.h"
#include "foundation/signcolor.h"
#include "foundation/widgets/kqdlgs.h"
#include "foundation/widgets/kqimage.h"
#include "foundation/widgets/playthd.h"
#include "platform/clock.h"
#include "tests/support/testsupport.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDir>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

QImage Solid(int w, int h, QRgb c)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(c);
    return image;
}

// Two frames of 5 x 4, 10 ms each, written by our GIF writer.
QByteArray TwoFrameGif()
{
    const QImage a = Solid(5, 4, qRgb(255, 0, 0)), b = Solid(5, 4, qRgb(0, 0, 255));
    TStreamWriter s;
    TGifHeader header;
    header.ScreenWidth = 5;
    header.ScreenHeight = 4;
    // One colour table for both frames, their pixels indexes in it.
    const TSignPalette palette = PicturePalette({a, b}, sctTriColour65536);
    const int depth = WriteGifHeader(header, s, ToIndexed8(a, palette), sctTriColour65536);
    WriteGifLoopBlock(s);
    for (const QImage *frame : {&a, &b}) {
        s.Write("\x21\xF9\x04\x04\x01\x00\x00\x00", 8);
        WriteGifImage(depth, s, ToIndexed8(*frame, palette), QPoint(0, 0), sctTriColour65536);
    }
    s.WriteU8(0x3B);
    return s.TakeData();
}

class KQOpenDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(WritePngFile(Path("pic.png"), Solid(40, 30, qRgb(0, 255, 0)), sctTriColour65536));
        Write("anim.gif", TwoFrameGif());
        Write("bad.png", "no picture");
        Write("notes.txt", "text");
    }
    QString Path(const QString &name) const { return FDir.filePath(name); }
    void Write(const QString &name, const QByteArray &data)
    {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    static void ExpectNoPicture(TKQOpenDialog &dlg)
    {
        EXPECT_EQ(dlg.PictureLabel->text(), LoadResString(SPicture));
        EXPECT_FALSE(dlg.PreviewButton->isEnabled());
        EXPECT_EQ(dlg.PaintPanel->Caption(), LoadResString(SNone));
        EXPECT_EQ(dlg.PaintBox->PlayThread(), nullptr);
    }

    QTemporaryDir FDir;
};

}  // namespace

TEST(KQOpenDialogFilter, FiltersBecomeQtNameFilters)
{
    EXPECT_EQ(FilterToNameFilters(QStringLiteral("All (*.bmp;*.gif;*.png;*.jpg)|*.bmp;*.gif;*.png;*.jpg")),
              QStringList{QStringLiteral("All (*.bmp *.gif *.png *.jpg)")});
    EXPECT_EQ(FilterToNameFilters(QStringLiteral("Bitmaps|*.bmp|KQ Rich Text (*.kqt)|*.kqt|odd")),
              (QStringList{QStringLiteral("Bitmaps (*.bmp)"), QStringLiteral("KQ Rich Text (*.kqt)")}));
    EXPECT_TRUE(FilterToNameFilters(QString()).isEmpty());
}

TEST_F(KQOpenDialogTest, BuildsPreviewPanelBesideTheQtDialog)
{
    TKQOpenDialog dlg;
    EXPECT_TRUE(dlg.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dlg.Filter(), LoadResString(SAll) +
                                QStringLiteral(" (*.bmp;*.gif;*.png;*.jpg)|*.bmp;*.gif;*.png;*.jpg"));
    EXPECT_EQ(dlg.nameFilters(), QStringList{LoadResString(SAll) + QStringLiteral(" (*.bmp *.gif *.png *.jpg)")});
    EXPECT_TRUE(dlg.EnableAnimation);
    EXPECT_EQ(dlg.PicturePanel->parentWidget(), &dlg);
    EXPECT_TRUE(dlg.layout()->indexOf(dlg.PicturePanel) >= 0);
    EXPECT_EQ(dlg.PreviewButton->toolTip(), LoadResString(SPreview));
    EXPECT_FALSE(dlg.PreviewButton->icon().isNull());
    EXPECT_TRUE(dlg.PaintBox->Stretch());
    EXPECT_TRUE(dlg.PaintBox->Proportional());
    EXPECT_TRUE(dlg.PaintBox->Center());
    ExpectNoPicture(dlg);
}

TEST_F(KQOpenDialogTest, PreviewShowsPictureAndSize)
{
    TKQOpenDialog dlg;
    dlg.UpdatePreview(Path("pic.png"));
    EXPECT_EQ(dlg.PaintBox->Picture(), Path("pic.png"));
    EXPECT_EQ(dlg.PictureLabel->text(), QStringLiteral(" (40x30)"));
    EXPECT_TRUE(dlg.PreviewButton->isEnabled());
    EXPECT_TRUE(dlg.PaintPanel->Caption().isEmpty());
    EXPECT_FALSE(dlg.PaintBox->isHidden());

    // Each case falls back to the no-picture state.
    for (const char *name : {"bad.png", "missing.png", "notes.txt", ""}) {
        SCOPED_TRACE(name);
        dlg.UpdatePreview(Path("pic.png"));
        dlg.UpdatePreview(*name ? Path(name) : QString());
        ExpectNoPicture(dlg);
        EXPECT_TRUE(dlg.PaintBox->isHidden());
    }
    // A folder is no picture either.
    dlg.UpdatePreview(FDir.path());
    ExpectNoPicture(dlg);
}

TEST_F(KQOpenDialogTest, AnimationFollowsEnableAnimation)
{
    TVirtualClock clock;
    TScopedClock scoped(clock);
    TKQOpenDialog dlg;
    dlg.UpdatePreview(Path("anim.gif"));
    EXPECT_EQ(dlg.PictureLabel->text(), QStringLiteral(" (5x4)"));
    ASSERT_NE(dlg.PaintBox->PlayThread(), nullptr);
    EXPECT_TRUE(dlg.PaintBox->Play());

    // Another selection stops the player.
    dlg.UpdatePreview(Path("pic.png"));
    EXPECT_EQ(dlg.PaintBox->PlayThread(), nullptr);

    dlg.EnableAnimation = false;
    dlg.UpdatePreview(Path("anim.gif"));
    EXPECT_EQ(dlg.PaintBox->PlayThread(), nullptr);
    EXPECT_TRUE(dlg.PreviewButton->isEnabled());

    // The same name twice is previewed once: the player keeps running.
    dlg.EnableAnimation = true;
    dlg.UpdatePreview(Path("pic.png"));
    dlg.UpdatePreview(Path("anim.gif"));
    TPlayThread *player = dlg.PaintBox->PlayThread();
    ASSERT_NE(player, nullptr);
    dlg.UpdatePreview(Path("anim.gif"));
    EXPECT_EQ(dlg.PaintBox->PlayThread(), player);
}

TEST_F(KQOpenDialogTest, FailedPaintShowsInvalidImage)
{
    TKQOpenDialog dlg;
    dlg.UpdatePreview(Path("pic.png"));
    emit dlg.PaintBox->paintFailed();
    EXPECT_EQ(dlg.PaintPanel->Caption(), LoadResString(SInvalidImage));
    EXPECT_TRUE(dlg.PaintBox->isHidden());
    // The next picture is shown again.
    dlg.UpdatePreview(Path("anim.gif"));
    EXPECT_TRUE(dlg.PaintPanel->Caption().isEmpty());
    EXPECT_FALSE(dlg.PaintBox->isHidden());
}

TEST(KQOpenDialogPreview, ClientSizeIsLimitedToThreeQuartersOfTheMonitor)
{
    EXPECT_EQ(TKQOpenDialog::PreviewClientSize(QSize(2, 2), QSize(4000, 3000), QSize(1920, 1080)),
              QSize(1440, 810));
    EXPECT_EQ(TKQOpenDialog::PreviewClientSize(QSize(2, 2), QSize(40, 30), QSize(1920, 1080)),
              QSize(52, 42));
    EXPECT_EQ(TKQOpenDialog::PreviewClientSize(QSize(2, 2), QSize(40, 3000), QSize(1920, 1080)),
              QSize(52, 810));
}

TEST_F(KQOpenDialogTest, PreviewFormShowsTheSamePicture)
{
    TKQOpenDialog dlg;
    dlg.UpdatePreview(Path("pic.png"));
    std::unique_ptr<QDialog> form = dlg.CreatePreviewForm();
    EXPECT_EQ(form->objectName(), QStringLiteral("PreviewForm"));
    EXPECT_EQ(form->windowTitle(), LoadResString(SPreview));
    EXPECT_TRUE(form->isHidden());
    auto *image = form->findChild<TKQImage *>(QStringLiteral("Image"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Picture(), Path("pic.png"));
    EXPECT_TRUE(image->Stretch() && image->Proportional() && image->Center());
    EXPECT_EQ(image->Image().size(), QSize(40, 30));
    // Image plus the panel's frame and its margins of 5.
    EXPECT_EQ(form->size(), QSize(40 + 2 + 10, 30 + 2 + 10));
}

TEST_F(KQOpenDialogTest, HidingStopsTheAnimation)
{
    TVirtualClock clock;
    TScopedClock scoped(clock);
    TKQOpenDialog dlg;
    dlg.show();
    dlg.UpdatePreview(Path("anim.gif"));
    ASSERT_NE(dlg.PaintBox->PlayThread(), nullptr);
    dlg.hide();
    EXPECT_EQ(dlg.PaintBox->PlayThread(), nullptr);
    // Showing again starts from the no-picture state.
    dlg.show();
    ExpectNoPicture(dlg);
    dlg.hide();
}

TEST_F(KQOpenDialogTest, SelectingAFileInTheDialogPreviewsIt)
{
    TKQOpenDialog dlg;
    dlg.setDirectory(FDir.path());
    dlg.resize(700, 420);
    dlg.show();
    dlg.selectFile(Path("pic.png"));
    QDeadlineTimer deadline(5000);
    while (dlg.PaintBox->Picture() != Path("pic.png") && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(dlg.PaintBox->Picture(), Path("pic.png"));
    EXPECT_EQ(dlg.PictureLabel->text(), QStringLiteral(" (40x30)"));
    if (qEnvironmentVariableIsSet("KQ_SHOT"))
        dlg.grab().save(qEnvironmentVariable("KQ_SHOT"));
    dlg.hide();
}

// Selecting a GIF in the dialog reads it once, to show and to play it; one
// of more frames than a frame list takes is refused at once with the cap's
// message.
TEST_F(KQOpenDialogTest, SelectingAGifReadsItOnceAndOnePastTheFrameCapIsRefusedAtOnce)
{
    TVirtualClock clock;
    TScopedClock scoped(clock);
    Write("million.gif", testsupport::tinyFramesGif(1, 1, 1000000));
    TKQOpenDialog dlg;
    dlg.setDirectory(FDir.path());
    dlg.resize(700, 420);
    dlg.show();
    // Clicks the file in the dialog's list, as a user picks it.
    const auto select = [&dlg](const QString &path) {
        QDeadlineTimer deadline(20000);
        for (;;) {
            for (auto *view : dlg.findChildren<QAbstractItemView *>()) {
                auto *model = qobject_cast<QFileSystemModel *>(view->model());
                if (!view->isVisible() || !model)
                    continue;
                // The folder is listed by a thread of the model.
                const QModelIndex index = model->index(path);
                if (!index.isValid() || view->visualRect(index).isEmpty())
                    continue;
                view->scrollTo(index);
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
                while (dlg.PaintBox->Picture() != path && !deadline.hasExpired())
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                return dlg.PaintBox->Picture() == path;
            }
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    };

    {
        testsupport::OpenCounter opens(Path("anim.gif"));
        ASSERT_TRUE(select(Path("anim.gif")));
        ASSERT_NE(dlg.PaintBox->PlayThread(), nullptr);
        // Both frames (10 ms each) are drawn.
        const int64_t started = clock.NowMs();
        QDeadlineTimer deadline(20000);
        while (clock.NowMs() - started < 30 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_GE(clock.NowMs() - started, 30);
        EXPECT_EQ(opens.Opens(), 1);
    }

    testsupport::OpenCounter opens(Path("million.gif"));
    const qint64 read = testsupport::bytesRead();
    ASSERT_GE(read, 0);
    const auto start = testsupport::processorTime();
    ASSERT_TRUE(select(Path("million.gif")));
    // Far above what listing 30,001 frames takes; one scan of the million
    // frames takes longer. Of the 15 MB, little more than the part that
    // lists them is read.
    EXPECT_LT((testsupport::processorTime() - start).count(), 1000);
    EXPECT_LT(testsupport::bytesRead() - read, 4 << 20);
    // Named as the file the user picked.
    EXPECT_EQ(dlg.PaintPanel->Caption(), QDir::toNativeSeparators(Path("million.gif")) +
                                             QStringLiteral(": The animation is too large to open (more than 30000 frames)."));
    EXPECT_EQ(dlg.PictureLabel->text(), LoadResString(SPicture));
    EXPECT_FALSE(dlg.PreviewButton->isEnabled());
    EXPECT_TRUE(dlg.PaintBox->isHidden());
    EXPECT_EQ(dlg.PaintBox->PlayThread(), nullptr);
    EXPECT_EQ(opens.Opens(), 1);
    dlg.hide();
}
