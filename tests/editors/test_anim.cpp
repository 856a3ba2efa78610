// Animation frames: GIF loading (delays, composition), cropping, the animated
// GIF's exact bytes and its round trips through our reader and Qt's, and the
// animation panel's commands against a fake panel.
#include "editors/animation.h"
#include "editors/imageundo.h"
#include "foundation/gif89a.h"
#include "foundation/signcolor.h"
#include "tests/editors/animfiles.h"
#include "tests/support/testsupport.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QDir>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace {

QImage Black(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::black);
    return img;
}

QImage WithPixel(int w, int h, int x, int y, TColor c = clRed)
{
    QImage img = Black(w, h);
    img.setPixel(x, y, ColorToRgb(c));
    return img;
}

// A GIF89a with a four-colour global table (black, red, lime, yellow) whose
// frames are filled with one index each. Every pixel is coded as a clear code
// and a root code, so the code width stays 3 bits and no dictionary is built:
// any decoder must accept it, and nothing of ours makes it.
class THandGif {
public:
    THandGif(int w, int h)
    {
        FData = QByteArray("GIF89a");
        U16(w);
        U16(h);
        FData.append(char(0xA1)).append(char(0)).append(char(0));
        FData.append(QByteArray::fromHex("000000" "ff0000" "00ff00" "ffff00"));
    }
    THandGif &Frame(int left, int top, int w, int h, int index, int delay, int disposal = 1)
    {
        FData.append(QByteArray::fromHex("21f904"));
        FData.append(char(disposal << 2));
        U16(delay);
        FData.append(char(0)).append(char(0));
        FData.append(char(0x2C));
        U16(left);
        U16(top);
        U16(w);
        U16(h);
        FData.append(char(0)).append(char(2)); // no local table; minimum code size 2
        QByteArray codes;
        uint32_t acc = 0;
        int bits = 0;
        auto put = [&](int code) {
            acc |= uint32_t(code) << bits;
            bits += 3;
            while (bits >= 8) {
                codes.append(char(acc & 0xFF));
                acc >>= 8;
                bits -= 8;
            }
        };
        for (int i = 0; i < w * h; ++i) {
            put(4);
            put(index);
        }
        put(5);
        if (bits > 0)
            codes.append(char(acc & 0xFF));
        for (qsizetype pos = 0; pos < codes.size(); pos += 255) {
            const qsizetype n = std::min<qsizetype>(255, codes.size() - pos);
            FData.append(char(n)).append(codes.mid(pos, n));
        }
        FData.append(char(0));
        return *this;
    }
    QByteArray Done() const { return FData + ";"; }

private:
    void U16(int v) { FData.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); }
    QByteArray FData;
};

struct ColorTypeScope {
    explicit ColorTypeScope(int32_t type) : Saved(SignColorType) { SignColorType = type; }
    ~ColorTypeScope() { SignColorType = Saved; }
    int32_t Saved;
};

} // namespace

// A small file of 8,000 one-pixel frames on a 512 x 256 screen: each frame
// is a whole screen to the user, and the file still opens, takes an edit,
// saves and reads back in little memory, at one byte a pixel and at three.
TEST(AnimationGif, TinyFramesOnALargeScreenOpenAndSaveInLittleMemory)
{
    for (const int32_t type : {sctSingleColour, sctTriColour65536}) {
        ColorTypeScope scope(type);
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("tiny.gif")), saved = dir.filePath(QStringLiteral("saved.gif"));
        ASSERT_TRUE(testsupport::writeFile(name, testsupport::onePixelFramesGif(512, 256, 8000)));
        TAnimDocument doc, back;
        const auto start = testsupport::processorTime();
        const std::string raised = testsupport::withinAddressSpace(qint64(300) << 20, [&] {
            doc.LoadFromFile(name);
            doc.SelectFrame(4000);
            doc.EditBitmap(QRect(511, 255, 1, 1)).setPixel(511, 255, ColorToRgb(SnapToSignColor(clRed)));
            doc.SaveToFile(saved);
            back.LoadFromFile(saved);
        });
        const auto spent = testsupport::processorTime() - start;
        ASSERT_EQ(raised, "") << type;
        // Far above what it takes (a quarter of a second): only a step that
        // grows with frames times pixels comes near.
        EXPECT_LT(spent.count(), 20000) << type;
        ASSERT_EQ(back.Animation.Count(), 8000) << type;
        for (const int i : {0, 3999, 4000, 4001, 7999}) {
            const QImage want = doc.Animation.GetFrame(i).Picture();
            ASSERT_EQ(want.pixel(int(i * 37 % 512), int(i * 11 % 256)) == ColorToRgb(clBlack), false) << type << " " << i;
            EXPECT_EQ(back.Animation.GetFrame(i).Picture(), want) << type << " " << i;
            EXPECT_EQ(back.Animation.GetFrame(i).Delay, 4) << type << " " << i;
        }
        EXPECT_EQ(back.Animation.GetFrame(4000).Picture().pixel(511, 255), ColorToRgb(SnapToSignColor(clRed)));
        EXPECT_EQ(back.Animation.GetFrame(4001).Picture().pixel(511, 255), ColorToRgb(clBlack));
    }
}

