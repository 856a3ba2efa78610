// Animation frames kept in shared tiles, against plain references: random
// and damaged GIFs loaded frame by frame against each frame rendered whole
// on its own (and Qt's reader where frames cover the screen), frames edited
// and written against a plain writer that crops each whole frame, and
// reloads of what was written.
#include "editors/animation.h"
#include "tests/editors/animfiles.h"
#include "foundation/gif89a.h"
#include "foundation/lzwcodec.h"
#include "foundation/signcolor.h"

#include <QBuffer>
#include <QImageReader>
#include <gtest/gtest.h>
#include <cstring>
#include <random>

namespace {

struct TRandomGif {
    QByteArray Bytes;
    bool CoversScreen = true; // every frame opaque over the whole screen
};

void PutU16(QByteArray &b, int v)
{
    b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
}

void PutTable(QByteArray &b, int entries, std::mt19937 &rng)
{
    for (int i = 0; i < entries * 3; ++i)
        b.append(char(rng() & 0xFF));
}

// A GIF of random screen, tables, frame places (some past the screen),
// disposals, transparency and interlacing, with runs of random indexes.
TRandomGif RandomGif(std::mt19937 &rng)
{
    TRandomGif gif;
    const auto pick = [&rng](int n) { return int(rng() % uint32_t(n)); };
    const int w = 1 + pick(pick(4) == 0 ? 200 : 70), h = 1 + pick(pick(4) == 0 ? 70 : 40);
    QByteArray &b = gif.Bytes;
    b = "GIF89a";
    PutU16(b, w);
    PutU16(b, h);
    const bool global = pick(5) != 0;
    const int globalBits = pick(8);
    b.append(char((global ? 0x80 : 0) | globalBits)).append(char(pick(256))).append(char(0));
    if (global)
        PutTable(b, 2 << globalBits, rng);
    const int frames = 1 + pick(12);
    for (int f = 0; f < frames; ++f) {
        const bool full = pick(3) == 0;
        const int left = full ? 0 : pick(w), top = full ? 0 : pick(h);
        const int fw = full ? w : 1 + pick(w), fh = full ? h : 1 + pick(h);
        const bool control = pick(5) != 0, transparent = control && pick(3) == 0;
        if (control) {
            b.append("\x21\xF9\x04", 3);
            b.append(char(pick(4) << 2 | (transparent ? 1 : 0)));
            PutU16(b, pick(300));
            b.append(char(pick(8))).append(char(0));
        }
        if (!full || transparent || left + fw < w || top + fh < h)
            gif.CoversScreen = false;
        const bool local = pick(4) == 0, interlaced = pick(5) == 0;
        const int localBits = pick(8);
        b.append(char(0x2C));
        PutU16(b, left);
        PutU16(b, top);
        PutU16(b, fw);
        PutU16(b, fh);
        b.append(char((local ? 0x80 : 0) | (interlaced ? 0x40 : 0) | localBits));
        if (local)
            PutTable(b, 2 << localBits, rng);
        // Runs of a few indexes, mostly within the tables.
        TStreamWriter pixels;
        const int spread = 1 + pick(pick(4) == 0 ? 256 : 8);
        for (int i = 0; i < fw * fh;) {
            const int run = 1 + pick(40), value = pick(spread);
            for (int k = 0; k < run && i < fw * fh; ++k, ++i)
                pixels.WriteU8(uint8_t(value));
        }
        testsupport::AppendLzwImageData(b, 8, pixels.Data());
    }
    b.append(';');
    return gif;
}

// Every frame rendered whole on its own from the first, as the reader's own
// rendering gives it, in the sign's colours.
std::vector<QImage> ReferenceFrames(const QByteArray &data, int32_t type, std::vector<int> &delays)
{
    TGif89a gif;
    gif.PreloadData = true;
    gif.LoadGifData(data);
    gif.BackgroundColor = clBlack;
    std::vector<QImage> frames;
    for (int i = 0; i < gif.FrameCount; ++i) {
        QImage screen;
        gif.RenderFrame(i, screen); // a damaged frame shows what was decoded
        QImage kept;
        CopyToSignPixelFormat(screen, kept, type);
        frames.push_back(kept.convertToFormat(QImage::Format_RGB32));
        const int delay = gif.GetDelay(i) / 10;
        delays.push_back(delay == 0 ? 100 : delay);
    }
    return frames;
}

// The animated GIF written plainly: each whole frame scanned for its lit
// box, the palette and depth taken from whole frames.
QByteArray ReferenceGif(const TAnimation &anim, int32_t type)
{
    std::vector<QImage> pictures;
    QList<QImage> bitmaps;
    for (int i = 0; i < anim.Count(); ++i) {
        pictures.push_back(anim.GetFrame(i).Picture());
        bitmaps << anim.GetFrame(i).Bitmap();
    }
    QImage deepest = bitmaps.front();
    if (type <= 2)
        for (const QImage &b : bitmaps)
            if (GetPaletteBitDepth(b) > 2) {
                deepest = b;
                break;
            }
    const TSignPalette palette = type >= 3 ? PicturePalette(bitmaps, type) : TSignPalette{};
    TStreamWriter w;
    TGifHeader header;
    header.ScreenWidth = uint16_t(anim.MaxWidth());
    header.ScreenHeight = uint16_t(anim.MaxHeight());
    const int depth = WriteGifHeader(header, w, type >= 3 ? ToIndexed8(deepest, palette) : deepest, type);
    WriteGifLoopBlock(w, 0);
    for (int i = 0; i < anim.Count(); ++i) {
        const QImage &img = pictures[size_t(i)];
        int left = img.width(), right = -1, top = img.height(), bottom = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if ((img.pixel(x, y) & 0xFFFFFF) != 0) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        if (right < 0)
            left = right = top = bottom = 0;
        QImage cropped = img.copy(left, top, right - left + 1, bottom - top + 1);
        if (type >= 3)
            cropped = ToIndexed8(cropped, palette);
        w.Write("\x21\xF9\x04\x09", 4);
        w.WriteU16(uint16_t(anim.GetFrame(i).Delay));
        w.WriteU8(0);
        w.WriteU8(0);
        WriteGifImage(depth, w, cropped, QPoint(left, top), type);
    }
    w.WriteU8(0x3B);
    return w.Data();
}

// Bit for bit: QImage's == leaves out the alpha byte of Format_RGB32.
bool SameBits(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.format() != b.format())
        return false;
    const size_t row = size_t(a.width()) * size_t(a.depth() / 8);
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), row) != 0)
            return false;
    return true;
}

