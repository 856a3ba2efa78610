// Laying out and rendering a text message: 2,000 characters of prose in
// Liberation Serif 8 pt ("Times New Roman") on 20 sign pages of 256 x 64
// (a page break after every 100 characters), through TKQEdit::Reformat and
// TKQEdit::RenderPage, against QTextDocument laying out the same paragraphs
// on pages of the same size and drawing each page into an image (what a user
// would otherwise reach for). Prints pages per second and the ratio ours /
// QTextDocument in time (above 1: we are slower).
#include "bench/benchsupport.h"
#include "foundation/fontfactory.h"
#include "textedit/kqedit.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextDocument>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <memory>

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
    return 0;
}