// 30,000 frames of 96 x 96 at full colour, each new in every pixel: opened
// and saved in little memory, or refused with the "too large" message, and
// either way without a step that grows with frames times pixels.
TEST(AnimationGif, ManyFullColourFramesOpenInLittleMemoryOrAreRefused)
{
    ColorTypeScope scope(sctTriColour65536);
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("full.gif"));
    ASSERT_TRUE(testsupport::writeFile(name, testsupport::fullColourFramesGif(96, 96, 30000)));
    TAnimDocument doc;
    const auto start = testsupport::processorTime();
    const std::string raised = testsupport::withinAddressSpace(qint64(400) << 20, [&] {
        doc.LoadFromFile(name);
        doc.SaveToFile(dir.filePath(QStringLiteral("saved.gif")));
    });
    const auto spent = testsupport::processorTime() - start;
    EXPECT_LT(spent.count(), 20000);
    if (raised.empty()) {
        EXPECT_EQ(doc.Animation.Count(), 30000);
    } else {
        EXPECT_EQ(raised, QDir::toNativeSeparators(name).toStdString() + ": The animation is too large to open (30000 frames of 96 x 96).");
        EXPECT_EQ(doc.Animation.Count(), 1); // the document as it was
        EXPECT_FALSE(doc.IsAnimation);
    }
}

// A terminal recording: each frame rewrites a few text rows here and there,
// so most tiles of the screen hold in a frame what they held in the frame
// before, also under the rectangle the frame covers, and every tile of a
// frame written whole. The frames share those tiles: opening the recording
// and stepping through every frame holds each frame's table of tiles and
// little more than what changed (3 MB and 0.8 MB), where the tiles under
// each frame's area held anew would take 13 MB (400 changed rectangles) and
// 16 MB (100 whole frames).
TEST(AnimationGif, AScreenRecordingHoldsTheTilesThatRepeatOnce)
{
    ColorTypeScope scope(sctBiColour);
    for (const auto &[whole, frames] : {std::pair(false, 400), std::pair(true, 100)}) {
        SCOPED_TRACE(whole ? "whole frames" : "changed rectangles");
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("terminal.gif"));
        const QByteArray gif = testsupport::terminalRecordingGif(frames, whole);
        ASSERT_TRUE(testsupport::writeFile(name, gif));
        TAnimDocument doc;
        const std::string raised = testsupport::withinAddressSpace(qint64(12) << 20, [&] {
            doc.LoadFromFile(name);
            for (int i = 0; i < doc.Animation.Count(); ++i)
                doc.SelectFrame(i);
        });
        ASSERT_EQ(raised, "");
        ASSERT_EQ(doc.Animation.Count(), frames);
        // Every frame's table of tiles, and tiles worth some ten screens.
        EXPECT_LT(doc.Animation.BytesHeld(), frames * TTiledImage::TableBytes(QSize(640, 421)) + (qint64(3) << 20));
        // The frames are the recording's, as Qt reads them.
        QByteArray copy = gif;
        QBuffer buffer(&copy);
        QImageReader qt(&buffer, "gif");
        for (int i = 0; i < frames; ++i) {
            const QImage read = qt.read();
            ASSERT_FALSE(read.isNull()) << i;
            if (i % 25 != 24)
                continue;
            QImage want;
            CopyToSignPixelFormat(read, want, sctBiColour);
            EXPECT_EQ(doc.Animation.GetFrame(i).Picture(), want.convertToFormat(QImage::Format_RGB32)) << i;
        }
    }
}

