// The image control, offscreen: each picture format loads, damaged files
// raise "Invalid image" and leave nothing on show, the stretch, proportional
// and centre geometry, GIF frames by index, and the player: frame delays on
// the injected clock, pause, and a clean stop on picture change and destroy.
#include "foundation/gif89a.h"
#include "foundation/jpegimage.h"
#include "foundation/png.h"
#include "foundation/resstrings.h"
#include "foundation/signcolor.h"
#include "foundation/widgets/kqimage.h"
#include "foundation/widgets/playthd.h"
#include "platform/clock.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDeadlineTimer>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

namespace {

constexpr int32_t Type = sctTriColour65536;

// The colour a GIF of the fixture's colour type stores for c.
QRgb GifColor(QRgb c)
{
    return ColorToRgb(SignPalette(Type)[SignPaletteIndex(RgbToColor(c), Type)]);
}

QImage Solid(int w, int h, QRgb c)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(c);
    return image;
}

struct TFixtureFrame {
    QImage Bitmap;
    QPoint At;
    int DelayCs = 0;  // 1/100 s
    int Disposal = 1;
};

// An animated GIF made by our writer, one control block per frame.
QByteArray MakeGif(QSize screen, const std::vector<TFixtureFrame> &frames)
{
    TStreamWriter s;
    TGifHeader header;
    header.ScreenWidth = uint16_t(screen.width());
    header.ScreenHeight = uint16_t(screen.height());
    // One colour table for every frame, as the animation writer keeps it.
    QList<QImage> pictures;
    for (const TFixtureFrame &f : frames)
        pictures << f.Bitmap;
    const TSignPalette palette = PicturePalette(pictures, Type);
    const int depth = WriteGifHeader(header, s, ToIndexed8(frames.front().Bitmap, palette), Type);
    if (frames.size() > 1)
        WriteGifLoopBlock(s);
    for (const TFixtureFrame &f : frames) {
        s.Write("\x21\xF9\x04", 3);
        s.WriteU8(uint8_t(f.Disposal << 2));
        s.WriteU16(uint16_t(f.DelayCs));
        s.WriteU8(0);
        s.WriteU8(0);
        WriteGifImage(depth, s, ToIndexed8(f.Bitmap, palette), f.At, Type);
    }
    s.WriteU8(0x3B);
    return s.TakeData();
}

// Four frames on an 8 x 6 screen: red, green, blue (whole screen) and a
// yellow 4 x 2 patch at (2, 3); delays 0 (shown 1000 ms), 50, 100, 20 ms.
QByteArray FourFrameGif()
{
    return MakeGif(QSize(8, 6), {{Solid(8, 6, qRgb(255, 0, 0)), {0, 0}, 0},
                                 {Solid(8, 6, qRgb(0, 255, 0)), {0, 0}, 5},
                                 {Solid(8, 6, qRgb(0, 0, 255)), {0, 0}, 10},
                                 {Solid(4, 2, qRgb(255, 255, 0)), {2, 3}, 2}});
}

class KQImageTest : public ::testing::Test {
protected:
    QString Write(const QString &name, const QByteArray &data)
    {
        const QString path = FDir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path;
    }
    QString Path(const QString &name) const { return FDir.filePath(name); }
    QByteArray Read(const QString &path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    // Runs the event loop until done() holds (at most 20 s).
    template <typename F>
    static bool WaitUntil(F done)
    {
        QDeadlineTimer deadline(20000);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        return true;
    }

    QTemporaryDir FDir;
};

// A picture of each format: a red left half and a blue right half.
QImage TwoHalves()
{
    QImage image(16, 10, QImage::Format_RGB32);
    image.fill(qRgb(255, 0, 0));
    for (int y = 0; y < 10; ++y)
        for (int x = 8; x < 16; ++x)
            image.setPixel(x, y, qRgb(0, 0, 255));
    return image;
}

bool Near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

}  // namespace

