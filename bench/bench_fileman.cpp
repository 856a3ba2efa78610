// The Sign File Manager listing a sign of 1,000 and 10,000 files as the user
// waits for it: the window shown and exposed (with its paints), the listing
// job on the maintenance thread under the progress window, the simulated sign
// behind TCP on 127.0.0.1, at every protocol version (letter protocol below
// 3, packet protocol from 3). The reference is the same listing job on the
// same link without any window: the ratio is what the windows add (the rows
// handed over in batches, their table items, one sort, the repaints), and it
// stays flat as the sign grows, where a repaint per row made it grow with the
// number of files.
#include "bench/benchsupport.h"
#include "foundation/common.h"
#include "maintenance/installthread.h"
#include "maintenance/widgets/fileman.h"
#include "signlink/comm.h"
#include "signlink/signjob.h"
#include "signlink/widgets/progress.h"
#include "tests/support/sim/simrequests.h"
#include "tests/support/sim/simrunner.h"
#include "tests/support/sim/simsettings.h"

#include <QApplication>
#include <QTableWidget>
#include <QTest>

#include <memory>

namespace {

// A sign of count files behind TCP, and the services that reach it.
struct TSignOfFiles {
    TSignOfFiles(int version, int count) : sign(version), server(sign)
    {
        sim::setProtocol(version);
        server.DiskTotal = 100u << 20;
        for (int i = 0; i < count; ++i) {
            const int k = int((int64_t(i) * 7919) % count);
            server.Store((k % 3 ? "f" : "F") + QByteArray::number(k) + ".txt", QByteArray(k % 151, 'x'));
        }
        runner = sim::TSimRunner::OverTcp(sign);
    }
    ~TSignOfFiles()
    {
        if (runner)
            runner->Stop();
    }
    TLinkServices Services()
    {
        TLinkServices services = SettingsLinkServices();
        services.CreateCommunication = [this](const TCommSign *) -> std::unique_ptr<TCommunication> {
            return std::make_unique<TTCPIPComms>("127.0.0.1", runner->Port());
        };
        return services;
    }

    sim::TSimSign sign;
    sim::TSimRequestServer server;
    std::unique_ptr<sim::TSimRunner> runner;
};

void BM_ListingWindow(benchmark::State &state)
{
    TSignOfFiles sign(int(state.range(0)), int(state.range(1)));
    if (!sign.runner) {
        state.SkipWithError("no TCP port for the simulated sign");
        return;
    }
    TProgressForm progress;
    TFilemanForm form(std::make_unique<TInstallFileJobs>(progress, [&sign] { return sign.Services(); }));
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        state.SkipWithError("the window was not exposed");
        return;
    }
    for (auto _ : state)
        form.RefreshList();
    if (form.ListView1->rowCount() != state.range(1))
        state.SkipWithError("the window did not list every file");
}
BENCHMARK(BM_ListingWindow)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1000, 10000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ListingJob(benchmark::State &state)
{
    TSignOfFiles sign(int(state.range(0)), int(state.range(1)));
    if (!sign.runner) {
        state.SkipWithError("no TCP port for the simulated sign");
        return;
    }
    bool succeeded = true;
    for (auto _ : state) {
        TInstallThread job(sign.Services(), nullptr);
        job.Job = TInstallThread::ijListDirectory;
        job.Resume();
        job.WaitFor();
        succeeded = succeeded && job.Succeeded();
    }
    if (!succeeded)
        state.SkipWithError("the listing job failed");
}
BENCHMARK(BM_ListingJob)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1000, 10000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    HalfDuplexMode = true;
    TRatioReporter reporter;
    RunBenchmarks(argc, argv, reporter);
    std::printf("\nSign File Manager over TCP, the window shown: files listed a second\n");
    std::printf("%-9s %-8s %14s %14s %8s\n", "protocol", "files", "window", "job alone", "ratio");
    for (const char *version : {"0", "1", "2", "3", "4"}) {
        for (const char *files : {"1000", "10000"}) {
            const std::string args = std::string("/") + version + "/" + files;
            const double window = reporter.SecondsOf("BM_ListingWindow" + args + "/real_time");
            const double job = reporter.SecondsOf("BM_ListingJob" + args + "/real_time");
            if (window > 0 && job > 0)
                std::printf("v%-8s %-8s %14.0f %14.0f %8.2f\n", version, files, std::atof(files) / window,
                            std::atof(files) / job, window / job);
        }
    }
    return 0;
}
