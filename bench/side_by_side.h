// What the benchmarks that compare two ways of doing the same transfers
// share: runs repeated side by side, a reporter that keeps their medians
// for the ratios printed at the end, a virtual drive of their own and the
// block their write passes send.
#pragma once

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "vdrive/vdrive.h"

// Medians of repeated runs damp the noise of a shared disk.
#define KRO_SIDE_BY_SIDE(fn)                                                                       \
    BENCHMARK(fn)                                                                                  \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->UseRealTime()                                                                            \
        ->Repetitions(9)                                                                           \
        ->ReportAggregatesOnly(true)

namespace kro::bench {

// Virtual drives 0 to `drives` - 1, each with a tape of `mb` megabytes (0:
// the persona's), in a temporary directory named by KRO_VDRIVE, removed with
// the object; `error` is empty when the drives are there.
class ScratchDrive {
  public:
    explicit ScratchDrive(std::uint64_t mb, int drives = 1) {
        char templ[] = "/tmp/kro_bench_XXXXXX";
        if (mkdtemp(templ) == nullptr) {
            error = "cannot make a temporary directory";
            return;
        }
        dir = templ;
        setenv("KRO_VDRIVE", dir.c_str(), 1);
        kro::vdrive::CreateOptions options;
        options.capacity_mb = mb;
        for (int n = 0; n < drives && error.empty(); ++n)
            error = kro::vdrive::create_drive(dir, n, options);
    }
    ~ScratchDrive() {
        std::error_code ec;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ec);
    }
    ScratchDrive(const ScratchDrive &) = delete;
    ScratchDrive &operator=(const ScratchDrive &) = delete;

    std::string dir;
    std::string error;
};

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

    // Prints "WHAT LABEL, median real time: R, median CPU time: C (TARGET)"
    // with the ratios of a by b, when both ran.
    void print_ratio(const char *what, const char *label, const char *a, const char *b,
                     const char *target) const {
        double real = 0, cpu = 0;
        if (ratio(a, b, real, cpu))
            std::printf("%-6s %s, median real time: %.3f, median CPU time: %.3f (%s)\n", what,
                        label, real, cpu, target);
    }

  private:
    std::map<std::string, double> real_, cpu_;
};

// The block the write passes send: `Size` bytes that are not all alike.
template <std::size_t Size> const std::vector<char> &pattern() {
    static const std::vector<char> block = [] {
        std::vector<char> v(Size);
        for (std::size_t i = 0; i < Size; ++i)
            v[i] = static_cast<char>(i * 131 + 7);
        return v;
    }();
    return block;
}

// One ratio line printed after the runs: what is compared, its label, the
// two benchmarks (numerator, denominator) and the target.
struct Ratio {
    const char *what;
    const char *label;
    const char *a;
    const char *b;
    const char *target;
};

// The runs, then the ratio lines, on whatever drives are there.
inline int run_ratios(int argc, char **argv, std::initializer_list<Ratio> ratios) {
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Ratio &r : ratios)
        reporter.print_ratio(r.what, r.label, r.a, r.b, r.target);
    benchmark::Shutdown();
    return 0;
}

// The main program of a side-by-side benchmark: a scratch drive of `mb`
// megabytes, the runs, then the ratio lines.
inline int run_side_by_side(int argc, char **argv, std::uint64_t mb,
                            std::initializer_list<Ratio> ratios) {
    const ScratchDrive drive(mb);
    if (!drive.error.empty()) {
        std::fprintf(stderr, "%s\n", drive.error.c_str());
        return 1;
    }
    return run_ratios(argc, argv, ratios);
}

} // namespace kro::bench
