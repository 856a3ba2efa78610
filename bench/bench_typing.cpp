// Typing into messages of 1, 10, 50 and 200 pages, at the end and in the
// middle, in two shapes of text: pages ended by page breaks, and flowing
// paragraphs ended by line breaks that the layout itself breaks into pages;
// in a window of 800 x 600 and in one of 1880 x 980 (a maximised window).
// Each step types a character and takes it back with Backspace, so the
// paragraph typed into keeps its length and every size does the same work.
// Each keystroke goes through the editing view (the undo history, the new
// layout, the view layout and the caret) and is followed by the paint it
// asked for, in a window shown and exposed; a keystroke that paints nothing
// fails the run. Against QTextEdit typing the same keys into the same text
// (a line per page or paragraph) in a window of the same size (what a user
// would otherwise reach for). Prints the median keystroke, the ratio ours /
// QTextEdit in time (above 1: we are slower) and ours against our own 1-page
// figure; one 60 Hz frame is 16.7 ms.
// The same typing with a full-colour 1920 x 1080 background picture behind
// the pages, against ours without one.
// Then undo and redo of 10,000 edits: their time and the history's memory.
#include "bench/benchsupport.h"
#include "foundation/signcolor.h"
#include "textedit/editcmds.h"
#include "textedit/widgets/kqeditview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTest>
#include <QTextEdit>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <tuple>

namespace {

constexpr int CharsPerPage = 100, CharsPerParagraph = 300, Steps = 500;
// Window widths, each with its height.
constexpr int WindowWidths[] = {800, 1880};
int WindowHeight(int width)
{
    return width == 800 ? 600 : 980;
}
constexpr int PageCounts[] = {1, 10, 50, 200};

QString Words(const QString &head, int length)
{
    QString s = head;
    while (s.size() < length)
        s += QStringLiteral("the quick brown fox jumps over the lazy dog ");
    return s.left(length);
}

// The shapes of text: pages ended by page breaks, or paragraphs ended by
// line breaks that flow over the pages.
enum class TShape { Breaks, Flowing };
const char *ShapeName(TShape shape)
{
    return shape == TShape::Breaks ? "breaks" : "flowing";
}

// The pieces into the text, each but the last ended by a break, in one style
// as a user types them: the format cells stand at the text's start only.
void PutPieces(TKQEdit &e, TShape shape, const std::vector<QString> &pieces)
{
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i == 0)
            e.InsertStyledText(pieces[i]);
        else
            e.InsertChars(pieces[i]);
        if (i + 1 < pieces.size())
            e.InsertFormatCell(shape == TShape::Breaks ? kcPageBreak : kcLineBreak);
    }
}

// The pieces of the text: a page each with page breaks; with flowing
// paragraphs as many as fill the pages on the bench's page size.
std::vector<QString> MakePieces(TShape shape, int pages)
{
    std::vector<QString> pieces;
    if (shape == TShape::Breaks) {
        for (int p = 0; p < pages; ++p)
            pieces.push_back(Words(QStringLiteral("Page %1: ").arg(p), CharsPerPage));
        return pieces;
    }
    TKQEdit e;
    e.PageWidth = 256;
    e.PageHeight = 64;
    do {
        if (!pieces.empty())
            e.InsertFormatCell(kcLineBreak);
        pieces.push_back(Words(QStringLiteral("Paragraph %1: ").arg(pieces.size()), CharsPerParagraph));
        if (pieces.size() == 1)
            e.InsertStyledText(pieces.back());
        else
            e.InsertChars(pieces.back());
        e.UpdateLayout();
    } while (e.TextInfo.Count() < pages);
    return pieces;
}

const std::vector<QString> &Pieces(TShape shape, int pages)
{
    static std::map<std::pair<TShape, int>, std::vector<QString>> made;
    auto it = made.find({shape, pages});
    if (it == made.end())
        it = made.emplace(std::pair{shape, pages}, MakePieces(shape, pages)).first;
    return it->second;
}