// Empty when the loaded frames match the reference, else what differs:
// each frame's picture on its own, and as the image window shows it
// stepping through the frames forward and at random (each picture made from
// the one shown before).
std::string CompareLoad(const QByteArray &data, int32_t type, TAnimation &anim)
{
    std::vector<int> delays;
    const std::vector<QImage> want = ReferenceFrames(data, type, delays);
    try {
        anim.LoadFromGifData(data, type);
    } catch (const EStreamError &e) {
        // Refused only when the reference has no frame either.
        return want.empty() ? std::string() : std::string("refused: ") + e.what();
    }
    if (size_t(anim.Count()) != want.size())
        return "frame count " + std::to_string(anim.Count()) + " against " + std::to_string(want.size());
    for (int i = 0; i < anim.Count(); ++i) {
        if (!SameBits(anim.GetFrame(i).Picture(), want[size_t(i)]))
            return "frame " + std::to_string(i) + " differs";
        if (anim.GetFrame(i).Delay != delays[size_t(i)])
            return "delay of frame " + std::to_string(i);
    }
    TAnimDocument doc;
    doc.Animation = anim;
    std::vector<int> steps;
    for (int i = 0; i < anim.Count(); ++i)
        steps.push_back(i);
    for (int i = 0; i < anim.Count(); ++i)
        steps.push_back(int(uint32_t(data.size() + i * 7919) % uint32_t(anim.Count())));
    for (const int i : steps) {
        doc.SelectFrame(i);
        if (!SameBits(doc.Bitmap(), want[size_t(i)]))
            return "frame " + std::to_string(i) + " differs as the window shows it";
    }
    return std::string();
}

constexpr int32_t Types[] = {sctSingleColour, sctBiColour,       sctTriColour,      sctSingleColour8, sctBiColour64,
                             sctTriColour512, sctSingleColour256, sctBiColour65536, sctTriColour65536};

} // namespace

TEST(AnimationStore, RandomGifsLoadAsEveryFrameRenderedWhole)
{
    std::mt19937 rng(4601);
    for (int round = 0; round < 300; ++round) {
        const TRandomGif gif = RandomGif(rng);
        TAnimation anim;
        for (const int32_t type : Types) {
            const std::string diff = CompareLoad(gif.Bytes, type, anim);
            ASSERT_EQ(diff, "") << "round " << round << " type " << type;
        }
        if (!gif.CoversScreen || round % 9 != 8)
            continue;
        // Frames that cover the screen opaquely are the file's own pictures:
        // Qt's reader gives them too (at full colour, the last type loaded,
        // nothing is mapped). Checked on every ninth file: Qt draws an index
        // past the colour table white where this reader draws it black, and
        // a few files use one.
        QByteArray copy = gif.Bytes;
        QBuffer buffer(&copy);
        QImageReader qt(&buffer, "gif");
        for (int i = 0; i < anim.Count(); ++i) {
            const QImage frame = qt.read().convertToFormat(QImage::Format_RGB32);
            ASSERT_FALSE(frame.isNull()) << round << " " << i;
            EXPECT_EQ(anim.GetFrame(i).Picture(), frame) << "round " << round << " frame " << i;
        }
    }
}

