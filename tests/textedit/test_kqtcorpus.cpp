// Replays the ".kqt" fuzz target's corpus (corpus/kqt): an input that once
// showed a fault stays checked on every build.
#include "tests/textedit/kqtcheck.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

TEST(KqtCorpus, EveryInputOpensAndSavesAsAUserDoesOrFailsCleanly)
{
    const QDir dir(QStringLiteral(LUMACOR_TEST_DATA "/../textedit/corpus/kqt"));
    const QStringList names = dir.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty()) << dir.path().toStdString();
    for (const QString &name : names) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_EQ(CheckKqtInput(file.readAll()).toStdString(), "") << name.toStdString();
    }
}
