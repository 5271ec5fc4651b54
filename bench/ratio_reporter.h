#pragma once

// A console reporter that keeps each benchmark's adjusted real time per
// iteration, so a program can print its ratio to the peer after the run.

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace vesk_bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    double time_of(const std::string& name) const {
        auto it = times_.find(name);
        return it == times_.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace vesk_bench
