// Link throughput: data frames to the simulated sign at each protocol version.
// - 1 MB over a test medium paced like a 115200-baud line (10 bits a byte,
//   11,520 bytes a second) in virtual time, with 0 ms and 5 ms of sign
//   turnaround: "line_fraction" is the payload rate over the line rate (the
//   reference a user would compare with: the raw line itself). The medium's
//   drain takes what a serial line's takes, so versions 0 and 1, which drain
//   before every frame, pay the quiet time a user's line pays.
// - 1 MB over TCP loopback in real time: "line_fraction" is the payload rate
//   over the same 115200-baud line rate.
#include "bench/linkbench.h"
#include "platform/clock.h"
#include "signlink/comm.h"
#include "tests/support/sim/memlink.h"
#include "tests/support/sim/simrunner.h"
#include "tests/support/sim/simsettings.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

namespace {
using sim::setProtocol;
constexpr double LineBytesPerSecond = 115200.0 / 10.0;
constexpr int Payload = 1 << 20;

void sendPayload(TCommunication &link, int size)
{
    static const QByteArray data(Payload, 'd');
    link.ResetSession();
    link.WriteBytes(data.constData(), size);
    link.SendData();
}

void BM_PacedLine(benchmark::State &state)
{
    const int version = int(state.range(0));
    const int turnaround = int(state.range(1));
    setProtocol(version);
    double fraction = 0;
    for (auto _ : state) {
        TVirtualClock clock;
        TScopedClock scoped(clock);
        sim::TSimSign sign(version);
        sim::TSimMemoryLink link(sign);
        link.ByteTimeNs = int64_t(1e9 / LineBytesPerSecond);
        link.TurnaroundMs = turnaround;
        link.Open(true);
        const int64_t start = clock.NowMs();
        sendPayload(link, Payload);
        const double seconds = double(clock.NowMs() - start) / 1000.0;
        fraction = Payload / seconds / LineBytesPerSecond;
        if (sign.Delivered.size() != Payload)
            state.SkipWithError("payload not delivered");
    }
    state.counters["line_fraction"] = fraction;
    state.SetLabel(QStringLiteral("v%1, %2 ms turnaround").arg(version).arg(turnaround).toStdString());
}
BENCHMARK(BM_PacedLine)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 5}})->Unit(benchmark::kMillisecond);

void BM_TcpLoopback(benchmark::State &state)
{
    const int version = int(state.range(0));
    setProtocol(version);
    sim::TSimSign sign(version);
    auto runner = sim::TSimRunner::OverTcp(sign);
    TTCPIPComms link("127.0.0.1", runner->Port());
    link.Open(true);
    double fraction = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        sendPayload(link, Payload);
        fraction = Payload / (double(timer.nsecsElapsed()) / 1e9) / LineBytesPerSecond;
    }
    link.Close();
    state.counters["line_fraction"] = fraction;
    state.SetBytesProcessed(int64_t(state.iterations()) * Payload);
    state.SetLabel(QStringLiteral("v%1 over TCP loopback").arg(version).toStdString());
}
BENCHMARK(BM_TcpLoopback)->DenseRange(0, 4)->UseRealTime()->Unit(benchmark::kMillisecond);
}

int main(int argc, char **argv)
{
    return runLinkBenchmarks(argc, argv);
}