TEST(AnimationGif, ManyFramesAreRefusedByWhatEachFrameCosts)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("million.gif"));
    {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(testsupport::tinyFramesGif(1, 1, 1000000));
    }
    // A 15 MB file of a million one-pixel frames: refused while its frames
    // are counted, long before a million frames are built, as the image
    // window opens it.
    TAnimDocument doc;
    std::string raised = testsupport::withinAddressSpace(qint64(200) << 20, [&] { doc.LoadFromFile(name); });
    EXPECT_EQ(raised.rfind(QDir::toNativeSeparators(name).toStdString() + ": The animation is too large to open", 0), 0u) << raised;
    EXPECT_EQ(doc.Animation.Count(), 1);
    EXPECT_FALSE(doc.IsAnimation);

    // Frames that hold nothing new (the same pixel lit again) on a screen
    // large enough that what every frame costs however little it holds
    // does not fit: refused before a frame is decoded.
    const QSize screen(2000, 1500);
    const qint64 base = TAnimation::FrameBaseBytes(screen);
    const int frames = int((TAnimation::MaxTotalBytes - qint64(screen.width()) * screen.height() * 4) / base) + 1;
    ASSERT_LE(frames, TAnimation::MaxFrames);
    TAnimation anim;
    raised = testsupport::withinAddressSpace(qint64(200) << 20, [&] {
        anim.LoadFromGifData(testsupport::tinyFramesGif(screen.width(), screen.height(), frames), sctBiColour);
    });
    EXPECT_EQ(raised, QStringLiteral("The animation is too large to open (%1 frames of 2000 x 1500).").arg(frames).toStdString());
    EXPECT_EQ(anim.Count(), 0);

    // An ordinary long animation of small frames still opens.
    anim.LoadFromGifData(testsupport::tinyFramesGif(8, 8, 5000), sctBiColour);
    ASSERT_EQ(anim.Count(), 5000);
    EXPECT_EQ(anim.GetFrame(4999).Picture().pixel(0, 0), ColorToRgb(clRed));
}

TEST(AnimationGif, LoadsEveryFrameComposedWithItsDelay)
{
    // Frame 1 covers only the right half; disposal 1 keeps frame 0 under it.
    const QByteArray gif = THandGif(4, 2).Frame(0, 0, 4, 2, 1, 0).Frame(2, 0, 2, 2, 2, 5).Done();
    TAnimation anim;
    anim.LoadFromGifData(gif, sctTriColour);
    ASSERT_EQ(anim.Count(), 2);
    EXPECT_EQ(anim.GetFrame(0).Delay, 100); // 0 in the file
    EXPECT_EQ(anim.GetFrame(1).Delay, 5);
    const QImage second = anim.GetFrame(1).Picture();
    ASSERT_EQ(second.size(), QSize(4, 2));
    EXPECT_EQ(second.pixel(0, 0), ColorToRgb(clRed));
    EXPECT_EQ(second.pixel(3, 1), ColorToRgb(clLime));

    // Disposal 2 clears the frame's area before the next one.
    const QByteArray cleared = THandGif(4, 1).Frame(0, 0, 4, 1, 1, 3, 2).Frame(3, 0, 1, 1, 2, 3).Done();
    anim.LoadFromGifData(cleared, sctTriColour);
    ASSERT_EQ(anim.Count(), 2);
    EXPECT_EQ(anim.GetFrame(1).Picture().pixel(0, 0), ColorToRgb(clBlack));
    EXPECT_EQ(anim.GetFrame(1).Picture().pixel(3, 0), ColorToRgb(clLime));
}

