// The files of a send wait in the private temporary folder, not in memory:
// what is appended reads back the same, in any order and as often as a
// group's signs ask.
#include "signlink/sendspool.h"

#include <gtest/gtest.h>

namespace {

TEST(SendSpool, FilesReadBackAsTheyWereMade)
{
    const QDateTime stamp(QDate(2024, 5, 6), QTime(7, 8, 9));
    const QList<TSendFile> files = {
        {QStringLiteral("0000.emb"), QByteArray(300000, 'a'), stamp},
        {QStringLiteral("0001.emb"), QByteArray(), stamp.addSecs(1)},
        {QStringLiteral("0002.emb"), QByteArray("\0\1\2 third", 10), stamp.addSecs(2)},
    };
    TSendSpool spool;
    EXPECT_EQ(spool.Count(), 0);
    for (const TSendFile &f : files)
        spool.Append(f);
    ASSERT_EQ(spool.Count(), 3);
    for (int round = 0; round < 2; ++round) {
        for (int i : {2, 0, 1}) {
            const TSendFile back = spool.At(i);
            EXPECT_EQ(back.Name, files[i].Name);
            EXPECT_EQ(back.Data, files[i].Data);
            EXPECT_EQ(back.Time, files[i].Time);
        }
    }
}

}  // namespace
