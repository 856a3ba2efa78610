#pragma once
// Shared by the benchmark programs: a console reporter that also notes each
// run's time in seconds, so a program can print its ratio to the reference.
#include <benchmark/benchmark.h>
#include <map>
#include <string>
#include <vector>

class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                Seconds[run.benchmark_name()] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    // Seconds per iteration by benchmark name.
    std::map<std::string, double> Seconds;
};
