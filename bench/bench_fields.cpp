// A text of 10,000 time fields with month and day names (40 KB, one-point
// Times New Roman, 27 pages of 128 x 32) opened and every page exported as a
// Send does, each run in fonts measured anew (as after a font installation).
// Prints the time of one run and its ratio to the goal of 2 s (below 1: within
// the goal).
#include "textedit/embedded.h"

#include "foundation/signcolor.h"
#include "textedit/kqedit.h"
#include "textedit/kqtfile.h"
#include "tests/textedit/kqtfixtures.h"

#include "bench/benchsupport.h"

#include <QGuiApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr double GoalSeconds = 2.0;

QString FieldsFile(const QTemporaryDir &dir)
{
    using namespace kqtbytes;
    TPageValues page;
    page.Width = 128;
    page.Height = 32;
    TFileParts parts;
    parts.Page = page.Bytes();
    parts.Fonts = U32(1) + FontRecord("Times New Roman", 0, 0, 1);
    parts.Times = U32(1) + U32(0) + ShortStr("mmmm dddd");
    parts.Text = U32(0xFF010000);
    for (int i = 0; i < 10000; ++i)
        parts.Text += U32(0xFF040000);
    const QString name = dir.filePath(QStringLiteral("fields.kqt"));
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly) || file.write(parts.Bytes()) != parts.Bytes().size())
        std::abort();
    return name;
}

void BM_OpenAndExportEveryPage(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString name = FieldsFile(dir);
    int pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        emit qApp->fontDatabaseChanged();  // every glyph measured anew
        state.ResumeTiming();
        TKQEdit edit;
        LoadFromFile(edit, name);
        pages = ExportPageCount(edit);
        for (int p = 0; p < pages; ++p)
            benchmark::DoNotOptimize(ExportPageFile(edit, p, sctTriColour65536).constData());
    }
    state.counters["pages"] = pages;
}

BENCHMARK(BM_OpenAndExportEveryPage)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char **argv)
{
    setenv("FREETYPE_PROPERTIES", "truetype:interpreter-version=35", 1);
    TRatioReporter reporter;
    RunBenchmarks(argc, argv, reporter);
    const double seconds = reporter.SecondsOf("BM_OpenAndExportEveryPage/min_time:3.000");
    if (seconds > 0)
        std::printf("\n%-52s %8s %8s\n%-52s %8.3f %8.2f\n", "10,000 \"mmmm dddd\" time fields, 27 pages", "s",
                    "ratio", "open + export of every page / the 2 s goal", seconds, seconds / GoalSeconds);
    return 0;
}
