// Sending a 20-page message through the send thread to the simulated sign,
// over a test medium paced like a 115200-baud line (11,520 bytes a second),
// in virtual time: "line_fraction" is the time the program's frames need on
// the line over the end-to-end time of the job (1.0: the line never idles;
// the reference a user compares with is the raw line). The pipelined transfer
// (protocol version 4) is measured against stop-and-wait (version 3) with
// 5 ms of sign turnaround, and the ratio of their times printed.
#include "bench/linkbench.h"
#include "foundation/common.h"
#include "foundation/docprotocol.h"
#include "platform/clock.h"
#include "signlink/commthread.h"
#include "tests/support/sim/memlink.h"
#include "tests/support/sim/simrequests.h"
#include "tests/support/sim/simsettings.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>

namespace {
constexpr double LineBytesPerSecond = 115200.0 / 10.0;
constexpr int Pages = 20;
constexpr int PageSize = 2500;

struct Message : ISendDocument {
    TSendPlan PlanSend(bool) override
    {
        TSendPlan plan;
        for (int i = 0; i < Pages; ++i)
            plan.Files.append(QStringLiteral("%1.emb").arg(i, 4, 10, QLatin1Char('0')));
        plan.Script = plan.SomethingSent = true;
        return plan;
    }
    TSendFile MakeSendFile(int index) override
    {
        QByteArray page(PageSize, '\0');
        for (int i = 0; i < PageSize; ++i)
            page[i] = char(i * 31 + index * 7 + i / 97);
        return {QStringLiteral("%1.emb").arg(index, 4, 10, QLatin1Char('0')), page, QDateTime::currentDateTime()};
    }
    QByteArray WriteAutorunRdf() override { return QByteArray(300, 'r'); }
    void MarkSent(const TSendPlan &) override {}
};

std::map<int, double> SecondsByVersion;

void BM_SendMessage(benchmark::State &state)
{
    const int version = int(state.range(0));
    const int turnaround = int(state.range(1));
    sim::setProtocol(version);
    HalfDuplexMode = version < 4;
    double fraction = 0, seconds = 0;
    for (auto _ : state) {
        TVirtualClock clock;
        TScopedClock scoped(clock);
        sim::TSimSign sign(version);
        sim::TSimRequestServer server(sign);
        TLinkServices services;
        services.CreateCommunication = [&](const TCommSign *) -> std::unique_ptr<TCommunication> {
            auto link = std::make_unique<sim::TSimMemoryLink>(sign);
            link->ByteTimeNs = int64_t(1e9 / LineBytesPerSecond);
            link->TurnaroundMs = turnaround;
            return link;
        };
        Message message;
        TCommThread job(TCommThread::jbQuickSend, services, nullptr);
        job.Document = &message;
        const int64_t start = clock.NowMs();
        job.Resume();
        job.WaitFor();
        seconds = double(clock.NowMs() - start) / 1000.0;
        auto lock = sign.Lock();
        // The bytes of the program's frames on the line: preamble, length,
        // header, data and checksum of every frame the sign took.
        double wireBytes = 0;
        for (const sim::TSimFrame &frame : sign.Frames)
            wireBytes += 5 + 2 + frame.Header.size() + frame.Data.size() + 2;
        if (!job.Succeeded() || server.Files.size() != Pages + 1)
            state.SkipWithError("message not stored");
        fraction = wireBytes / LineBytesPerSecond / seconds;
    }
    SecondsByVersion[version] = seconds;
    state.counters["line_fraction"] = fraction;
    state.counters["virtual_seconds"] = seconds;
    state.SetLabel(QStringLiteral("v%1 %2, %3 ms turnaround")
                       .arg(version)
                       .arg(version >= 4 ? "pipelined" : "stop-and-wait")
                       .arg(turnaround)
                       .toStdString());
}
BENCHMARK(BM_SendMessage)->Args({3, 5})->Args({4, 5})->Unit(benchmark::kMillisecond)->Iterations(1);
}  // namespace

int main(int argc, char **argv)
{
    const int result = runLinkBenchmarks(argc, argv);
    if (SecondsByVersion.count(3) && SecondsByVersion.count(4) && SecondsByVersion[4] > 0)
        std::printf("\n20-page send, 5 ms turnaround: pipelined v4 takes %.2f of stop-and-wait v3's time "
                    "(%.1f s against %.1f s)\n",
                    SecondsByVersion[4] / SecondsByVersion[3], SecondsByVersion[4], SecondsByVersion[3]);
    return result;
}
