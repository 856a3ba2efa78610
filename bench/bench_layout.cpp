// Laying out and rendering a text message: 2,000 characters of prose in
// Liberation Serif 8 pt ("Times New Roman") on 20 sign pages of 256 x 64
// (a page break after every 100 characters), through TKQEdit::Reformat and
// TKQEdit::RenderPage, against QTextDocument laying out the same paragraphs
// on pages of the same size and drawing each page into an image (what a user
// would otherwise reach for). Prints pages per second and the ratio ours /
// QTextDocument in time (above 1: we are slower).
// Then keys typed at the end of 200 pages holding a time field, against the
// same text without it: each key lays out only what it changed, whether or
// not the text holds a field that follows the clock. Prints the ratio with
// field / without in time and the lines laid out per key.
#include "bench/benchsupport.h"
#include "foundation/fontfactory.h"
#include "textedit/kqedit.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextDocument>

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int CharCount = 2000, PageCount = 20;
constexpr int PageWidth = 256, PageHeight = 64;

QString Prose()
{
    const QString text = QStringLiteral(
        "The quick brown fox jumps over the lazy dog. PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS! "
        "Sphinx of black quartz, judge my vow; (wafting zephyrs quickly vexed jumbo). ");
    QString s;
    while (s.size() < CharCount)
        s += text;
    return s.left(CharCount);
}

std::unique_ptr<TKQEdit> MakeDocument()
{
    auto e = std::make_unique<TKQEdit>();
    e->PageWidth = PageWidth;
    e->PageHeight = PageHeight;
    const QString text = Prose();
    for (int i = 0; i < CharCount; i += CharCount / PageCount) {
        e->InsertChars(text.mid(i, CharCount / PageCount));
        if (i + CharCount / PageCount < CharCount) {
            e->GrowGap();
            e->Cells[size_t(e->GapStart++)] = kcPageBreak;
        }
    }
    e->Reformat();
    return e;
}

void BM_Layout(benchmark::State &state)
{
    auto e = MakeDocument();
    for (auto _ : state) {
        e->Reformat();
        benchmark::DoNotOptimize(e->TextInfo.Count());
    }
    if (e->TextInfo.Count() != PageCount)
        state.SkipWithError("unexpected page count");
    state.SetItemsProcessed(state.iterations() * PageCount);
}

void BM_LayoutAndRender(benchmark::State &state)
{
    auto e = MakeDocument();
    QImage page;
    for (auto _ : state) {
        e->Reformat();
        for (int p = 0; p < e->TextInfo.Count(); ++p)
            e->RenderPage(page, p);
        benchmark::DoNotOptimize(page.constBits());
    }
    state.SetItemsProcessed(state.iterations() * PageCount);
}

void BM_Qt_TextDocument(benchmark::State &state)
{
    const QString text = Prose();
    QString paragraphs;
    for (int i = 0; i < CharCount; i += CharCount / PageCount)
        paragraphs += text.mid(i, CharCount / PageCount) + QChar(QChar::ParagraphSeparator);
    const QFont font = MakeSignFont("Times New Roman", 8);
    QImage page(PageWidth, PageHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        QTextDocument doc;
        doc.setDefaultFont(font);
        doc.setDocumentMargin(0);
        doc.setPageSize(QSizeF(PageWidth, PageHeight));
        doc.setPlainText(paragraphs);
        const int pages = doc.pageCount();
        for (int p = 0; p < PageCount; ++p) {
            page.fill(Qt::black);
            QPainter painter(&page);
            PrepareTextPainter(painter);
            painter.translate(0, -p * PageHeight);
            doc.drawContents(&painter, QRectF(0, p * PageHeight, PageWidth, PageHeight));
        }
        benchmark::DoNotOptimize(pages);
        benchmark::DoNotOptimize(page.constBits());
    }
    state.SetItemsProcessed(state.iterations() * PageCount);
}

// ---- Keys into a text holding a clock field ----

constexpr int KeyPages = 200;

// An editor that counts the lines it lays out.
struct TCountingEdit : TKQEdit {
    int64_t Lines = 0;
    void FormatLine(TKQCanvas &canvas, TKQLineState &state) override
    {
        ++Lines;
        TKQEdit::FormatLine(canvas, state);
    }
};

// 200 pages of page-broken or flowing text, a time field on the first page
// or a letter in its place, the caret at the end.
void MakeKeyText(TKQEdit &e, bool flowing, bool field)
{
    e.PageWidth = PageWidth;
    e.PageHeight = PageHeight;
    e.InsertStyledText(QStringLiteral("Time "));
    if (field)
        e.InsertTimeField(TKQTimeFormat());
    else
        e.InsertStyledText(QStringLiteral("x"));
    const QString prose = Prose();
    for (int i = 0; e.TextInfo.Count() < KeyPages; ++i) {
        e.InsertStyledCell(flowing ? kcLineBreak : kcPageBreak);
        e.InsertStyledText(prose.mid((i * 37) % 1000, flowing ? 300 : 100));
        if (i % 20 == 19)
            e.Reformat();
    }
    e.Reformat();
    e.History.Clear();
}

void BM_Keys(benchmark::State &state, bool flowing, bool field)
{
    TCountingEdit e;
    MakeKeyText(e, flowing, field);
    e.Lines = 0;
    // Only the layouts are timed, not the undo history's records.
    for (auto _ : state) {
        e.History.RecordTypedCell('a');
        auto start = std::chrono::steady_clock::now();
        e.UpdateLayout();
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        e.History.RecordDelete(true);
        start = std::chrono::steady_clock::now();
        e.UpdateLayout();
        took += std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
    }
    state.counters["lines/key"] = double(e.Lines) / double(2 * state.iterations());
    state.counters["pages"] = e.TextInfo.Count();
}

BENCHMARK_CAPTURE(BM_Keys, breaks_plain, false, false)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Keys, breaks_clock, false, true)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Keys, flowing_plain, true, false)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Keys, flowing_clock, true, true)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_Qt_TextDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Layout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutAndRender)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    setenv("FREETYPE_PROPERTIES", "truetype:interpreter-version=35", 1);
    TRatioReporter reporter;
    RunBenchmarks(argc, argv, reporter);

    PrintRatioTable(reporter, "20 pages, 2,000 characters", "pages/s", "BM_Qt_TextDocument",
                    "QTextDocument layout + draw (reference)", PageCount,
                    {{"BM_Layout", "Reformat (layout only)"}, {"BM_LayoutAndRender", "Reformat + RenderPage"}},
                    44, 12);
    // Two keys an iteration: a letter and Backspace.
    for (const char *shape : {"breaks", "flowing"}) {
        const std::string plain = std::string("BM_Keys/") + shape + "_plain";
        const std::string clock = std::string("BM_Keys/") + shape + "_clock";
        const double without = reporter.SecondsOf(plain), with = reporter.SecondsOf(clock);
        if (without > 0 && with > 0)
            std::printf("\n200 pages, %s: a key %.1f us with a time field, %.1f us without: ratio %.2f\n",
                        shape, with * 5e5, without * 5e5, with / without);
    }
    return 0;
}
