// Drawing sign text: 10,000 characters of Liberation Serif 12 pt ("Times New
// Roman") through TKQColor::DrawChar in plain colour, with an effect pattern
// and outlined, against QPainter::drawText of the same characters at the same
// places (the plain text output a user would otherwise reach for). Prints
// characters per second and the ratio ours / drawText in time (above 1: we
// are slower).
#include "foundation/fontfactory.h"
#include "foundation/kqcolor.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include "bench/benchsupport.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int CharCount = 10000;
constexpr int CanvasWidth = 1024, CanvasHeight = 768;

struct TPlacedChar {
    QChar Ch;
    int X, Y;
    TCellMetrics Metrics;
};

// The characters of a few lines of prose, laid out in rows across the canvas
// (rows wrap to the top when the canvas is full).
std::vector<TPlacedChar> Layout(const QFont &font, bool outlined)
{
    const QString text = QStringLiteral(
        "The quick brown fox jumps over the lazy dog. PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS! "
        "0123456789 Sphinx of black quartz, judge my vow; (wafting zephyrs quickly vexed jumbo). ");
    std::vector<TPlacedChar> chars;
    chars.reserve(CharCount);
    int x = 0, y = 0;
    for (int i = 0; i < CharCount; ++i) {
        TPlacedChar c;
        c.Ch = text.at(i % text.size());
        GetCharMetrics(cmABC | cmFontHeight, font, c.Ch, outlined, c.Metrics);
        if (x + c.Metrics.Width > CanvasWidth) {
            x = 0;
            y += c.Metrics.Height;
            if (y + c.Metrics.Height > CanvasHeight)
                y = 0;
        }
        c.X = x;
        c.Y = y;
        x += c.Metrics.Width;
        chars.push_back(c);
    }
    return chars;
}

QFont BenchFont()
{
    static const QFont font = MakeSignFont("Times New Roman", 12);
    return font;
}

void DrawWithKQColor(benchmark::State &state, int colorIndex, bool outlined)
{
    const QFont font = BenchFont();
    const std::vector<TPlacedChar> chars = Layout(font, outlined);
    QImage canvas(CanvasWidth, CanvasHeight, QImage::Format_RGB32);
    TKQColor color;
    color.SelectColor(colorIndex, false, 8);
    for (auto _ : state) {
        canvas.fill(Qt::black);
        QPainter p(&canvas);
        PrepareTextPainter(p);
        p.setFont(font);
        for (const TPlacedChar &c : chars)
            color.DrawChar(p, c.X, c.Y, c.Ch, c.Metrics, outlined, clWhite);
        p.end();
        benchmark::DoNotOptimize(canvas.constBits());
    }
    state.SetItemsProcessed(state.iterations() * CharCount);
}

void BM_DrawChar_Plain(benchmark::State &state) { DrawWithKQColor(state, 0, false); }
void BM_DrawChar_Effect(benchmark::State &state) { DrawWithKQColor(state, 5, false); }
void BM_DrawChar_Outlined(benchmark::State &state) { DrawWithKQColor(state, 0, true); }

void BM_Qt_DrawText(benchmark::State &state)
{
    const QFont font = BenchFont();
    const std::vector<TPlacedChar> chars = Layout(font, false);
    const int ascent = QFontMetrics(font).ascent();
    std::vector<QString> texts;
    for (const TPlacedChar &c : chars)
        texts.emplace_back(c.Ch);
    QImage canvas(CanvasWidth, CanvasHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        canvas.fill(Qt::black);
        QPainter p(&canvas);
        PrepareTextPainter(p);
        p.setFont(font);
        p.setPen(Qt::red);
        for (size_t i = 0; i < chars.size(); ++i)
            p.drawText(chars[i].X, chars[i].Y + ascent, texts[i]);
        p.end();
        benchmark::DoNotOptimize(canvas.constBits());
    }
    state.SetItemsProcessed(state.iterations() * CharCount);
}

BENCHMARK(BM_Qt_DrawText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawChar_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawChar_Effect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawChar_Outlined)->Unit(benchmark::kMillisecond);


}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Classic black-and-white hinting, as the program sets it at start-up.
    setenv("FREETYPE_PROPERTIES", "truetype:interpreter-version=35", 1);
    QGuiApplication app(argc, argv);
    std::printf("font: %s, %d px\n", qPrintable(QFontInfo(BenchFont()).family()), BenchFont().pixelSize());
    TRatioReporter reporter;
    RunBenchmarks(argc, argv, reporter);

    PrintRatioTable(reporter, "10,000 characters", "chars/s", "BM_Qt_DrawText", "QPainter::drawText (reference)",
                    CharCount,
                    {{"BM_DrawChar_Plain", "DrawChar plain"},
                     {"BM_DrawChar_Effect", "DrawChar effect 2 (index 5)"},
                     {"BM_DrawChar_Outlined", "DrawChar outlined"}},
                    40, 14);
    return 0;
}