TEST_F(KQImageTest, EachFormatLoads)
{
    const QImage picture = TwoHalves();
    ASSERT_TRUE(WritePngFile(Path("a.png"), picture, Type));
    ASSERT_TRUE(picture.save(Path("a.bmp"), "BMP"));
    ASSERT_TRUE(picture.save(Path("a.jpg"), "JPG", 100));
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    ASSERT_TRUE(gray.save(Path("gray.jpg"), "JPG", 100));
    Write("a.gif", MakeGif(picture.size(), {{picture, {0, 0}, 0}}));
    // The extension is compared in lower case.
    Write("b.GIF", Read(Path("a.gif")));
    Write("c.Png", Read(Path("a.png")));

    struct Case {
        const char *Name;
        bool Gif;
        int Tolerance;
        QRgb Left, Right;
    } cases[] = {
        {"a.png", false, 0, qRgb(255, 0, 0), qRgb(0, 0, 255)},
        {"a.bmp", false, 0, qRgb(255, 0, 0), qRgb(0, 0, 255)},
        {"a.jpg", false, 8, qRgb(255, 0, 0), qRgb(0, 0, 255)},
        {"gray.jpg", false, 8, gray.pixel(2, 5), gray.pixel(13, 5)},
        {"a.gif", true, 0, GifColor(qRgb(255, 0, 0)), GifColor(qRgb(0, 0, 255))},
        {"b.GIF", true, 0, GifColor(qRgb(255, 0, 0)), GifColor(qRgb(0, 0, 255))},
        {"c.Png", false, 0, qRgb(255, 0, 0), qRgb(0, 0, 255)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TKQImage image;
        image.SetPicture(Path(c.Name));
        EXPECT_EQ(image.Picture(), Path(c.Name));
        EXPECT_EQ(image.IsGif(), c.Gif);
        EXPECT_EQ(image.ImageIndex(), 0);
        ASSERT_EQ(image.Image().size(), QSize(16, 10));
        EXPECT_EQ(image.Image().format(), QImage::Format_RGB32);
        EXPECT_TRUE(Near(image.Image().pixel(2, 5), c.Left, c.Tolerance))
            << std::hex << image.Image().pixel(2, 5);
        EXPECT_TRUE(Near(image.Image().pixel(13, 5), c.Right, c.Tolerance))
            << std::hex << image.Image().pixel(13, 5);
        EXPECT_EQ(image.GetFrameCount(), 1);
    }
}

TEST_F(KQImageTest, OtherExtensionsGiveAnEmptyImage)
{
    const QImage picture = TwoHalves();
    ASSERT_TRUE(picture.save(Path("a.jpg"), "JPG"));
    // A JPEG under the four-letter extension is not taken, nor any other name.
    for (const QString &name : {QStringLiteral("a.jpeg"), QStringLiteral("a.txt"),
                                QStringLiteral("noextension"), QString()}) {
        SCOPED_TRACE(name.toStdString());
        if (!name.isEmpty())
            Write(name, Read(Path("a.jpg")));
        TKQImage image;
        image.SetPicture(Path("a.jpg"));
        image.SetPicture(name.isEmpty() ? name : Path(name));
        EXPECT_TRUE(image.Image().isNull());
        EXPECT_FALSE(image.IsGif());
        int w = 0, h = 0;
        EXPECT_FALSE(image.CanAutoSize(w, h));
    }
}

TEST_F(KQImageTest, DamagedFilesRaiseInvalidImageAndShowNothing)
{
    const QImage picture = TwoHalves();
    ASSERT_TRUE(WritePngFile(Path("good.png"), picture, Type));
    ASSERT_TRUE(picture.save(Path("good.jpg"), "JPG"));
    ASSERT_TRUE(picture.save(Path("good.bmp"), "BMP"));
    Write("good.gif", FourFrameGif());
    const QByteArray garbage("this is no picture at all, only some text\n");

    struct Case {
        QString Name;
        QByteArray Data;
    } cases[] = {
        {"garbage.png", garbage},
        {"garbage.gif", garbage},
        {"garbage.jpg", garbage},
        {"garbage.bmp", garbage},
        {"empty.png", QByteArray()},
        {"empty.gif", QByteArray()},
        {"empty.jpg", QByteArray()},
        {"empty.bmp", QByteArray()},
        {"cut.png", Read(Path("good.png")).left(40)},
        {"cut.gif", Read(Path("good.gif")).left(40)},
        {"cut.jpg", Read(Path("good.jpg")).left(30)},
        {"cut.bmp", Read(Path("good.bmp")).left(30)},
        // A screen of 65535 x 65535 is refused before anything is allocated.
        {"huge.gif", [] {
             QByteArray gif = FourFrameGif();
             gif[6] = gif[7] = gif[8] = gif[9] = char(0xFF);
             return gif;
         }()},
        // A JPEG whose frame header claims 65000 x 65000 pixels.
        {"huge.jpg", [&] {
             QByteArray jpg = Read(Path("good.jpg"));
             const qsizetype sof = jpg.indexOf("\xFF\xC0");
             if (sof >= 0) {
                 jpg[sof + 5] = jpg[sof + 7] = char(0xFD);
                 jpg[sof + 6] = jpg[sof + 8] = char(0xE8);
             }
             return jpg;
         }()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        const QString path = Write(c.Name, c.Data);
        TKQImage image;
        image.resize(40, 30);
        image.SetPicture(Path("good.png"));  // something on show before
        QString message;
        try {
            image.SetPicture(path);
        } catch (const Exception &e) {
            message = e.Message();
        }
        EXPECT_EQ(message, path + QStringLiteral(": ") + LoadResString(SInvalidImage));
        EXPECT_EQ(image.Picture(), path);
        EXPECT_TRUE(image.Image().isNull());
        EXPECT_FALSE(image.IsGif());
        EXPECT_EQ(image.GetFrameCount(), 1);
        image.SetPlay(true);  // nothing to play
        EXPECT_EQ(image.PlayThread(), nullptr);
        const QImage shown = image.grab().toImage();
        EXPECT_EQ(shown.size(), QSize(40, 30));
    }
}

TEST_F(KQImageTest, MissingFileRaisesAStreamError)
{
    TKQImage image;
    EXPECT_THROW(image.SetPicture(Path("missing.png")), EStreamError);
    EXPECT_THROW(image.SetPicture(Path("missing.gif")), EStreamError);
    EXPECT_TRUE(image.Image().isNull());
}

TEST(KQImageGeometry, StretchProportionalCentreTable)
{
    struct Case {
        QSize Image, Control;
        bool Stretch, Proportional, Center;
        QRect Expected;
    } cases[] = {
        // Stretch and proportional: a wide image is limited by the width.
        {{100, 50}, {60, 60}, true, true, false, {0, 0, 60, 30}},
        {{100, 50}, {60, 60}, true, true, true, {0, 15, 60, 30}},
        // ... a tall one by the height.
        {{50, 100}, {60, 60}, true, true, true, {15, 0, 30, 60}},
        // Integer division: 30 x 60 / 70 = 25.7 becomes 25; centred (60 - 25) / 2 = 17.
        {{30, 70}, {60, 60}, true, true, true, {17, 0, 25, 60}},
        // Stretch alone fills the control.
        {{100, 50}, {60, 60}, true, false, false, {0, 0, 60, 60}},
        {{100, 50}, {60, 60}, true, false, true, {0, 0, 60, 60}},
        // Small images grow too.
        {{10, 5}, {60, 60}, true, true, true, {0, 15, 60, 30}},
        // Without stretch the image keeps its size; centring cuts a larger
        // image evenly, rounding the odd pixel down.
        {{100, 100}, {60, 60}, false, false, true, {-20, -20, 100, 100}},
        {{101, 11}, {60, 60}, false, false, true, {-21, 24, 101, 11}},
        {{100, 100}, {60, 60}, false, true, false, {0, 0, 100, 100}},
        {{20, 10}, {60, 60}, false, false, true, {20, 25, 20, 10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Image.width() << "x" << c.Image.height() << " s"
                                        << c.Stretch << " p" << c.Proportional << " c" << c.Center);
        EXPECT_EQ(TKQImage::ImageRect(c.Image, c.Control, c.Stretch, c.Proportional, c.Center),
                  c.Expected);
    }
}

TEST_F(KQImageTest, PaintsImageOnColorInTheComputedRectangle)
{
    // 100 x 50 red in a 60 x 60 white control: red rows 15 to 44.
    ASSERT_TRUE(WritePngFile(Path("red.png"), Solid(100, 50, qRgb(255, 0, 0)), Type));
    TKQImage image;
    image.resize(60, 60);
    image.SetColor(clWhite);
    image.SetStretch(true);
    image.SetProportional(true);
    image.SetCenter(true);
    image.SetPicture(Path("red.png"));
    const QImage shown = image.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(60, 60));
    EXPECT_EQ(shown.pixel(30, 14), qRgb(255, 255, 255));
    EXPECT_EQ(shown.pixel(0, 15), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(59, 44), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(30, 45), qRgb(255, 255, 255));

    // Auto size takes the image's size.
    image.SetAutoSize(true);
    EXPECT_EQ(image.size(), QSize(100, 50));
}

TEST_F(KQImageTest, ImageIndexShowsThatFrameAloneOnBlack)
{
    const QString path = Write("anim.gif", FourFrameGif());
    TKQImage image;
    image.SetPicture(path);
    EXPECT_EQ(image.GetFrameCount(), 4);
    EXPECT_EQ(image.Image().pixel(0, 0), GifColor(qRgb(255, 0, 0)));

    image.SetImageIndex(3);
    EXPECT_EQ(image.ImageIndex(), 3);
    // The yellow patch alone, not over frames 0 to 2.
    EXPECT_EQ(image.Image().pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(image.Image().pixel(2, 3), GifColor(qRgb(255, 255, 0)));
    EXPECT_EQ(image.Image().pixel(5, 4), GifColor(qRgb(255, 255, 0)));
    EXPECT_EQ(image.Image().pixel(6, 4), qRgb(0, 0, 0));

    // Indexes outside the frames are ignored.
    image.SetImageIndex(4);
    image.SetImageIndex(-1);
    EXPECT_EQ(image.ImageIndex(), 3);

    // Another file than a GIF has one frame.
    ASSERT_TRUE(WritePngFile(Path("p.png"), Solid(4, 4, qRgb(0, 255, 0)), Type));
    image.SetPicture(Path("p.png"));
    image.SetImageIndex(1);
    EXPECT_EQ(image.ImageIndex(), 0);
}

namespace {

// A player that notes the clock's time at each frame it draws.
class TRecordingPlayer : public TPlayThread {
public:
    using TPlayThread::TPlayThread;
    struct TShown {
        int Frame;
        int64_t At;
    };
    std::vector<TShown> Shown() const
    {
        std::lock_guard lock(FMutex);
        return FShown;
    }

protected:
    void DrawCurrentFrame() override
    {
        {
            std::lock_guard lock(FMutex);
            if (FShown.size() < 100)
                FShown.push_back({CurrentFrame(), Clock().NowMs()});
        }
        TPlayThread::DrawCurrentFrame();
    }

private:
    mutable std::mutex FMutex;
    std::vector<TShown> FShown;
};

}  // namespace

TEST_F(KQImageTest, PlayerWaitsEachFrameDelayOnTheClock)
{
    TVirtualClock clock;
    TScopedClock scoped(clock);
    const QString path = Write("anim.gif", FourFrameGif());
    TKQImage owner;
    TGif89a gif;
    gif.LoadFrameListFile(path);
    TRecordingPlayer player(gif, &owner, 1);
    player.Resume();
    ASSERT_TRUE(WaitUntil([&] { return player.Shown().size() >= 6; }));
    player.Stop();
    const auto shown = player.Shown();
    // Frame 0 has no delay and is shown 1000 ms; then 50, 100 and 20 ms.
    const int frames[] = {0, 1, 2, 3, 0, 1};
    const int64_t at[] = {0, 1000, 1050, 1150, 1170, 2170};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(shown[i].Frame, frames[i]) << i;
        EXPECT_EQ(shown[i].At, at[i]) << i;
    }
    EXPECT_TRUE(player.isFinished());
    EXPECT_GE(player.LastFrameIndex(), 0);
    EXPECT_LT(player.LastFrameIndex(), 4);
    EXPECT_EQ(player.Destination().size(), QSize(8, 6));
}

TEST_F(KQImageTest, PlayingHandsFramesToTheControlAndStopsOnPictureChange)
{
    TVirtualClock clock;
    TScopedClock scoped(clock);
    const QString path = Write("anim.gif", FourFrameGif());
    ASSERT_TRUE(WritePngFile(Path("still.png"), Solid(3, 3, qRgb(0, 255, 0)), Type));
    TKQImage image;
    image.SetPicture(path);
    image.SetPlay(true);
    ASSERT_NE(image.PlayThread(), nullptr);
    EXPECT_TRUE(image.Play());
    QPointer<TPlayThread> player = image.PlayThread();

    // Green (frame 1) and blue (frame 2) reach the control on this thread.
    ASSERT_TRUE(WaitUntil([&] { return image.Image().pixel(0, 0) == GifColor(qRgb(0, 255, 0)); }));
    ASSERT_TRUE(WaitUntil([&] { return image.Image().pixel(0, 0) == GifColor(qRgb(0, 0, 255)); }));

    image.SetPicture(Path("still.png"));
    EXPECT_EQ(player, nullptr);  // stopped and freed
    EXPECT_EQ(image.PlayThread(), nullptr);
    EXPECT_FALSE(image.Play());
    EXPECT_EQ(image.Image().size(), QSize(3, 3));
    // Frames still queued from the old player change nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(image.Image().size(), QSize(3, 3));
    EXPECT_EQ(image.Image().pixel(0, 0), qRgb(0, 255, 0));
}

TEST_F(KQImageTest, SettingImageIndexStopsThePlayerAtItsLastFrame)
{
    TVirtualClock clock;
    TScopedClock scoped(clock);
    const QString path = Write("anim.gif", FourFrameGif());
    TKQImage image;
    image.SetPicture(path);
    image.SetPlay(true);
    ASSERT_TRUE(WaitUntil([&] { return image.Image().pixel(0, 0) == GifColor(qRgb(0, 0, 255)); }));
    // A rejected index stops it too; ImageIndex is then the last frame played
    // and the image what the player composed.
    image.SetImageIndex(99);
    EXPECT_EQ(image.PlayThread(), nullptr);
    EXPECT_FALSE(image.Play());
    const int last = image.ImageIndex();
    EXPECT_GE(last, 0);
    EXPECT_LT(last, 4);
    const QRgb expected[] = {GifColor(qRgb(255, 0, 0)), GifColor(qRgb(0, 255, 0)),
                             GifColor(qRgb(0, 0, 255)), GifColor(qRgb(255, 255, 0))};
    EXPECT_EQ(image.Image().pixel(3, 4), expected[last]);
}

TEST_F(KQImageTest, PauseHoldsTheFrameAndStopEndsAPausedPlayer)
{
    TVirtualClock clock;
    TScopedClock scoped(clock);
    const QString path = Write("anim.gif", FourFrameGif());
    auto image = std::make_unique<TKQImage>();
    image->SetPicture(path);
    image->SetPlay(true);
    ASSERT_TRUE(WaitUntil([&] { return image->Image().pixel(0, 0) == GifColor(qRgb(0, 255, 0)); }));
    image->SetPlay(false);
    const int64_t paused = clock.NowMs();
    QPointer<TPlayThread> player = image->PlayThread();
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(player->Paused());
    EXPECT_FALSE(image->Play());
    // Once paused, the clock stands still: a wait step already under way may
    // still end (20 ms of the player's time at most), no further one.
    QThread::msleep(100);
    const int64_t now = clock.NowMs();
    EXPECT_LE(now - paused, 20);
    EXPECT_TRUE(player->isRunning());

    // Resuming keeps the same player going.
    image->SetPlay(true);
    EXPECT_EQ(image->PlayThread(), player);
    ASSERT_TRUE(WaitUntil([&] { return clock.NowMs() > now; }));
    image->SetPlay(false);

    // Destroying the control ends the paused player; no thread stays.
    image.reset();
    EXPECT_EQ(player, nullptr);
}

TEST_F(KQImageTest, DestroyWhilePlayingOnTheRealClockEndsPromptly)
{
    // Frame 0 waits a minute; destroying must not wait that long.
    const QString path = Write("anim.gif", MakeGif(QSize(8, 6), {{Solid(8, 6, qRgb(255, 0, 0)), {0, 0}, 6000},
                                                                 {Solid(8, 6, qRgb(0, 255, 0)), {0, 0}, 6000}}));
    auto image = std::make_unique<TKQImage>();
    image->SetPicture(path);
    image->SetPlay(true);
    QPointer<TPlayThread> player = image->PlayThread();
    ASSERT_NE(player, nullptr);
    QThread::msleep(30);
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    image.reset();
    EXPECT_EQ(player, nullptr);
    EXPECT_LT(QDateTime::currentMSecsSinceEpoch() - start, 30000);
}

TEST_F(KQImageTest, SingleFrameGifStartsNoPlayer)
{
    const QString path = Write("one.gif", MakeGif(QSize(4, 4), {{Solid(4, 4, qRgb(0, 0, 255)), {0, 0}, 0}}));
    TKQImage image;
    image.SetPicture(path);
    image.SetPlay(true);
    EXPECT_TRUE(image.Play());
    EXPECT_EQ(image.PlayThread(), nullptr);
    EXPECT_EQ(image.Image().pixel(1, 1), GifColor(qRgb(0, 0, 255)));
    image.SetPlay(false);
    EXPECT_FALSE(image.Play());
}

// A GIF is read once to be shown, counted, played and stepped through; one
// of more frames than a frame list takes is refused with the cap's message,
// and nothing plays.
TEST_F(KQImageTest, AGifIsReadOnceToShowAndPlayAndRefusedPastTheFrameCap)
{
    TVirtualClock clock;
    TScopedClock scoped(clock);
    struct Case {
        const char *name;
        QByteArray bytes;
        int frames;
        std::string message;
    };
    const Case cases[] = {
        {"anim.gif", FourFrameGif(), 4, ""},
        {"at-cap.gif", testsupport::tinyFramesGif(3, 2, TGif89a::MaxListedFrames), TGif89a::MaxListedFrames, ""},
        {"past-cap.gif", testsupport::tinyFramesGif(3, 2, TGif89a::MaxListedFrames + 1), 1,
         "The animation is too large to open (more than 30000 frames)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Write(QLatin1String(c.name), c.bytes);
        const int64_t started = clock.NowMs();
        testsupport::OpenCounter opens(path);
        TKQImage image;
        std::string raised;
        try {
            image.SetPicture(path);
        } catch (const std::exception &e) {
            raised = e.what();
        }
        EXPECT_EQ(raised, c.message.empty() ? c.message
                                            : QDir::toNativeSeparators(path).toStdString() + ": " + c.message);
        EXPECT_EQ(image.GetFrameCount(), c.frames);
        image.SetPlay(true);
        if (c.frames > 1) {
            ASSERT_NE(image.PlayThread(), nullptr);
            // Frame 0 shows for a second (no delay), then frame 1 is drawn.
            ASSERT_TRUE(WaitUntil([&] { return clock.NowMs() - started > 1010; }));
            image.SetImageIndex(c.frames - 1);
            EXPECT_EQ(image.ImageIndex(), c.frames - 1);
        } else {
            EXPECT_EQ(image.PlayThread(), nullptr);
            EXPECT_TRUE(image.Image().isNull());
        }
        EXPECT_EQ(opens.Opens(), 1);
    }
}

namespace {
class TThrowingImage : public TKQImage {
protected:
    void Paint(QImage &) override { throw EInvalidGraphic(Picture()); }
};
}  // namespace

TEST(KQImagePaint, FailedPaintIsReportedNotThrown)
{
    TThrowingImage image;
    image.resize(10, 10);
    int failures = 0;
    QObject::connect(&image, &TKQImage::paintFailed, [&] { ++failures; });
    image.grab();
    EXPECT_EQ(failures, 1);
}

namespace {
// A CMYK JPEG made by libjpeg (16 x 8, no chroma subsampling).
QByteArray CmykJpeg(const std::vector<uint8_t> &pixels)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr e{};
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = 16;
    c.image_height = 8;
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    for (int i = 0; i < c.num_components; ++i)
        c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<uint8_t *>(pixels.data());
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    QByteArray data(reinterpret_cast<const char *>(buffer), qsizetype(size));
    free(buffer);
    jpeg_destroy_compress(&c);
    return data;
}
}  // namespace

TEST(JpegImage, DecodesAdobeCmykAndRefusesDamage)
{
    // Stored inverted, as Adobe applications store CMYK: red, then blue.
    std::vector<uint8_t> row;
    for (int x = 0; x < 16; ++x) {
        const uint8_t red[] = {255, 0, 0, 255}, blue[] = {0, 0, 255, 255};
        const uint8_t *p = x < 8 ? red : blue;
        row.insert(row.end(), p, p + 4);
    }
    TJpegImage jpeg;
    ASSERT_TRUE(jpeg.LoadJpegData(CmykJpeg(row))) << jpeg.ErrorMessage().toStdString();
    ASSERT_EQ(jpeg.Bitmap.size(), QSize(16, 8));
    EXPECT_TRUE(Near(jpeg.Bitmap.pixel(2, 4), qRgb(255, 0, 0), 8)) << std::hex << jpeg.Bitmap.pixel(2, 4);
    EXPECT_TRUE(Near(jpeg.Bitmap.pixel(13, 4), qRgb(0, 0, 255), 8)) << std::hex << jpeg.Bitmap.pixel(13, 4);

    // A frame header of 65000 x 65000 pixels is refused before decoding.
    QByteArray huge = CmykJpeg(row);
    const qsizetype sof = huge.indexOf("\xFF\xC0");
    ASSERT_GE(sof, 0);
    huge[sof + 5] = huge[sof + 7] = char(0xFD);
    huge[sof + 6] = huge[sof + 8] = char(0xE8);
    ASSERT_FALSE(jpeg.LoadJpegData(huge));
    EXPECT_TRUE(jpeg.ErrorMessage().contains(QStringLiteral("too large"))) << jpeg.ErrorMessage().toStdString();

    // Start and end of image with nothing between: libjpeg's error comes
    // back as a failure with its message, the process goes on.
    ASSERT_FALSE(jpeg.LoadJpegData(QByteArray("\xFF\xD8\xFF\xD9", 4)));
    EXPECT_FALSE(jpeg.ErrorMessage().isEmpty());
    EXPECT_TRUE(jpeg.Bitmap.isNull());
}