TEST(AnimationGif, LoadedFramesAreIndependentAndOutliveTheList)
{
    const QByteArray gif = THandGif(3, 2).Frame(0, 0, 3, 2, 1, 4).Frame(0, 0, 3, 2, 2, 4).Frame(0, 0, 1, 1, 3, 4).Done();
    TAnimation anim;
    anim.LoadFromGifData(gif, sctTriColour);
    ASSERT_EQ(anim.Count(), 3);
    QImage edited = anim.GetFrame(0).Picture();
    edited.setPixel(2, 1, ColorToRgb(clYellow));
    anim.GetFrame(0).SetBitmap(edited, sctTriColour);
    EXPECT_EQ(anim.GetFrame(1).Picture().pixel(2, 1), ColorToRgb(clLime));
    QImage kept = anim.GetFrame(2).Bitmap();
    anim.Delete(0);
    anim.Clear();
    EXPECT_EQ(kept.pixel(0, 0), ColorToRgb(clYellow));
    EXPECT_EQ(kept.pixel(2, 1), ColorToRgb(clLime));
    kept.setPixel(0, 0, 1); // the palette's red
    EXPECT_EQ(kept.pixel(0, 0), ColorToRgb(clRed));
}

TEST(AnimationGif, FramesAreHeldInTheSignPixelFormat)
{
    // A long screen recording: 783 frames of 640 x 421, one byte a pixel.
    THandGif hand(640, 421);
    for (int i = 0; i < 783; ++i)
        hand.Frame(i % 640, i % 421, 1, 1, 1 + i % 3, 4);
    const QByteArray gif = hand.Done();
    TAnimation anim;
    anim.LoadFromGifData(gif, sctBiColour);
    ASSERT_EQ(anim.Count(), 783);
    EXPECT_EQ(anim.GetFrame(782).Bitmap().format(), QImage::Format_Indexed8);
    // Each frame holds what changed in it, not a whole screen.
    EXPECT_LT(anim.BytesHeld(), 783 * (TAnimation::FrameBaseBytes(QSize(640, 421)) + 1024));
    // Frame 782 shows every lit pixel so far, in the type's colours.
    const QImage last = anim.GetFrame(782).Picture();
    EXPECT_EQ(last.pixel(0, 0), ColorToRgb(clRed));
    EXPECT_EQ(last.pixel(1, 1), ColorToRgb(clLime));
    EXPECT_EQ(last.pixel(2, 2), ColorToRgb(clYellow));
    // What would not fit is still refused before anything is decoded.
    const QByteArray huge = THandGif(60000, 60000).Frame(0, 0, 1, 1, 1, 4).Done();
    try {
        anim.LoadFromGifData(huge, sctBiColour);
        ADD_FAILURE() << "a 60000 x 60000 animation opened";
    } catch (const EStreamError &e) {
        EXPECT_STREQ(e.what(), "The animation is too large to open (1 frames of 60000 x 60000).");
    }
}

TEST(AnimationGif, ColourTypeChangeKeepsFramesInTheNewFormat)
{
    TAnimation anim;
    QImage purple(3, 2, QImage::Format_RGB32);
    purple.fill(qRgb(200, 40, 220));
    anim.Add(TAnimFrame(purple, 10, sctTriColour65536));
    EXPECT_EQ(anim.GetFrame(0).Bitmap().format(), QImage::Format_RGB888);
    EXPECT_EQ(anim.GetFrame(0).Picture().pixel(1, 1), qRgb(200, 40, 220));
    anim.ChangeColorType(sctBiColour);
    EXPECT_EQ(anim.GetFrame(0).Bitmap().format(), QImage::Format_Indexed8);
    EXPECT_EQ(anim.GetFrame(0).Picture().pixel(1, 1), ColorToRgb(clRed));
}

TEST(AnimationGif, BadFilesRaiseAndKeepTheFrames)
{
    TAnimation anim;
    anim.Add(TAnimFrame(Black(3, 3), 7));
    EXPECT_THROW(anim.LoadFromGifData("GIF89a\x01"), EStreamError);
    EXPECT_THROW(anim.LoadFromGifData(QByteArray()), EStreamError);
    EXPECT_THROW(anim.LoadFromGif("/nonexistent/x.gif"), EStreamError);
    ASSERT_EQ(anim.Count(), 1);
    EXPECT_EQ(anim.GetFrame(0).Delay, 7);
}

