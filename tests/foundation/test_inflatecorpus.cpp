// Replays the inflate fuzz target's corpus (corpus/inflate): an input that
// once showed a fault stays checked on every build.
#include "tests/foundation/inflatecheck.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

TEST(InflateCorpus, EveryInputAgreesWithZlib)
{
    const QDir dir(QStringLiteral(LUMACOR_TEST_DATA "/../foundation/corpus/inflate"));
    const QStringList names = dir.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty()) << dir.path().toStdString();
    for (const QString &name : names) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_EQ(CheckInflateInput(file.readAll()).toStdString(), "") << name.toStdString();
    }
}
