// A console reporter that keeps the median times of repeated runs, so
// that a benchmark can print the ratios of runs that stood side by side.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace kro::bench {

class MedianReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs)
            if (!r.error_occurred && r.aggregate_name == "median") {
                real_[r.run_name.function_name] = r.GetAdjustedRealTime();
                cpu_[r.run_name.function_name] = r.GetAdjustedCPUTime();
            }
    }
    // The median real and CPU times of a by b; false when either is missing.
    bool ratio(const char *a, const char *b, double &real, double &cpu) const {
        auto x = real_.find(a), y = real_.find(b);
        if (x == real_.end() || y == real_.end() || y->second <= 0 || cpu_.at(b) <= 0)
            return false;
        real = x->second / y->second;
        cpu = cpu_.at(a) / cpu_.at(b);
        return true;
    }

  private:
    std::map<std::string, double> real_, cpu_;
};

} // namespace kro::bench