TEST(AnimationStore, DamagedGifsLoadAsTheReferenceOrAreRefused)
{
    std::mt19937 rng(4602);
    for (int round = 0; round < 400; ++round) {
        QByteArray bytes = RandomGif(rng).Bytes;
        const int flips = 1 + int(rng() % 6);
        for (int k = 0; k < flips; ++k)
            bytes[qsizetype(rng() % uint32_t(bytes.size()))] = char(rng() & 0xFF);
        if (rng() % 4 == 0)
            bytes.truncate(qsizetype(rng() % uint32_t(bytes.size())));
        TAnimation anim;
        anim.Add(TAnimFrame::Black(QSize(3, 2), 7));
        const std::string diff = CompareLoad(bytes, Types[round % 9], anim);
        ASSERT_EQ(diff, "") << "round " << round;
        ASSERT_GE(anim.Count(), 1) << round; // a refusal keeps the frames
    }
}

TEST(AnimationStore, EditedFramesWriteAsThePlainWriterAndReadBack)
{
    std::mt19937 rng(4603);
    for (int round = 0; round < 200; ++round) {
        const int32_t type = Types[round % 9];
        TAnimation anim;
        if (!CompareLoad(RandomGif(rng).Bytes, type, anim).empty() || anim.Count() == 0)
            anim.Add(TAnimFrame::Black(QSize(5, 3), 10, type));
        // Edits: a few pixels or a whole new bitmap (another size, too) on
        // some frames; the frames around them stay as they were.
        std::vector<QImage> before;
        for (int i = 0; i < anim.Count(); ++i)
            before.push_back(anim.GetFrame(i).Picture());
        const int edited = int(rng() % uint32_t(anim.Count()));
        QImage picture = anim.GetFrame(edited).Picture();
        if (rng() % 4 == 0)
            picture = picture.copy(0, 0, 1 + int(rng() % 90), 1 + int(rng() % 40));
        for (int k = int(rng() % 30); k > 0; --k)
            picture.setPixel(int(rng() % uint32_t(picture.width())), int(rng() % uint32_t(picture.height())),
                             qRgb(int(rng() & 255), int(rng() & 255), int(rng() & 255)));
        anim.GetFrame(edited).SetBitmap(picture, type);
        QImage kept;
        CopyToSignPixelFormat(picture, kept, type);
        ASSERT_EQ(anim.GetFrame(edited).Picture(), kept.convertToFormat(QImage::Format_RGB32)) << round;
        for (int i = 0; i < anim.Count(); ++i)
            if (i != edited)
                ASSERT_EQ(anim.GetFrame(i).Picture(), before[size_t(i)]) << round << " " << i;

        TStreamWriter out;
        anim.WriteGif(out, type);
        ASSERT_EQ(out.Data().toHex().toStdString(), ReferenceGif(anim, type).toHex().toStdString())
            << "round " << round << " type " << type;
        TAnimation back;
        back.LoadFromGifData(out.Data(), type);
        ASSERT_EQ(back.Count(), anim.Count()) << round;
        // The types of more than 256 colours a GIF's palette cannot hold whole.
        for (int i = 0; type <= sctTriColour512 && i < anim.Count(); ++i) {
            // Read back on the largest screen: a smaller frame is padded black.
            const QImage want = anim.GetFrame(i).Picture();
            const QImage got = back.GetFrame(i).Picture().copy(QRect(QPoint(0, 0), want.size()));
            EXPECT_EQ(got, want) << "round " << round << " frame " << i;
        }
    }
}

TEST(AnimationStore, ColourTypeChangesEveryFrameAsEachAloneWould)
{
    std::mt19937 rng(4604);
    for (int round = 0; round < 60; ++round) {
        const int32_t from = Types[round % 9], to = Types[(round * 4 + 1) % 9];
        TAnimation anim;
        if (!CompareLoad(RandomGif(rng).Bytes, from, anim).empty() || anim.Count() == 0)
            continue;
        std::vector<QImage> want;
        for (int i = 0; i < anim.Count(); ++i) {
            QImage kept;
            CopyToSignPixelFormat(anim.GetFrame(i).Picture(), kept, to);
            want.push_back(kept);
        }
        const qint64 held = anim.BytesHeld();
        anim.ChangeColorType(to);
        for (int i = 0; i < anim.Count(); ++i) {
            ASSERT_EQ(anim.GetFrame(i).Bitmap().format(), want[size_t(i)].format()) << round;
            ASSERT_EQ(anim.GetFrame(i).Picture(), want[size_t(i)].convertToFormat(QImage::Format_RGB32))
                << round << " " << i;
        }
        // Tiles that frames shared stay shared: at most three bytes a pixel
        // where there was one.
        EXPECT_LE(anim.BytesHeld(), held * 3 + 4096) << round;
    }
}
