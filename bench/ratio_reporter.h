#pragma once

// A console reporter that keeps each benchmark's adjusted real time per
// iteration, so a program can print its ratio to the peer after the run.
// With repetitions it keeps their median, not the last repetition's time.

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace vesk_bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name != "median") continue;
                times_[name] = run.GetAdjustedRealTime();
                medians_[name] = true;
            } else if (!medians_[name]) {
                times_[name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double time_of(const std::string& name) const {
        auto it = times_.find(name);
        return it == times_.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, bool> medians_;  // names whose median came in
};

}  // namespace vesk_bench
