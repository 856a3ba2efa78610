// One 1 MiB file written by the send thread to the simulated sign through a
// pseudo-terminal, the sign taking and answering bytes at the pace of a
// 115200-baud line (10 bits a byte, 11,520 bytes a second), in real time, at
// protocol versions 0 (letter protocol), 3 (packet protocol, stop and wait)
// and 4 (pipelined transfer, full duplex: requests and replies cross on the
// line at once). "line_fraction" is the file's
// bytes over the job's time, as a fraction of the line rate: the reference a
// user would pick instead is the raw line itself (1.0). Each version needs at
// least 91 s, the time the line takes to carry the file.
#include "bench/linkbench.h"
#include "foundation/common.h"
#include "foundation/docprotocol.h"
#include "signlink/comm.h"
#include "signlink/commthread.h"
#include "tests/support/sim/servedsign.h"
#include "tests/support/sim/simrunner.h"
#include "tests/support/sim/simsettings.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>

namespace {
constexpr double LineBytesPerSecond = 115200.0 / 10.0;
constexpr int FileSize = 1024 * 1024;

// A document of one file and no sign script.
struct OneFile : ISendDocument {
    QByteArray Data;
    TSendPlan PlanSend(bool) override
    {
        TSendPlan plan;
        plan.Files = {QStringLiteral("bench.bin")};
        plan.SomethingSent = true;
        return plan;
    }
    TSendFile MakeSendFile(int) override { return {QStringLiteral("bench.bin"), Data, QDateTime::currentDateTime()}; }
    QByteArray WriteAutorunRdf() override { return {}; }
    void MarkSent(const TSendPlan &) override {}
};

void BM_PtyWrite(benchmark::State &state)
{
    const int version = int(state.range(0));
    sim::setProtocol(version);
    HalfDuplexMode = version < 4;
    OneFile document;
    document.Data.resize(FileSize);
    for (int i = 0; i < FileSize; ++i)
        document.Data[i] = char(i * 31 + i / 977);
    double fraction = 0;
    for (auto _ : state) {
        sim::TServedSign sign(version);
        auto runner = sim::TSimRunner::OverPty(sign.sign);
        if (!runner) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        runner->ByteTimeNs = int64_t(1e9 / LineBytesPerSecond);
        TLinkServices services;
        services.CreateCommunication = [&](const TCommSign *) -> std::unique_ptr<TCommunication> {
            return std::make_unique<TSerialComms>(runner->DevicePath(), 115200);
        };
        TCommThread job(TCommThread::jbQuickSend, services, nullptr);
        job.Document = &document;
        QElapsedTimer timer;
        timer.start();
        job.Resume();
        job.WaitFor();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        runner->Stop();
        fraction = FileSize / seconds / LineBytesPerSecond;
        auto lock = sign.sign.Lock();
        if (!job.Succeeded() || sign.server.Files["bench.bin"].Data != document.Data)
            state.SkipWithError("file not stored");
    }
    state.counters["line_fraction"] = fraction;
    state.SetLabel(QStringLiteral("v%1 %2")
                       .arg(version)
                       .arg(version >= 4 ? "pipelined" : version >= 3 ? "packet, stop and wait" : "letter")
                       .toStdString());
}
BENCHMARK(BM_PtyWrite)->Arg(0)->Arg(3)->Arg(4)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
}  // namespace

int main(int argc, char **argv)
{
    return runLinkBenchmarks(argc, argv);
}
