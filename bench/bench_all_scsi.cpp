// Sustained writes and reads of 256 KiB blocks on one virtual drive, after
// kro_all_scsi (every block a SCSI command on the pass-through node)
// against the same transfers through the tape driver, in the same run.
// Prints the SCSI route's throughput as a ratio to the tape driver's
// (target: at least 0.9).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kro.h"
#include "side_by_side.h"

namespace {

constexpr int kBlock = 256 * 1024;
constexpr int kBlocks = 256; // 64 MiB per pass

enum class Route { tape_driver, scsi };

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
    passes(state, d, route, [d] { return kro_write(d, kro::bench::pattern<kBlock>().data(), kBlock); });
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

// The two routes stand side by side.
KRO_SIDE_BY_SIDE(BM_TapeDriverWrite);
KRO_SIDE_BY_SIDE(BM_ScsiWrite);
KRO_SIDE_BY_SIDE(BM_TapeDriverRead);
KRO_SIDE_BY_SIDE(BM_ScsiRead);

} // namespace

int main(int argc, char **argv) {
    // Throughput of the SCSI route over the tape driver's: the inverse of
    // the time ratio.
    constexpr const char *label = "all-SCSI / tape driver throughput";
    return kro::bench::run_side_by_side(
        argc, argv, 2048,
        {{"write", label, "BM_TapeDriverWrite", "BM_ScsiWrite", "target >= 0.9"},
         {"read", label, "BM_TapeDriverRead", "BM_ScsiRead", "target >= 0.9"}});
}