TEST(AnimationGif, CropFrameToLitPixels)
{
    struct Case {
        QImage frame;
        QPoint origin;
        QSize size;
    } cases[] = {
        {Black(10, 6), {0, 0}, {1, 1}},
        {WithPixel(10, 6, 7, 3), {7, 3}, {1, 1}},
        {WithPixel(10, 6, 9, 5), {9, 5}, {1, 1}},
    };
    QImage spread = WithPixel(10, 6, 2, 4);
    spread.setPixel(8, 1, ColorToRgb(clLime));
    TAnimation anim;
    for (const Case &c : cases)
        anim.Add(TAnimFrame(c.frame, 10, sctTriColour));
    anim.Add(TAnimFrame(spread, 10, sctTriColour));
    for (int i = 0; i < 3; ++i) {
        QPoint origin(-1, -1);
        QImage cropped;
        anim.CropFrame(i, origin, cropped);
        EXPECT_EQ(origin, cases[i].origin) << i;
        EXPECT_EQ(cropped.size(), cases[i].size) << i;
    }
    QPoint origin;
    QImage cropped;
    anim.CropFrame(3, origin, cropped);
    EXPECT_EQ(origin, QPoint(2, 1));
    ASSERT_EQ(cropped.size(), QSize(7, 4));
    EXPECT_EQ(cropped.pixel(0, 3), ColorToRgb(clRed));
    EXPECT_EQ(cropped.pixel(6, 0), ColorToRgb(clLime));
}

TEST(AnimationGif, ExactBytesOfTwoFrames)
{
    TAnimation anim;
    anim.Add(TAnimFrame(Black(2, 1), 25));            // all black: 1 x 1 at (0, 0)
    anim.Add(TAnimFrame(WithPixel(2, 1, 1, 0), 300)); // one red pixel at (1, 0)
    TStreamWriter out;
    anim.WriteGif(out, sctSingleColour);
    // Depth 2: four two-bit pixels fill the one pixel byte, so each image
    // codes its pixel and three black fill pixels. LZW with minimum code size
    // 2 (clear 4, end 5), least significant bit first, the width growing to
    // 4 bits once code 7 is taken:
    //   0 0 0 0: clear, 0, 6 (0 0), 0, end = 4 | 0 << 3 | 6 << 6 | 0 << 9 | 5 << 12 = 0x5184
    //   1 0 0 0: clear, 1, 0, 7 (0 0), end = 4 | 1 << 3 | 0 << 6 | 7 << 9 | 5 << 12 = 0x5E0C
    const QByteArray expected = QByteArray("GIF89a") + QByteArray::fromHex(
        "0200" "0100" "a1" "00" "00"
        "000000" "ff0000" "00ff00" "ffff00"
        "21ff0b") + QByteArray("NETSCAPE2.0") + QByteArray::fromHex(
        "0301" "0000" "00"
        "21f904" "09" "1900" "00" "00"
        "2c" "0000" "0000" "0100" "0100" "00" "02" "02" "8451" "00"
        "21f904" "09" "2c01" "00" "00"
        "2c" "0100" "0000" "0100" "0100" "00" "02" "02" "0c5e" "00"
        "3b");
    EXPECT_EQ(out.Data().toHex().toStdString(), expected.toHex().toStdString());
}

TEST(AnimationGif, ScreenIsTheLargestWidthAndHeight)
{
    TAnimation anim;
    anim.Add(TAnimFrame(WithPixel(12, 3, 0, 0), 10));
    anim.Add(TAnimFrame(WithPixel(5, 9, 0, 0), 10));
    EXPECT_EQ(anim.MaxWidth(), 12);
    EXPECT_EQ(anim.MaxHeight(), 9);
    TStreamWriter out;
    anim.WriteGif(out, sctTriColour);
    TBoundedReader r(out.Data());
    r.Skip(6);
    EXPECT_EQ(r.ReadU16(), 12);
    EXPECT_EQ(r.ReadU16(), 9);
}

class AnimationRoundTrip : public ::testing::TestWithParam<int32_t> {};

