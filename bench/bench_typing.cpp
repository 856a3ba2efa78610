// Typing into a 50-page message: 1,000 characters one by one at the end and
// in the middle, each keystroke going through the editing view (the undo
// history, a new layout of the whole text, the view layout and the caret)
// and followed by a repaint of the view; against QTextEdit typing the same
// characters into the same text in a window of the same size (what a user
// would otherwise reach for). Prints keystrokes per second and the ratio ours
// / QTextEdit in time (above 1: we are slower); one 60 Hz frame is 16.7 ms.
// Then undo and redo of 10,000 edits: their time and the history's memory.
#include "bench/benchsupport.h"
#include "textedit/editcmds.h"
#include "textedit/widgets/kqeditview.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTextEdit>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {

constexpr int Pages = 50, CharsPerPage = 100, Keystrokes = 1000;
constexpr int WindowWidth = 800, WindowHeight = 600;

QString PageText(int page)
{
    QString s = QStringLiteral("Page %1: ").arg(page);
    while (s.size() < CharsPerPage)
        s += QStringLiteral("the quick brown fox jumps over the lazy dog ");
    return s.left(CharsPerPage);
}

void FillEditor(TKQEdit &e)
{
    e.PageWidth = 256;
    e.PageHeight = 64;
    for (int p = 0; p < Pages; ++p) {
        e.InsertStyledText(PageText(p));
        if (p + 1 < Pages)
            e.InsertStyledCell(kcPageBreak);
    }
    e.History.Clear();
    e.UpdateLayout();
}

void Key(QWidget *target, QChar c)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(target, &press);
}

void BM_OursTyping(benchmark::State &state, bool middle)
{
    TKQEdit e;
    FillEditor(e);
    TKQEditView view(e);
    view.resize(WindowWidth, WindowHeight);
    view.show();
    MoveCaret(e, middle ? e.PhysicalIndex(e.TextLength() / 2) : e.Capacity - 1);
    view.Changed();
    for (auto _ : state) {
        Key(&view, QLatin1Char('a'));
        view.viewport()->repaint();
    }
}

void BM_QTextEditTyping(benchmark::State &state, bool middle)
{
    QTextEdit edit;
    QString text;
    for (int p = 0; p < Pages; ++p)
        text += PageText(p) + QLatin1Char('\n');
    edit.setPlainText(text);
    edit.resize(WindowWidth, WindowHeight);
    edit.show();
    QTextCursor cursor = edit.textCursor();
    cursor.setPosition(middle ? int(text.size() / 2) : int(text.size() - 1));
    edit.setTextCursor(cursor);
    for (auto _ : state) {
        Key(&edit, QLatin1Char('a'));
        edit.viewport()->repaint();
    }
}

BENCHMARK_CAPTURE(BM_OursTyping, end, false)->Iterations(Keystrokes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OursTyping, middle, true)->Iterations(Keystrokes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QTextEditTyping, end, false)->Iterations(Keystrokes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QTextEditTyping, middle, true)->Iterations(Keystrokes)->Unit(benchmark::kMillisecond);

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
    for (const char *where : {"end", "middle"}) {
        const std::string ours = std::string("BM_OursTyping/") + where + "/iterations:1000";
        const std::string ref = std::string("BM_QTextEditTyping/") + where + "/iterations:1000";
        const double o = reporter.SecondsOf(ours), r = reporter.SecondsOf(ref);
        if (o > 0 && r > 0)
            std::printf("typing at the %-6s %8.2f ms per keystroke (QTextEdit %6.2f ms), ratio %.2f\n", where,
                        o * 1000, r * 1000, o / r);
    }
    const double undo = reporter.SecondsOf("BM_UndoRedo/iterations:3");
    if (undo > 0)
        std::printf("undo and redo of %d edits: %.1f ms\n", Edits, undo * 1000);
    return 0;
}
