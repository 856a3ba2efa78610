#pragma once
// Shared by the benchmark programs: a console reporter that also notes each
// run's time in seconds, so a program can print its ratio to the reference,
// and the tables that print those ratios.
#include <QGuiApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
                const auto [it, fresh] = Seconds.try_emplace(run.benchmark_name(), seconds);
                if (!fresh && seconds < it->second)
                    it->second = seconds;
            }
    }
    // Seconds per iteration of the named benchmark, the fastest of its
    // repetitions (--benchmark_repetitions; the least disturbed on a busy
    // machine); 0 when it did not run (filtered out or failed).
    double SecondsOf(const std::string &name) const
    {
        const auto it = Seconds.find(name);
        return it == Seconds.end() ? 0 : it->second;
    }
    // Seconds per iteration by benchmark name.
    std::map<std::string, double> Seconds;
};

// The value of "--name N" on the command line, clamped to lo..hi, taken out
// of argv; fallback when it is not there.
inline int TakeIntFlag(int &argc, char **argv, const std::string &name, int fallback, int lo, int hi)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] == name) {
            const int value = std::clamp(std::atoi(argv[i + 1]), lo, hi);
            std::rotate(argv + i, argv + i + 2, argv + argc);
            argc -= 2;
            return value;
        }
    return fallback;
}

// Runs the benchmarks chosen on the command line through the reporter, under
// an offscreen Qt application (the program's own when it made one first).
inline void RunBenchmarks(int &argc, char **argv, TRatioReporter &reporter)
{
    std::optional<QGuiApplication> app;
    if (!QGuiApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app.emplace(argc, argv);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}

// One row of a speed table: our benchmark, the reference it is measured
// against, and the work one iteration does (in the table's unit).
struct TSpeedPair {
    const char *Ours, *Ref, *Label;
    double Work;
};

// Prints ours and the reference as work per second, and how many times faster
// ours is; pairs where either side did not run are left out.
inline void PrintSpeedTable(const TRatioReporter &reporter, const char *title, const char *oursHead,
                            const char *refHead, const char *speedHead, std::initializer_list<TSpeedPair> pairs)
{
    std::printf("\n%-36s %12s %12s %14s\n", title, oursHead, refHead, speedHead);
    for (const TSpeedPair &p : pairs) {
        const double ours = reporter.SecondsOf(p.Ours), ref = reporter.SecondsOf(p.Ref);
        if (ours > 0 && ref > 0)
            std::printf("%-36s %12.1f %12.1f %14.2f\n", p.Label, p.Work / ours, p.Work / ref, ref / ours);
    }
}

// One of our benchmarks in a ratio table, with the label it is printed under.
struct TRatioRow {
    const char *Name, *Label;
};

// Prints the reference and each of ours as work per second, with the ratio
// ours / reference in time (above 1: ours is slower); nothing when the
// reference did not run. labelWidth and rateWidth set the columns.
inline void PrintRatioTable(const TRatioReporter &reporter, const char *title, const char *rateHead,
                            const char *refName, const char *refLabel, double work,
                            std::initializer_list<TRatioRow> rows, int labelWidth, int rateWidth)
{
    const double ref = reporter.SecondsOf(refName);
    if (ref <= 0)
        return;
    std::printf("\n%-*s %*s %8s\n", labelWidth, title, rateWidth, rateHead, "ratio");
    std::printf("%-*s %*.0f %8s\n", labelWidth, refLabel, rateWidth, work / ref, "1.00");
    for (const TRatioRow &row : rows) {
        const double ours = reporter.SecondsOf(row.Name);
        if (ours > 0)
            std::printf("%-*s %*.0f %8.2f\n", labelWidth, row.Label, rateWidth, work / ours, ours / ref);
    }
}
