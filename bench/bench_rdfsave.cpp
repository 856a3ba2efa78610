// Saving a schedule that carries large pictures: Save of a schedule of ten
// image tasks whose pictures add up to about 360 MB, against copying the
// same bytes into one file in 1 MB pieces (what a save cannot beat). Prints
// the time of each, their ratio, and how much the peak memory of the process
// grew during one save (from /proc: the peak is reset before it).
// --pictures N saves N pictures instead (1: a small schedule of 36 MB).
#include "editors/rdfdoc.h"

#include "bench/benchsupport.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <memory>

namespace {

int Pictures = 10;
const QSize PictureSize(4000, 3000);  // 36 MB as a 24-bit BMP

struct TSchedule {
    QTemporaryDir Dir;
    TRdfDocument Document;
    qint64 Carried = 0;

    TSchedule()
    {
        QImage picture(PictureSize, QImage::Format_RGB888);
        for (int i = 0; i < Pictures; ++i) {
            picture.fill(QColor::fromHsv(i * 36, 200, 200));
            const QString name = Dir.filePath(QStringLiteral("p%1.bmp").arg(i));
            picture.save(name, "BMP");
            Carried += QFile(name).size();
            Document.AddTask(nullptr, name);
        }
    }
};

TSchedule &Schedule()
{
    static TSchedule schedule;
    return schedule;
}

// The peak resident memory in kB since the last reset.
long PeakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

void ResetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

long PeakGrowthKb = 0;

void BM_SaveSchedule(benchmark::State &state)
{
    TSchedule &schedule = Schedule();
    const QString target = schedule.Dir.filePath(QStringLiteral("saved.rdf"));
    for (auto _ : state) {
        ResetPeak();
        const long before = PeakKb();
        schedule.Document.SaveToFile(target);
        PeakGrowthKb = std::max(PeakGrowthKb, PeakKb() - before);
    }
    state.SetBytesProcessed(state.iterations() * schedule.Carried);
}

// The reference: the carried copies' bytes into one file.
void BM_CopyCarried(benchmark::State &state)
{
    TSchedule &schedule = Schedule();
    TRdfSources &sources = schedule.Document.Sources();
    const QString target = schedule.Dir.filePath(QStringLiteral("copied.bin"));
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (auto _ : state) {
        QFile out(target);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
        for (int i = 0; i < sources.Count(); ++i) {
            QFile in(sources.CopyPathOf(sources.Items(i)->FileName));
            in.open(QIODevice::ReadOnly);
            for (qint64 n; (n = in.read(piece.data(), piece.size())) > 0;)
                out.write(piece.constData(), n);
        }
    }
    state.SetBytesProcessed(state.iterations() * schedule.Carried);
}

BENCHMARK(BM_SaveSchedule)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CopyCarried)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    Pictures = TakeIntFlag(argc, argv, "--pictures", Pictures, 1, 20);
    TRatioReporter reporter;
    RunBenchmarks(argc, argv, reporter);
    const double carriedMb = double(Schedule().Carried) / (1 << 20);
    PrintRatioTable(reporter, "Save of a schedule carrying pictures", "MB/s", "BM_CopyCarried/iterations:3/real_time",
                    "copy of the carried bytes", carriedMb, {{"BM_SaveSchedule/iterations:3/real_time", "Save"}}, 40, 10);
    std::printf("\ncarried: %.0f MB; peak memory grew by %.0f MB during a save\n", carriedMb,
                double(PeakGrowthKb) / 1024);
    return 0;
}
