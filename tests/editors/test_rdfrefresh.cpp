// The refresh of carried files on a worker thread: a newer file is copied in
// and reported once; closing while a slow pass runs waits without deadlock.
#include "tests/editors/rdffixture.h"

#include "editors/rdfrefresh.h"
#include "foundation/utilit.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>
#include <atomic>

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSignalSpy>
#include <QThread>

namespace {

TEST(RdfRefresh, NewerFileIsCopiedAndReported)
{
    QTemporaryDir dir;
    TRdfDocument doc;
    TRdfNode *task = doc.AddTask(nullptr, MakeBmp(dir, "pic.bmp", 8, 8));
    ASSERT_NE(task, nullptr);
    const QString file = dir.filePath("pic.bmp");
    TRdfSources &sources = doc.Sources();
    sources.Items(0)->Sent = true;

    TRdfRefresher refresher(sources);
    QSignalSpy finished(&refresher, &TRdfRefresher::Finished);
    refresher.StartRefreshThread();
    EXPECT_TRUE(refresher.RefreshRunning());
    refresher.StartRefreshThread();  // a second request while running: nothing
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_FALSE(finished.at(0).at(0).toBool());  // nothing changed on disk
    EXPECT_TRUE(sources.Items(0)->Sent);

    // The picture is edited elsewhere: newer on disk than its copy.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    image.save(file, "BMP");
    TFileTime time = 0;
    ASSERT_TRUE(GetFileWriteTime(file, time));
    SetFileWriteTime(file, time + 20000000);  // two seconds later
    refresher.StartRefreshThread();
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_TRUE(finished.at(1).at(0).toBool());
    EXPECT_FALSE(sources.Items(0)->Sent);
    QString copy;
    sources.GetCarriedPath(file, false, copy, 0);
    EXPECT_EQ(testsupport::readFile(copy), testsupport::readFile(file));
}

TEST(RdfRefresh, ClosingDuringASlowPassWaitsWithoutDeadlock)
{
    TRdfDocument doc;
    TRdfSources &sources = doc.Sources();
    bool reported = false;
    std::atomic<bool> copying{false};
    QElapsedTimer timer;
    timer.start();
    {
        TRdfRefresher refresher(sources);
        QObject::connect(&refresher, &TRdfRefresher::Finished, [&] { reported = true; });
        refresher.Work = [&sources, &copying] {
            QMutexLocker locker(&sources.Lock());
            copying = true;
            QThread::msleep(300);
            return sources.Refresh();
        };
        refresher.StartRefreshThread();
        while (!copying)
            QThread::msleep(1);
    }  // the owner goes while the pass copies
    EXPECT_GE(timer.elapsed(), 250);
    EXPECT_FALSE(reported);
    // The lock is free again.
    QMutexLocker locker(&sources.Lock());
    EXPECT_EQ(sources.Count(), 0);
}

} // namespace
