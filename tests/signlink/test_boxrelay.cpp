// Jobs at versions 0 and 1 over TCP through a network-to-serial box that
// hands the sign's answers on one byte at a time, 1 ms apart (a box at 9600
// baud), to a sign that sends a frame again after a quiet time shorter or
// longer than one of its long frames takes through the box. The copies of a
// long answer frame are still coming when the job makes its next request;
// they must neither stand in for that request's answer nor use up its tries.
#include "foundation/common.h"
#include "foundation/kqexception.h"
#include "signlink/commthread.h"
#include "signlink/requests.h"
#include "tests/signlink/linkfixture.h"
#include "tests/support/sim/jobrecorder.h"
#include "tests/support/sim/servedsign.h"
#include "tests/support/sim/simrunner.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <gtest/gtest.h>
#include <tuple>

using linkfixture::messageOf;
using linkfixture::setProtocol;

namespace {

QByteArray pattern(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 13 + i / 97) & 0xFF);
    return b;
}

// A 24-bit picture of 32 x 19 pixels: 1878 bytes, whose answer's second
// frame is long too.
QByteArray screenBmp()
{
    QImage picture(32, 19, QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 6, y * 12, 0x40));
    QBuffer bmp;
    bmp.open(QIODevice::WriteOnly);
    picture.save(&bmp, "BMP");
    return bmp.data();
}

// The box and the sign run this many times faster than a box at 9600 baud
// and a sign that resends after 300 ms, 500 ms or 2 s: the same copies come,
// in a quarter of the time.
constexpr int TimeScale = 4;

// version, the sign's resend time in ms at the real speed
class BoxRelay : public ::testing::TestWithParam<std::tuple<int, int>> {
protected:
    void SetUp() override
    {
        HalfDuplexMode = true;
        setProtocol(version());
        served = std::make_unique<sim::TServedSign>(version());
        served->server.Screen = screenBmp();
        served->server.Store("big.bin", pattern(3000));
        // Besides its resends, the sign sends every frame twice.
        served->sign.AddFault(sim::TFault::Duplicate, 1 << 20);
        runner = sim::TSimRunner::OverTcp(served->sign);
        ASSERT_TRUE(runner);
        runner->AnswerByteGapUs = 1000 / TimeScale;
        runner->ResendMs = std::get<1>(GetParam()) / TimeScale;
        services.CreateCommunication = [this](const TCommSign *) -> std::unique_ptr<TCommunication> {
            return std::make_unique<TTCPIPComms>("127.0.0.1", runner->Port());
        };
    }
    void TearDown() override
    {
        if (runner)
            runner->Stop();
    }
    int version() const { return std::get<0>(GetParam()); }

    std::unique_ptr<sim::TServedSign> served;
    std::unique_ptr<sim::TSimRunner> runner;
    TLinkServices services;
};

}  // namespace

TEST_P(BoxRelay, SnapshotFileReadInformationAndTheEndOfSessionAllSucceed)
{
    {
        sim::TJobRecorder progress;
        TCommThread job(TCommThread::jbSnapshot, services, &progress);
        job.Resume();
        job.WaitFor();
        EXPECT_TRUE(job.Succeeded()) << progress.LastMessage().toStdString();
        EXPECT_EQ(job.Snapshot.size(), QSize(32, 19));
    }
    {
        // The file manager's read, then the information, on one link.
        TTCPIPComms link("127.0.0.1", runner->Port());
        link.Open(true);
        TSignRequests requests(link);
        QBuffer file;
        file.open(QIODevice::ReadWrite);
        EXPECT_EQ(messageOf([&] {
                      requests.GetFile(QStringLiteral("big.bin"), file);
                      requests.EndSession(false);
                  }).toStdString(),
                  "");
        EXPECT_EQ(file.data(), pattern(3000));
        link.Close();
    }
    {
        sim::TJobRecorder progress;
        TCommThread job(TCommThread::jbSignInfo, services, &progress);
        job.Resume();
        job.WaitFor();
        EXPECT_TRUE(job.Succeeded()) << progress.LastMessage().toStdString();
        EXPECT_EQ(job.InfoLines, QStringList({"Mainboard=QS-1", "OS=KQOS v1.52", "Display Size=128x32",
                                               "Memory Size=1048576", "Protocol=4"}));
    }
    runner->Stop();
    auto lock = served->sign.Lock();
    EXPECT_EQ(served->server.EndBytes, "yyy");
}

INSTANTIATE_TEST_SUITE_P(ResendAfter, BoxRelay,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Values(300, 500, 2000)),
                         [](const auto &info) {
                             return QStringLiteral("v%1_%2ms")
                                 .arg(std::get<0>(info.param))
                                 .arg(std::get<1>(info.param))
                                 .toStdString();
                         });

