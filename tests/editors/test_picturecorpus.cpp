// Replays the picture fuzz target's corpus (corpus/picture): an input that
// once showed a fault stays checked on every build.
#include "tests/editors/picturecheck.h"
#include "foundation/picturefile.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

TEST(PictureCorpus, EveryInputOpensOrFailsCleanly)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    EXPECT_EQ(testsupport::corpusFaults(QStringLiteral("editors/corpus/picture"),
                                        [&](const QByteArray &bytes) { return CheckPictureInput(bytes, folder.path()); }),
              QStringList());
}

TEST(PictureCorpus, SeedsOpenUnderTheirOwnExtension)
{
    // The seeds named as pictures are whole pictures: the fuzzer starts from
    // inputs that reach every decoder's pixels.
    const QDir dir(QStringLiteral(LUMACOR_TEST_DATA "/../editors/corpus/picture"));
    int opened = 0;
    for (const QString &name : dir.entryList({"*.png", "*.gif", "*.bmp", "*.jpg"}, QDir::Files)) {
        TAnimDocument doc;
        EXPECT_NO_THROW(doc.LoadFromFile(dir.filePath(name))) << name.toStdString();
        EXPECT_EQ(doc.IsAnimation, name.startsWith(QLatin1String("gif-three-frames"))) << name.toStdString();
        ++opened;
    }
    EXPECT_GE(opened, 12);
}

namespace {

// What opening a GIF gave: the message it raised, or every frame's pixels
// and delay.
struct TOpened {
    std::string Raised;
    std::vector<std::pair<QImage, int32_t>> Frames;
    bool operator==(const TOpened &) const = default;
};

template <class Open>
TOpened Opened(Open open)
{
    TOpened result;
    TAnimation anim;
    try {
        open(anim);
    } catch (const std::exception &e) {
        result.Raised = e.what();
        return result;
    }
    for (int i = 0; i < anim.Count(); ++i)
        result.Frames.emplace_back(anim.GetFrame(i).Bitmap(), anim.GetFrame(i).Delay);
    return result;
}

// The way a GIF was opened before it was read once: one scan to count the
// frames, then the file read again as an animation or as one picture.
void OpenCountingFirst(TAnimation &anim, const QString &path)
{
    TGif89a counted;
    try {
        counted.LoadGifFile(path);
    } catch (const std::exception &) {
    }
    if (counted.TooManyFrames || counted.FrameCount > 1) {
        anim.LoadFromGif(path);
        return;
    }
    const QImage picture = ReadPictureFile(path);
    if (picture.isNull())
        throw EInvalidGraphic(path);
    anim.Clear();
    anim.Add(TAnimFrame(picture, 10));
}

} // namespace

// Opening a GIF with one read gives what counting its frames and then
// reading it again gave, on the corpus's GIFs and on mutations of them.
TEST(PictureCorpus, AGifOpensAsCountingThenReadingItDid)
{
    const QDir dir(QStringLiteral(LUMACOR_TEST_DATA "/../editors/corpus/picture"));
    std::vector<QByteArray> seeds = {testsupport::tinyFramesGif(3, 2, 4), testsupport::tinyFramesGif(2, 2, 1)};
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly) && file.peek(3) == "GIF")
            seeds.push_back(file.readAll());
    }
    ASSERT_GE(seeds.size(), 4u);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("input.gif"));
    QRandomGenerator random(46);
    int animations = 0, pictures = 0, refused = 0;
    for (int run = 0; run < 400; ++run) {
        QByteArray bytes = seeds[size_t(random.bounded(int(seeds.size())))];
        for (int m = run < int(seeds.size()) ? 0 : random.bounded(1, 5); m > 0 && !bytes.isEmpty(); --m) {
            const qsizetype at = random.bounded(bytes.size());
            switch (random.bounded(4)) {
            case 0: bytes[at] = char(random.bounded(256)); break;
            case 1: bytes[at] = char(bytes[at] ^ (1 << random.bounded(8))); break;
            case 2: bytes.truncate(at); break;
            default: bytes.insert(at, bytes.mid(random.bounded(bytes.size()), random.bounded(1, 40))); break;
            }
        }
        ASSERT_TRUE(testsupport::writeFile(path, bytes));
        const TOpened once = Opened([&](TAnimation &anim) { anim.LoadFromFile(path); });
        const TOpened counted = Opened([&](TAnimation &anim) { OpenCountingFirst(anim, path); });
        ASSERT_EQ(once.Raised, counted.Raised) << "run " << run;
        ASSERT_TRUE(once == counted) << "run " << run << ": " << once.Frames.size() << " frames against "
                                     << counted.Frames.size();
        (once.Raised.empty() ? (once.Frames.size() > 1 ? animations : pictures) : refused)++;
    }
    // The mutations reach every outcome.
    EXPECT_GT(animations, 20);
    EXPECT_GT(pictures, 20);
    EXPECT_GT(refused, 20);
}