// Each keystroke's time in seconds, by side ("ours", "QTextEdit"), shape,
// place ("end", "middle"), window width and pages.
std::map<std::tuple<std::string, std::string, std::string, int, int>, std::vector<double>> KeystrokeTimes;
// Runs in which a keystroke painted nothing.
int Unpainted = 0;

void Key(QWidget *target, int key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
}

// Counts the paints of a window's client area.
struct PaintCounter : QObject {
    int Paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        Paints += event->type() == QEvent::Paint;
        return false;
    }
};

// Shows the window at its size and waits until it is exposed: a window that
// is not painted nothing.
bool Expose(QWidget &window, int width)
{
    window.resize(width, WindowHeight(width));
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

// Types "a" and Backspace, each followed by the paint it asked for, timing
// each keystroke; a keystroke that paints nothing fails the run.
void TypeAndTakeBack(benchmark::State &state, std::vector<double> &times, QWidget *target, QWidget *client)
{
    PaintCounter counter;
    client->installEventFilter(&counter);
    QCoreApplication::sendPostedEvents();
    QElapsedTimer timer;
    bool painted = true;
    for (auto _ : state) {
        for (const auto &[key, text] : {std::pair{int(Qt::Key_A), QStringLiteral("a")},
                                        std::pair{int(Qt::Key_Backspace), QString()}}) {
            const int before = counter.Paints;
            timer.start();
            Key(target, key, text);
            QCoreApplication::sendPostedEvents();  // the update the key asked for is painted
            times.push_back(double(timer.nsecsElapsed()) * 1e-9);
            painted = painted && counter.Paints > before;
        }
    }
    client->removeEventFilter(&counter);
    if (!painted) {
        ++Unpainted;
        state.SkipWithError("a keystroke painted nothing");
    }
}

// A full-colour picture whose every row differs, as a photograph's do.
QImage Photograph(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7 + y) & 0xFF, (y * 3) & 0xFF, (x + y * 5) & 0xFF));
    return image;
}

void BM_OursTyping(benchmark::State &state, TShape shape, bool middle, bool picture = false)
{
    const int pages = int(state.range(0)), width = int(state.range(1));
    TKQEdit e;
    e.PageWidth = 256;
    e.PageHeight = 64;
    PutPieces(e, shape, Pieces(shape, pages));
    if (picture)
        e.BackgroundPicture.SetBitmap(Photograph(1920, 1080), sctTriColour65536);
    e.History.Clear();
    e.UpdateLayout();
    TKQEditView view(e);
    if (!Expose(view, width)) {
        state.SkipWithError("the window was not exposed");
        return;
    }
    view.activateWindow();
    view.setFocus();
    MoveCaret(e, middle ? e.PhysicalIndex(e.TextLength() / 2) : e.Capacity - 1);
    view.Changed();
    TypeAndTakeBack(state,
                    KeystrokeTimes[{picture ? "ours+picture" : "ours", ShapeName(shape), middle ? "middle" : "end",
                                    width, pages}],
                    &view, view.viewport());
}

void BM_QTextEditTyping(benchmark::State &state, TShape shape, bool middle)
{
    const int pages = int(state.range(0)), width = int(state.range(1));
    const std::vector<QString> &pieces = Pieces(shape, pages);
    QString text;
    for (size_t i = 0; i < pieces.size(); ++i)
        text += pieces[i] + (i + 1 < pieces.size() ? QStringLiteral("\n") : QString());
    QTextEdit edit;
    edit.setPlainText(text);
    if (!Expose(edit, width)) {
        state.SkipWithError("the window was not exposed");
        return;
    }
    edit.activateWindow();
    edit.setFocus();
    QTextCursor cursor = edit.textCursor();
    cursor.setPosition(middle ? int(text.size() / 2) : int(text.size()));
    edit.setTextCursor(cursor);
    TypeAndTakeBack(state, KeystrokeTimes[{"QTextEdit", ShapeName(shape), middle ? "middle" : "end", width, pages}],
                    &edit, edit.viewport());
}

