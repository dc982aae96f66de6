// Sustained writes and reads of 256 KiB blocks on one virtual drive, after
// kro_all_scsi (every block a SCSI command on the pass-through node)
// against the same transfers through the tape driver, in the same run.
// Prints the SCSI route's throughput as a ratio to the tape driver's
// (target: at least 0.9).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kro.h"
#include "median_reporter.h"
#include "vdrive/vdrive.h"

namespace {

constexpr int kBlock = 256 * 1024;
constexpr int kBlocks = 256; // 64 MiB per pass

enum class Route { tape_driver, scsi };

const std::vector<char> &pattern() {
    static const std::vector<char> b = [] {
        std::vector<char> v(kBlock);
        for (int i = 0; i < kBlock; ++i)
            v[static_cast<std::size_t>(i)] = static_cast<char>(i * 131 + 7);
        return v;
    }();
    return b;
}

// A descriptor on the drive, switched to the route; null after reporting
// the failure to the benchmark.
kro_descriptor open_route(benchmark::State &state, Route route, int rdonly) {
    kro_descriptor d = kro_open_logical("/dev/nst0", kro_get_os(), "", rdonly);
    if (d == nullptr || (route == Route::scsi && kro_all_scsi(d) < 0)) {
        state.SkipWithError(kro_get_error(nullptr));
        if (d != nullptr)
            kro_close(d);
        return nullptr;
    }
    return d;
}

// Rewinds (and, on the tape driver's route, opens the device) outside the
// timed part, then moves kBlocks blocks one way.
template <class Transfer>
void passes(benchmark::State &state, kro_descriptor d, Route route, Transfer transfer) {
    for (auto _ : state) {
        state.PauseTiming();
        kro_rewind(d);
        if (route == Route::tape_driver)
            kro_open_dev(d);
        state.ResumeTiming();
        for (int i = 0; i < kBlocks; ++i)
            if (transfer() != kBlock) {
                state.SkipWithError(kro_get_error(nullptr));
                return;
            }
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kBlocks} * kBlock);
}

void write_pass(benchmark::State &state, Route route) {
    kro_descriptor d = open_route(state, route, 0);
    if (d == nullptr)
        return;
    passes(state, d, route, [d] { return kro_write(d, pattern().data(), kBlock); });
    kro_close(d);
}

void read_pass(benchmark::State &state, Route route) {
    kro_descriptor d = open_route(state, route, 1);
    if (d == nullptr)
        return;
    std::vector<char> in(kBlock);
    passes(state, d, route, [d, &in] { return kro_read(d, in.data(), kBlock); });
    kro_close(d);
}

void BM_TapeDriverWrite(benchmark::State &state) { write_pass(state, Route::tape_driver); }
void BM_ScsiWrite(benchmark::State &state) { write_pass(state, Route::scsi); }
void BM_TapeDriverRead(benchmark::State &state) { read_pass(state, Route::tape_driver); }
void BM_ScsiRead(benchmark::State &state) { read_pass(state, Route::scsi); }

// The two routes stand side by side; medians of repeated runs damp the
// noise of a shared disk.
#define KRO_SIDE_BY_SIDE(fn)                                                                       \
    BENCHMARK(fn)                                                                                  \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->UseRealTime()                                                                            \
        ->Repetitions(9)                                                                           \
        ->ReportAggregatesOnly(true)
KRO_SIDE_BY_SIDE(BM_TapeDriverWrite);
KRO_SIDE_BY_SIDE(BM_ScsiWrite);
KRO_SIDE_BY_SIDE(BM_TapeDriverRead);
KRO_SIDE_BY_SIDE(BM_ScsiRead);

// Throughput of the SCSI route over the tape driver's: the inverse of the
// time ratio.
void print_ratio(const kro::bench::MedianReporter &reporter, const char *what, const char *scsi,
                 const char *tape_driver) {
    double real = 0, cpu = 0;
    if (reporter.ratio(tape_driver, scsi, real, cpu))
        std::printf("%-6s all-SCSI / tape driver throughput, median real time: %.3f, median CPU "
                    "time: %.3f (target >= 0.9)\n",
                    what, real, cpu);
}

} // namespace

int main(int argc, char **argv) {
    char templ[] = "/tmp/kro_bench_XXXXXX";
    if (mkdtemp(templ) == nullptr)
        return 1;
    const std::string dir = templ;
    setenv("KRO_VDRIVE", dir.c_str(), 1);
    kro::vdrive::CreateOptions options;
    options.capacity_mb = 2048;
    const std::string err = kro::vdrive::create_drive(dir, 0, options);
    if (!err.empty()) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    kro::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratio(reporter, "write", "BM_ScsiWrite", "BM_TapeDriverWrite");
    print_ratio(reporter, "read", "BM_ScsiRead", "BM_TapeDriverRead");
    benchmark::Shutdown();

    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
