// The Sign File Manager listing a sign of 1,000 to 10,000 files through its
// window (offscreen), on the packet protocol (v3) and the letter protocol
// (v1), against the simulated sign over an in-memory link, the link's waits
// in virtual time. The reference is the same listing job without the window:
// the ratio is what the window adds (its table items and one sort), and it
// stays flat as the sign grows, where a sort per row made it grow with the
// number of files.
#include "bench/benchsupport.h"
#include "foundation/common.h"
#include "maintenance/filejobs.h"
#include "maintenance/instos.h"
#include "maintenance/widgets/fileman.h"
#include "platform/clock.h"
#include "signlink/requests.h"
#include "tests/support/sim/memlink.h"
#include "tests/support/sim/simrequests.h"
#include "tests/support/sim/simsettings.h"

#include <QApplication>
#include <QTableWidget>

namespace {

// A sign of count files, the listing job and the window's runner over it.
struct TSignOfFiles : IFileJobRunner {
    TSignOfFiles(int version, int count) : scoped(clock), sign(version), server(sign), link(sign), requests(link)
    {
        sim::setProtocol(version);
        HalfDuplexMode = true;
        link.Open(true);
        context.Link = &link;
        for (int i = 0; i < count; ++i) {
            const int k = int((int64_t(i) * 7919) % count);
            server.Store((k % 3 ? "f" : "F") + QByteArray::number(k) + ".txt", QByteArray(k % 13, 'x'));
        }
    }
    TFileJobResult Run(const TFileJob &, const std::function<void(const TListingRow &)> &showRow) override
    {
        TFileJobResult result;
        result.Directory = ListDirectory(context, requests, showRow);
        result.Succeeded = true;
        return result;
    }
    QString Restart() override { return {}; }
    void StopRestart() override {}

    // The link's waits pass in virtual time, as in the tests.
    TVirtualClock clock;
    TScopedClock scoped;
    sim::TSimSign sign;
    sim::TSimRequestServer server;
    sim::TSimMemoryLink link;
    TSignRequests requests;
    TInstallContext context;
};

void BM_ListingWindow(benchmark::State &state)
{
    TSignOfFiles sign(int(state.range(0)), int(state.range(1)));
    TFilemanForm form(sign);
    for (auto _ : state)
        form.RefreshList();
    if (form.ListView1->rowCount() != state.range(1))
        state.SkipWithError("the window did not list every file");
}
BENCHMARK(BM_ListingWindow)->ArgsProduct({{3, 1}, {1000, 2000, 4000, 10000}})->Unit(benchmark::kMillisecond);

void BM_ListingJob(benchmark::State &state)
{
    TSignOfFiles sign(int(state.range(0)), int(state.range(1)));
    int64_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        const TSignDirectory directory =
            sign.Run({}, [&rows](const TListingRow &row) { rows += row.Total.isEmpty(); }).Directory;
        rows += directory.Files.size();
    }
    if (rows != state.range(1))
        state.SkipWithError("the job did not list every file");
}
BENCHMARK(BM_ListingJob)->ArgsProduct({{3, 1}, {1000, 2000, 4000, 10000}})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TRatioReporter reporter;
    RunBenchmarks(argc, argv, reporter);
    for (const char *version : {"3", "1"}) {
        std::printf("\nSign File Manager, protocol v%s: files listed a second\n", version);
        std::printf("%-8s %14s %14s %8s\n", "files", "window", "job alone", "ratio");
        for (const char *files : {"1000", "2000", "4000", "10000"}) {
            const std::string args = std::string("/") + version + "/" + files;
            const double window = reporter.SecondsOf("BM_ListingWindow" + args);
            const double job = reporter.SecondsOf("BM_ListingJob" + args);
            if (window > 0 && job > 0)
                std::printf("%-8s %14.0f %14.0f %8.2f\n", files, std::atof(files) / window, std::atof(files) / job,
                            window / job);
        }
    }
    return 0;
}
