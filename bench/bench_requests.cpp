// File transfer to the simulated sign: a 256 KB file written at each protocol
// version, with the letter protocol (versions 0 to 2) and the packet protocol
// (versions 3 and 4, stop and wait, 512-byte blocks), over a test medium paced
// like a 115200-baud line (10 bits a byte, 11,520 bytes a second), in virtual
// time, with 0 ms and 5 ms of sign turnaround. The medium's drain takes what a
// serial line's takes (versions 0 and 1 drain before every frame).
// "line_fraction" is the file's payload rate over the line rate: the reference
// a user would compare with is the raw line itself.
// A 1 MB file written over TCP loopback to the simulated sign in real time at
// each version: a network link has no line to drain, so no version should
// wait between frames; the reference is the same write at version 2.
#include "bench/linkbench.h"
#include "foundation/common.h"
#include "platform/clock.h"
#include "signlink/comm.h"
#include "signlink/requests.h"
#include "tests/support/sim/memlink.h"
#include "tests/support/sim/simrequests.h"
#include "tests/support/sim/simrunner.h"
#include "tests/support/sim/simsettings.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

namespace {
using sim::setProtocol;
constexpr double LineBytesPerSecond = 115200.0 / 10.0;
constexpr int FileSize = 256 * 1024;
constexpr int TcpFileSize = 1 << 20;

QByteArray fileData(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char(i * 31 + i / 977);
    return data;
}

void BM_WriteFile(benchmark::State &state)
{
    const int version = int(state.range(0));
    const int turnaround = int(state.range(1));
    setProtocol(version);
    HalfDuplexMode = true;
    const QByteArray data = fileData(FileSize);
    double fraction = 0;
    int64_t wireBytes = 0;
    for (auto _ : state) {
        TVirtualClock clock;
        TScopedClock scoped(clock);
        sim::TSimSign sign(version);
        sim::TSimRequestServer server(sign);
        sim::TSimMemoryLink link(sign);
        link.ByteTimeNs = int64_t(1e9 / LineBytesPerSecond);
        link.TurnaroundMs = turnaround;
        link.Open(true);
        TSignRequests requests(link);
        TKQFile f;
        f.Name = "bench.bin";
        f.Size = FileSize;
        f.Data = data;
        const int64_t start = clock.NowMs();
        requests.PutFile(f);
        const double seconds = double(clock.NowMs() - start) / 1000.0;
        fraction = FileSize / seconds / LineBytesPerSecond;
        wireBytes = link.Sent.size();
        if (server.Files["bench.bin"].Data != data)
            state.SkipWithError("file not stored");
    }
    state.counters["line_fraction"] = fraction;
    state.counters["wire_bytes_per_payload_byte"] = double(wireBytes) / FileSize;
    state.SetLabel(QStringLiteral("%1 protocol (v%2), %3 ms turnaround")
                       .arg(version >= 3 ? "packet" : "letter")
                       .arg(version)
                       .arg(turnaround)
                       .toStdString());
}
BENCHMARK(BM_WriteFile)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 5}})->Unit(benchmark::kMillisecond);

void BM_WriteFileOverTcp(benchmark::State &state)
{
    const int version = int(state.range(0));
    setProtocol(version);
    HalfDuplexMode = true;
    const QByteArray data = fileData(TcpFileSize);
    sim::TSimSign sign(version);
    sim::TSimRequestServer server(sign);
    auto runner = sim::TSimRunner::OverTcp(sign);
    TTCPIPComms link("127.0.0.1", runner->Port());
    link.Open(true);
    TSignRequests requests(link);
    for (auto _ : state) {
        TKQFile f;
        f.Name = "bench.bin";
        f.Size = TcpFileSize;
        f.Data = data;
        requests.PutFile(f);
        auto lock = sign.Lock();
        if (server.Files["bench.bin"].Data != data)
            state.SkipWithError("file not stored");
    }
    link.Close();
    state.SetBytesProcessed(int64_t(state.iterations()) * TcpFileSize);
    state.SetLabel(QStringLiteral("%1 protocol (v%2) over TCP loopback")
                       .arg(version >= 3 ? "packet" : "letter")
                       .arg(version)
                       .toStdString());
}
BENCHMARK(BM_WriteFileOverTcp)->DenseRange(0, 4)->UseRealTime()->Unit(benchmark::kMillisecond);
}

int main(int argc, char **argv)
{
    return runLinkBenchmarks(argc, argv);
}
