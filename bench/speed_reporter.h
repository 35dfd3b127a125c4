// A console reporter of Google Benchmark that also keeps each benchmark's
// speed (bytes per second), so that a benchmark's main can print ratios of
// two of them after the run: with repetitions the median counts, else the
// one run.
#ifndef BENCH_SPEED_REPORTER_H
#define BENCH_SPEED_REPORTER_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class SpeedReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> speed;  // by run name, e.g. "BM_Lzx/text"
    std::map<std::string, bool> medians;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            auto it = r.counters.find("bytes_per_second");
            if (it == r.counters.end()) continue;
            const std::string base = r.run_name.str();
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                speed[base] = it->second, medians[base] = true;
            else if (r.run_type == Run::RT_Iteration && !medians[base])
                speed[base] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

#endif
