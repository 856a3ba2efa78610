// Replays the picture fuzz target's corpus (corpus/picture): an input that
// once showed a fault stays checked on every build.
#include "tests/editors/picturecheck.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(PictureCorpus, EveryInputOpensOrFailsCleanly)
{
    const QDir dir(QStringLiteral(LUMACOR_TEST_DATA "/../editors/corpus/picture"));
    const QStringList names = dir.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty()) << dir.path().toStdString();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const QString &name : names) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_EQ(CheckPictureInput(file.readAll(), folder.path()).toStdString(), "") << name.toStdString();
    }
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