TEST_P(AnimationRoundTrip, ThroughOurReaderAndQts)
{
    const int32_t type = GetParam();
    const TColor colors[] = {clRed, clLime, clYellow};
    TAnimation anim;
    for (int i = 0; i < 3; ++i) {
        QImage img = Black(9, 5);
        for (int x = i; x < 9; x += 3)
            img.setPixel(x, (x + i) % 5, ColorToRgb(SnapToSignColor(colors[i], type)));
        MapToSignColors(img, type);
        anim.Add(TAnimFrame(img, 5 + i * 20, type));
    }
    // A colour that only the last frame has survives: blue needs the larger
    // colour table of the on/off types.
    if (type == sctTriColour) {
        QImage last = anim.GetFrame(2).Picture();
        last.setPixel(0, 4, ColorToRgb(clBlue));
        anim.GetFrame(2).SetBitmap(last, type);
    }

    QTemporaryDir dir;
    const QString name = dir.filePath("anim.gif");
    anim.SaveToGif(name, type);

    TAnimation back;
    back.LoadFromGif(name, type);
    ASSERT_EQ(back.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back.GetFrame(i).Delay, anim.GetFrame(i).Delay);
        const QImage got = back.GetFrame(i).Picture(), want = anim.GetFrame(i).Picture();
        ASSERT_EQ(got.size(), want.size());
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 9; ++x)
                EXPECT_EQ(got.pixel(x, y), want.pixel(x, y)) << i << " " << x << "," << y;
    }

    QImageReader qt(name);
    ASSERT_TRUE(qt.canRead());
    for (int i = 0; i < 3; ++i) {
        const QImage frame = qt.read();
        ASSERT_FALSE(frame.isNull()) << i;
        EXPECT_EQ(qt.nextImageDelay(), anim.GetFrame(i).Delay * 10);
        const QImage want = anim.GetFrame(i).Picture();
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 9; ++x) {
                const QRgb got = frame.pixel(x, y);
                const QRgb opaque = qAlpha(got) == 0 ? qRgb(0, 0, 0) : (got | 0xFF000000);
                EXPECT_EQ(opaque, want.pixel(x, y) | 0xFF000000) << i << " " << x << "," << y;
            }
    }
    EXPECT_EQ(qt.loopCount(), -1); // for ever
}

INSTANTIATE_TEST_SUITE_P(Types, AnimationRoundTrip, ::testing::Values(sctTriColour, sctSingleColour256));

TEST(AnimationGif, SaveFailureKeepsTheOldFile)
{
    QTemporaryDir dir;
    TAnimation anim;
    anim.Add(TAnimFrame(Black(2, 2), 10));
    EXPECT_THROW(anim.SaveToGif(dir.filePath("missing/anim.gif")), Exception);
    TAnimation empty;
    EXPECT_THROW(empty.SaveToGif(dir.filePath("empty.gif")), Exception);
    EXPECT_FALSE(QFile::exists(dir.filePath("empty.gif")));
}

// ---- The panel's commands -------------------------------------------------------

namespace {

struct FakePanel {
    TAnimDocument doc;
    std::unique_ptr<TImageUndo> journal;
    TAnimPanelState shown;
    int panelUpdates = 0;
    int changed = 0;
    int previews = 0;
    QStringList errors;
    QList<bool> strokes;

    explicit FakePanel(int frames)
    {
        doc.IsAnimation = true;
        doc.Hooks.ShowAnimPanel = [this](const TAnimPanelState &s) {
            shown = s;
            ++panelUpdates;
        };
        doc.Hooks.DocChanged = [this] { ++changed; };
        doc.Hooks.ShowError = [this](const QString &caption, const QString &text) { errors << caption + ": " + text; };
        doc.Hooks.ShowPreview = [this] { ++previews; };
        doc.Hooks.EndStroke = [this](bool commit) { strokes << commit; };
        doc.Animation.Clear();
        for (int i = 0; i < frames; ++i)
            doc.Animation.Add(TAnimFrame(WithPixel(4, 2, i % 4, 0), 10 + i));
        journal = std::make_unique<TImageUndo>(doc);
        doc.SelectFrame(0);
        journal->PushUndo(TImageUndo::ukSelect);
    }
    void Run(int command, int selected = 0, int delay = 0)
    {
        PerformAnimCommand(doc, *journal, TAnimCommand{command, selected, delay});
    }
    int Delay(int i) const { return doc.Animation.GetFrame(i).Delay; }
};

} // namespace

