// Typing into the text cell document: 100,000 characters, each at a random
// position (the caret moves there first), against QString::insert at the same
// positions. Two forms of ours: the bare cell insertion (InsertChars) and
// typing proper (InsertStyledText, framed by the caret attributes).
#include "textedit/kqedit.h"
#include "bench/benchsupport.h"

#include <QGuiApplication>
#include <QString>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int Inserts = 100000;

// Where each insertion goes, as a fraction of the text's length then.
const std::vector<double> &Positions()
{
    static const std::vector<double> positions = [] {
        std::mt19937 rng(42);
        std::uniform_real_distribution<double> fraction(0.0, 1.0);
        std::vector<double> v(Inserts);
        for (double &f : v)
            f = fraction(rng);
        return v;
    }();
    return positions;
}

// A position from 0 to length.
int At(double fraction, int length)
{
    return std::min(length, int(fraction * (length + 1)));
}

QChar Letter(int i)
{
    return QChar(char16_t(u'a' + i % 26));
}

void BM_Type_InsertChars(benchmark::State &state)
{
    for (auto _ : state) {
        TKQEdit e;
        for (int i = 0; i < Inserts; ++i) {
            e.MoveGap(e.PhysicalIndex(1 + At(Positions()[size_t(i)], e.TextLength())));
            e.InsertChars(QString(Letter(i)));
        }
        benchmark::DoNotOptimize(e.Cells.data());
    }
    state.SetItemsProcessed(state.iterations() * Inserts);
}

void BM_Type_InsertStyledText(benchmark::State &state)
{
    for (auto _ : state) {
        TKQEdit e;
        for (int i = 0; i < Inserts; ++i) {
            e.MoveGap(e.PhysicalIndex(1 + At(Positions()[size_t(i)], e.TextLength())));
            e.InsertStyledText(QString(Letter(i)));
        }
        benchmark::DoNotOptimize(e.Cells.data());
    }
    state.SetItemsProcessed(state.iterations() * Inserts);
}

void BM_Type_QStringInsert(benchmark::State &state)
{
    for (auto _ : state) {
        QString s;
        for (int i = 0; i < Inserts; ++i)
            s.insert(At(Positions()[size_t(i)], int(s.size())), Letter(i));
        benchmark::DoNotOptimize(s.constData());
    }
    state.SetItemsProcessed(state.iterations() * Inserts);
}

BENCHMARK(BM_Type_InsertChars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Type_InsertStyledText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Type_QStringInsert)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    TRatioReporter reporter;
    RunBenchmarks(argc, argv, reporter);

    const auto ref = reporter.Seconds.find("BM_Type_QStringInsert");
    if (ref == reporter.Seconds.end())
        return 0;
    std::printf("\n%-40s %14s %18s\n", "100,000 inserts at random positions", "ns per insert",
                "speed vs QString");
    std::printf("%-40s %14.1f %18s\n", "QString::insert", ref->second / Inserts * 1e9, "1.00");
    for (const char *name : {"BM_Type_InsertChars", "BM_Type_InsertStyledText"}) {
        const auto t = reporter.Seconds.find(name);
        if (t != reporter.Seconds.end())
            std::printf("%-40s %14.1f %18.2f\n", name + 8, t->second / Inserts * 1e9,
                        ref->second / t->second);
    }
    return 0;
}
