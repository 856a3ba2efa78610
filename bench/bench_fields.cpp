// A text of 10,000 time fields with month and day names (40 KB, one-point
// Times New Roman, 27 pages of 128 x 32) opened and every page exported as a
// Send does, each run in fonts measured anew (as after a font installation);
// and a text of twelve 300 pt countdown fields, a page each, whose glyph
// tables make page files of up to 14 MB before compression, opened, every
// page exported and saved at each colour type.
// Prints the time of one run and its ratio to the goal of 2 s (below 1: within
// the goal).
#include "textedit/embedded.h"

#include "foundation/datetimefmt.h"
#include "foundation/signcolor.h"
#include "textedit/kqedit.h"
#include "textedit/kqtfile.h"
#include "tests/textedit/kqtfixtures.h"

#include "bench/benchsupport.h"

#include <QDate>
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

QString LargeFieldsFile(const QTemporaryDir &dir)
{
    TKQEdit e;
    e.PageWidth = 384;
    e.PageHeight = 128;
    e.SelectedFont = TKQFont(QStringLiteral("Times New Roman"), 1, 0, 300);
    // Each field and each letter is taller than a page: a page each.
    for (int i = 0; i < 12; ++i) {
        e.InsertStyledText(QStringLiteral("A"));
        TKQDecounter field(DateTimeFromQDateTime(QDateTime(QDate(2027, 1, 1), QTime(0, 0))));
        field.Unit = uint8_t(i % 4);
        e.InsertCountdownField(field);
    }
    const QString name = dir.filePath(QStringLiteral("large-fields.kqt"));
    SaveToFile(e, name);
    return name;
}

void BM_OpenExportAndSaveLargeFields(benchmark::State &state)
{
    const int32_t colorType = int32_t(state.range(0));
    QTemporaryDir dir;
    const QString name = LargeFieldsFile(dir);
    qint64 bodyBytes = 0;
    for (auto _ : state) {
        TKQEdit edit;
        LoadFromFile(edit, name);
        bodyBytes = 0;
        for (int p = 0; p < ExportPageCount(edit); ++p)
            bodyBytes += ExportPageFile(edit, p, colorType).size();
        SaveToFile(edit, dir.filePath(QStringLiteral("saved.kqt")));
    }
    state.counters["file bytes"] = double(bodyBytes);
}

BENCHMARK(BM_OpenExportAndSaveLargeFields)->DenseRange(0, 8)->Unit(benchmark::kMillisecond)->Iterations(2);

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
    std::printf("\n%-52s %8s %8s\n", "twelve 300 pt countdown fields, 24 pages", "s", "ratio");
    for (int type = 0; type <= 8; ++type) {
        const double large =
            reporter.SecondsOf("BM_OpenExportAndSaveLargeFields/" + std::to_string(type) + "/iterations:2");
        if (large > 0)
            std::printf("colour type %d: open + export + save / the 2 s goal %15.3f %8.2f\n", type, large,
                        large / GoalSeconds);
    }
    return 0;
}