TEST(AnimationPanel, ShowsFramesAndEnablesButtons)
{
    FakePanel p(3);
    p.Run(0, 1);
    EXPECT_TRUE(p.shown.Visible);
    EXPECT_EQ(p.shown.Items, QStringList({"Frame 1", "Frame 2", "Frame 3"}));
    EXPECT_EQ(p.shown.Selected, 1);
    EXPECT_EQ(p.shown.Delay, 11);
    EXPECT_TRUE(p.shown.DeleteEnabled);
    EXPECT_TRUE(p.shown.UpEnabled);
    EXPECT_TRUE(p.shown.DownEnabled);
    p.Run(0, 2);
    EXPECT_FALSE(p.shown.DownEnabled);
    p.Run(0, 0);
    EXPECT_FALSE(p.shown.UpEnabled);

    FakePanel single(1);
    single.doc.UpdateAnimPanel();
    EXPECT_FALSE(single.shown.DeleteEnabled);
    EXPECT_FALSE(single.shown.UpEnabled);
    EXPECT_FALSE(single.shown.DownEnabled);
}

TEST(AnimationPanel, SelectingKeepsModifiedAndCommitsTheStroke)
{
    FakePanel p(3);
    EXPECT_FALSE(p.doc.Modified);
    p.Run(0, 2);
    EXPECT_FALSE(p.doc.Modified);
    EXPECT_EQ(p.doc.CurrentFrame, 2);
    EXPECT_EQ(p.doc.Bitmap(), p.doc.Animation.GetFrame(2).Picture());
    EXPECT_EQ(p.strokes, QList<bool>({true}));
    p.Run(1, 0, 33);
    p.Run(0, 1);
    EXPECT_TRUE(p.doc.Modified);
}

TEST(AnimationPanel, DelayEdits)
{
    FakePanel p(2);
    p.Run(1, 0, 25);
    EXPECT_EQ(p.Delay(0), 25);
    EXPECT_EQ(p.doc.OldDelay, 10);
    EXPECT_TRUE(p.doc.Modified);
    EXPECT_FALSE(p.doc.Sent);
    // A GIF keeps 16 bits of delay.
    for (const int bad : {-1, 65536}) {
        p.Run(1, 0, bad);
        EXPECT_EQ(p.Delay(0), 25) << bad;
    }
    EXPECT_EQ(p.errors.size(), 2);
    EXPECT_EQ(p.errors.value(0), "Error: Invalid integer value.");
    p.Run(1, 0, 65535);
    EXPECT_EQ(p.Delay(0), 65535);
}

TEST(AnimationPanel, NewDeleteUpDownIndices)
{
    struct Case {
        const char *name;
        int frames;
        int current;
        int command;
        int count;
        int selected;
        QList<int> delays; // frames by their original delay; 0 the new frame
    } cases[] = {
        {"new on frame 2 of 3", 3, 1, 4, 4, 2, {10, 11, 0, 12}},
        {"new on the last", 3, 2, 4, 4, 3, {10, 11, 12, 0}},
        {"delete the last of 3", 3, 2, 5, 2, 1, {10, 11}},
        {"delete the first of 3", 3, 0, 5, 2, 0, {11, 12}},
        {"delete the only frame", 1, 0, 5, 1, 0, {10}},
        {"up from 2", 3, 1, 6, 3, 0, {11, 10, 12}},
        {"up from the first", 3, 0, 6, 3, 0, {10, 11, 12}},
        {"down from 2", 3, 1, 7, 3, 2, {10, 12, 11}},
        {"down from the last", 3, 2, 7, 3, 2, {10, 11, 12}},
        {"commands 2 and 3 do nothing", 3, 1, 2, 3, 1, {10, 11, 12}},
    };
    for (const Case &c : cases) {
        FakePanel p(c.frames);
        p.Run(0, c.current);
        const bool changes = c.count != c.frames || c.delays != QList<int>({10, 11, 12}).mid(0, c.frames);
        p.Run(c.command);
        EXPECT_EQ(p.doc.Animation.Count(), c.count) << c.name;
        EXPECT_EQ(p.doc.CurrentFrame, c.selected) << c.name;
        EXPECT_EQ(p.shown.Selected, c.selected) << c.name;
        QList<int> delays;
        for (int i = 0; i < p.doc.Animation.Count(); ++i)
            delays << (p.Delay(i) == 10 && c.command == 4 && i == c.selected ? 0 : p.Delay(i));
        EXPECT_EQ(delays, c.delays) << c.name;
        EXPECT_EQ(p.doc.Modified, changes) << c.name;
    }
}

