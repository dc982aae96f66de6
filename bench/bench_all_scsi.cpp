// Sustained writes and reads of 256 KiB and 1 MiB blocks on one virtual
// drive, after kro_all_scsi (every block a SCSI command on the pass-through
// node) against the same transfers through the tape driver, in the same
// run. Prints the SCSI route's throughput as a ratio to the tape driver's
// for each block size (target: at least 0.9).
//
// With KRO_BENCH_TAPE naming a tape device (/dev/nst0) the two routes run
// on that drive instead, in front of the kernel's st and sg drivers (see
// kernel_all_scsi/).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kro.h"
#include "side_by_side.h"

namespace {

constexpr int kPassBytes = 64 << 20;

enum class Route { tape_driver, scsi };

// Blocks start on a page, as a program that cares for speed keeps them:
// the kernel's drivers move a block straight to or from such a buffer (the
// tape driver always, the generic-SCSI driver when allowed) and copy any
// other through pages of their own.
struct Free {
    void operator()(char *p) const { std::free(p); }
};
using Buffer = std::unique_ptr<char, Free>;
Buffer aligned_block(int size) {
    return Buffer(static_cast<char *>(std::aligned_alloc(4096, static_cast<std::size_t>(size))));
}

// A descriptor on the drive, switched to the route; null after reporting
// the failure to the benchmark.
kro_descriptor open_route(benchmark::State &state, Route route, int rdonly) {
    const char *tape = std::getenv("KRO_BENCH_TAPE");
    kro_descriptor d =
        kro_open_logical(tape != nullptr ? tape : "/dev/nst0", kro_get_os(), "", rdonly);
    if (d == nullptr || (route == Route::scsi && kro_all_scsi(d) < 0)) {
        state.SkipWithError(kro_get_error(nullptr));
        if (d != nullptr)
            kro_close(d);
        return nullptr;
    }
    return d;
}

// Rewinds (and, on the tape driver's route, opens the device) outside the
// timed part, then moves a pass of Block-byte blocks one way.
template <int Block, class Transfer>
void passes(benchmark::State &state, kro_descriptor d, Route route, Transfer transfer) {
    constexpr int blocks = kPassBytes / Block;
    for (auto _ : state) {
        state.PauseTiming();
        kro_rewind(d);
        if (route == Route::tape_driver)
            kro_open_dev(d);
        state.ResumeTiming();
        for (int i = 0; i < blocks; ++i)
            if (transfer() != Block) {
                state.SkipWithError(kro_get_error(nullptr));
                return;
            }
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kPassBytes});
}

template <int Block> void write_pass(benchmark::State &state, Route route) {
    kro_descriptor d = open_route(state, route, 0);
    if (d == nullptr)
        return;
    const Buffer out = aligned_block(Block);
    std::memcpy(out.get(), kro::bench::pattern<Block>().data(), Block);
    passes<Block>(state, d, route, [d, &out] { return kro_write(d, out.get(), Block); });
    kro_close(d);
}

template <int Block> void read_pass(benchmark::State &state, Route route) {
    kro_descriptor d = open_route(state, route, 1);
    if (d == nullptr)
        return;
    const Buffer in = aligned_block(Block);
    passes<Block>(state, d, route, [d, &in] { return kro_read(d, in.get(), Block); });
    kro_close(d);
}

template <int Block> void BM_TapeDriverWrite(benchmark::State &state) {
    write_pass<Block>(state, Route::tape_driver);
}
template <int Block> void BM_ScsiWrite(benchmark::State &state) {
    write_pass<Block>(state, Route::scsi);
}
template <int Block> void BM_TapeDriverRead(benchmark::State &state) {
    read_pass<Block>(state, Route::tape_driver);
}
template <int Block> void BM_ScsiRead(benchmark::State &state) {
    read_pass<Block>(state, Route::scsi);
}

constexpr int k256K = 256 << 10;
constexpr int k1M = 1 << 20;

// The two routes stand side by side, block size by block size.
KRO_SIDE_BY_SIDE(BM_TapeDriverWrite<k256K>);
KRO_SIDE_BY_SIDE(BM_ScsiWrite<k256K>);
KRO_SIDE_BY_SIDE(BM_TapeDriverRead<k256K>);
KRO_SIDE_BY_SIDE(BM_ScsiRead<k256K>);
KRO_SIDE_BY_SIDE(BM_TapeDriverWrite<k1M>);
KRO_SIDE_BY_SIDE(BM_ScsiWrite<k1M>);
KRO_SIDE_BY_SIDE(BM_TapeDriverRead<k1M>);
KRO_SIDE_BY_SIDE(BM_ScsiRead<k1M>);

} // namespace

int main(int argc, char **argv) {
    // Throughput of the SCSI route over the tape driver's: the inverse of
    // the time ratio.
    constexpr const char *label = "all-SCSI / tape driver throughput";
    const std::initializer_list<kro::bench::Ratio> ratios = {
        {"write 256 KiB", label, "BM_TapeDriverWrite<k256K>", "BM_ScsiWrite<k256K>", "target >= 0.9"},
        {"read 256 KiB", label, "BM_TapeDriverRead<k256K>", "BM_ScsiRead<k256K>", "target >= 0.9"},
        {"write 1 MiB", label, "BM_TapeDriverWrite<k1M>", "BM_ScsiWrite<k1M>", "target >= 0.9"},
        {"read 1 MiB", label, "BM_TapeDriverRead<k1M>", "BM_ScsiRead<k1M>", "target >= 0.9"}};
    if (std::getenv("KRO_BENCH_TAPE") != nullptr)
        return kro::bench::run_ratios(argc, argv, ratios);
    return kro::bench::run_side_by_side(argc, argv, 2048, ratios);
}
