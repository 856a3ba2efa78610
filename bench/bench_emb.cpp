// Page export: a 256 x 64 page of Liberation Serif 12 pt ("Times New Roman")
// with a time, a sensor and a countdown field exported as a whole ".emb" page
// file for the colour types 1 (planes) and 8 (24-bit rows), against painting
// the same page and saving it as PNG with Qt (what a user would otherwise do
// to get a compressed picture of the page). Prints pages per second and the
// ratio ours / reference in time (above 1: we are slower; ours also draws
// every field's glyph table).
#include "textedit/embedded.h"

#include "foundation/common.h"
#include "foundation/datetimefmt.h"
#include "textedit/kqedit.h"

#include "bench/benchsupport.h"

#include <QBuffer>
#include <QDate>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<TKQEdit> MakePage()
{
    auto edit = std::make_unique<TKQEdit>();
    edit->PageWidth = 256;
    edit->PageHeight = 64;
    edit->SelectedFont = TKQFont(QStringLiteral("Times New Roman"), 1, 0, 12);
    const TDateTime now = DateTimeFromQDateTime(QDateTime(QDate(2026, 6, 1), QTime(12, 0)));
    edit->NowFunc = [now] { return now; };
    edit->InsertStyledText(QStringLiteral("Today "));
    TKQTimeFormat time;
    time.SetFormat(QStringLiteral("dddd d mmmm yyyy hh:nn"));
    edit->InsertTimeField(time);
    edit->InsertStyledText(QStringLiteral("\nTemperature "));
    edit->InsertTempField(TKQTempFormat());
    edit->InsertStyledText(QStringLiteral("\nNew year in "));
    edit->InsertCountdownField(TKQDecounter(now));
    edit->UpdateLayout();
    return edit;
}

void BM_Export(benchmark::State &state)
{
    const int32_t colorType = int32_t(state.range(0));
    auto edit = MakePage();
    for (auto _ : state) {
        const QByteArray file = ExportPageFile(*edit, 0, colorType);
        benchmark::DoNotOptimize(file.constData());
    }
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Qt_RenderPng(benchmark::State &state)
{
    auto edit = MakePage();
    for (auto _ : state) {
        QImage page;
        edit->RenderPage(page, 0);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        page.save(&buffer, "PNG");
        benchmark::DoNotOptimize(bytes.constData());
    }
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Qt_RenderPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    setenv("FREETYPE_PROPERTIES", "truetype:interpreter-version=35", 1);
    TRatioReporter reporter;
    RunBenchmarks(argc, argv, reporter);

    PrintRatioTable(reporter, "256 x 64 page, three fields", "pages/s", "BM_Qt_RenderPng",
                    "RenderPage + QImage PNG (reference)", 1,
                    {{"BM_Export/1", "ExportPageFile, colour type 1 (planes)"},
                     {"BM_Export/8", "ExportPageFile, colour type 8 (24-bit)"}},
                    44, 10);
    return 0;
}