TEST(AnimationPanel, NewFrameIsBlackOfTheCurrentSize)
{
    FakePanel p(2);
    p.doc.Animation.GetFrame(1).SetBitmap(WithPixel(6, 3, 5, 2));
    p.Run(0, 1);
    p.Run(4);
    EXPECT_EQ(p.doc.Bitmap(), Black(6, 3));
    EXPECT_EQ(p.strokes, QList<bool>({true, true}));
    p.Run(5);
    EXPECT_EQ(p.strokes.last(), false); // a deletion drops the stroke
}

TEST(AnimationPanel, PreviewCommand)
{
    FakePanel p(2);
    p.Run(8);
    EXPECT_EQ(p.previews, 1);
    EXPECT_FALSE(p.doc.Modified);
}

// ---- The document without a window ------------------------------------------------

TEST(AnimationDocument, ReadsEditsAndWritesPictureFiles)
{
    QTemporaryDir dir;
    const int32_t saved = SignColorType;
    SignColorType = sctTriColour;
    {
        QFile f(dir.filePath("anim.gif"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(THandGif(4, 2).Frame(0, 0, 4, 2, 1, 7).Frame(2, 0, 2, 2, 2, 9).Done());
    }
    ASSERT_TRUE(WithPixel(5, 3, 4, 2, clLime).save(dir.filePath("still.png")));

    TAnimDocument doc;
    QList<bool> strokes;
    doc.Hooks.EndStroke = [&](bool commit) { strokes << commit; };
    doc.Modified = true;
    doc.LoadFromFile(dir.filePath("anim.gif"));
    EXPECT_TRUE(doc.IsAnimation);
    EXPECT_FALSE(doc.Modified);
    EXPECT_EQ(strokes, QList<bool>({false})); // a stroke in progress is dropped
    ASSERT_EQ(doc.Animation.Count(), 2);
    EXPECT_EQ(doc.Bitmap().pixel(3, 1), ColorToRgb(clRed));

    // Draw on frame 2 and write the animation; it reads back as drawn.
    doc.SelectFrame(1);
    doc.EditBitmap(QRect(0, 1, 1, 1)).setPixel(0, 1, ColorToRgb(clYellow));
    doc.SaveToFile(dir.filePath("out.gif"));
    EXPECT_THROW(doc.SaveToFile(dir.filePath("out.png")), Exception);
    TAnimDocument back;
    back.LoadFromFile(dir.filePath("out.gif"));
    ASSERT_EQ(back.Animation.Count(), 2);
    EXPECT_EQ(back.Animation.GetFrame(1).Delay, 9);
    EXPECT_EQ(back.Animation.GetFrame(1).Picture(), doc.Bitmap());

    // A still picture is one frame, and may go out in another format.
    doc.LoadFromFile(dir.filePath("still.png"));
    EXPECT_FALSE(doc.IsAnimation);
    ASSERT_EQ(doc.Animation.Count(), 1);
    EXPECT_EQ(doc.Bitmap().pixel(4, 2), ColorToRgb(clLime));
    doc.EditBitmap(QRect(0, 0, 1, 1)).setPixel(0, 0, ColorToRgb(clRed));
    doc.SaveToFile(dir.filePath("still.bmp"));
    back.LoadFromFile(dir.filePath("still.bmp"));
    EXPECT_EQ(back.Bitmap(), doc.Bitmap());

    // A file that cannot be read leaves the document as it was.
    const QImage before = doc.Bitmap();
    EXPECT_THROW(doc.LoadFromFile(dir.filePath("missing.gif")), Exception);
    EXPECT_THROW(doc.LoadFromFile(dir.filePath("anim.txt")), Exception);
    EXPECT_EQ(doc.Bitmap(), before);
    EXPECT_EQ(strokes.size(), 2);
    SignColorType = saved;
}