void Sizes(benchmark::internal::Benchmark *b)
{
    for (int width : WindowWidths)
        for (int pages : PageCounts)
            b->Args({pages, width});
    b->Iterations(Steps)->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(BM_OursTyping, breaks_end, TShape::Breaks, false)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_OursTyping, breaks_middle, TShape::Breaks, true)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_OursTyping, flowing_end, TShape::Flowing, false)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_OursTyping, flowing_middle, TShape::Flowing, true)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_OursTyping, breaks_end_picture, TShape::Breaks, false, true)
    ->Args({1, 800})
    ->Args({200, 800})
    ->Iterations(Steps)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QTextEditTyping, breaks_end, TShape::Breaks, false)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_QTextEditTyping, breaks_middle, TShape::Breaks, true)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_QTextEditTyping, flowing_end, TShape::Flowing, false)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_QTextEditTyping, flowing_middle, TShape::Flowing, true)->Apply(Sizes);

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

double MedianOf(const char *side, const char *shape, const char *where, int width, int pages)
{
    const auto it = KeystrokeTimes.find({side, shape, where, width, pages});
    return it == KeystrokeTimes.end() ? 0 : Median(it->second);
}

// 10,000 edits: runs of typing with a caret move after every tenth character,
// so the history holds some thousand records.
constexpr int Edits = 10000;

void BM_UndoRedo(benchmark::State &state)
{
    TKQEdit e;
    for (int i = 0; i < Edits; ++i) {
        const int32_t oldCaret = e.GapStart;
        if (i % 10 == 9) {
            MoveCaretLeft(e);
            e.History.RecordCaretMove(oldCaret, 0);
        }
        e.History.RecordTypedCell(TKQCell('a' + i % 26));
    }
    state.counters["records"] = e.History.Count();
    state.counters["history_bytes"] = double(e.History.StreamSize());
    for (auto _ : state) {
        while (e.History.CanUndo())
            e.History.Undo();
        while (e.History.CanRedo())
            e.History.Redo();
    }
}
BENCHMARK(BM_UndoRedo)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TRatioReporter reporter;
    RunBenchmarks(argc, argv, reporter);
    std::printf("\nmedian keystroke with its paint (ms)   window  pages    ours  QTextEdit  ours/QTextEdit  "
                "ours/ours at 1 page\n");
    for (int width : WindowWidths)
        for (const TShape shape : {TShape::Breaks, TShape::Flowing})
            for (const char *where : {"end", "middle"}) {
                const char *name = ShapeName(shape);
                const double onePage = MedianOf("ours", name, where, width, 1);
                for (int pages : PageCounts) {
                    const double o = MedianOf("ours", name, where, width, pages),
                                 r = MedianOf("QTextEdit", name, where, width, pages);
                    if (o > 0 && r > 0)
                        std::printf("%-7s typing at the %-6s %5dx%-4d %6d %7.3f %10.3f %15.2f %20.2f\n", name, where,
                                    width, WindowHeight(width), pages, o * 1000, r * 1000, o / r,
                                    onePage > 0 ? o / onePage : 0.0);
                }
            }
    std::printf("\nmedian keystroke with a 1920x1080 full-colour background (ms)  pages  with  without  "
                "with/without\n");
    for (int pages : {1, 200}) {
        const double with = MedianOf("ours+picture", "breaks", "end", 800, pages),
                     without = MedianOf("ours", "breaks", "end", 800, pages);
        if (with > 0 && without > 0)
            std::printf("breaks  typing at the end     800x600 %14d %7.3f %8.3f %13.2f\n", pages, with * 1000,
                        without * 1000, with / without);
    }
    const double undo = reporter.SecondsOf("BM_UndoRedo/iterations:3");
    if (undo > 0)
        std::printf("undo and redo of %d edits: %.1f ms\n", Edits, undo * 1000);
    if (Unpainted > 0) {
        std::printf("%d typing runs painted nothing for a keystroke\n", Unpainted);
        return 1;
    }
    return 0;
}
