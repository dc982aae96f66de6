// Sustained kro_write and kro_read of 256 KiB blocks on a virtual drive,
// against the same transfers made directly through the device layer, in the
// same run. Prints the library's cost as a ratio to the raw transfers
// (target: at most 1.05) and the device-layer calls each block needs
// (target: one, the transfer itself).
//
// The device layer's calls are counted through its hook.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mtio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/device.h"
#include "kro.h"
#include "side_by_side.h"

namespace {

// Running count of every device-layer call, of any kind, made since the hook was installed; the
// benchmarks read it before and after each timed loop and keep only the difference.
long g_device_calls = 0;

// Installed by main as the device layer's hook before any benchmark runs, so every open, ioctl,
// read and write through the layer bumps the count alike.
void count_device_call(kro::device::Call) { ++g_device_calls; }

constexpr int kBlock = 256 * 1024;
// 256 blocks of 256 KiB make 64 MiB, which is what each iteration reports as processed.
constexpr int kBlocks = 256; // 64 MiB per pass

// The device calls made per block inside the timed loops.
void report_calls(benchmark::State &state, long calls) {
    // Calls over blocks moved: 3 iterations that made 768 transfer calls give 768 / (3 * 256) =
    // 1.0, the target of one call per block.
    state.counters["device_calls_per_block"] =
        static_cast<double>(calls) / static_cast<double>(state.iterations() * kBlocks);
    state.SetBytesProcessed(state.iterations() * int64_t{kBlocks} * kBlock);
}

bool raw_rewind(int fd) {
    struct mtop op = {MTREW, 1};
    return kro::device::ioctl(fd, MTIOCTOP, &op) == 0;
}

void BM_RawWrite(benchmark::State &state) {
    const int fd = kro::device::open("/dev/nst0", O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        state.SkipWithError("cannot open the virtual drive");
        return;
    }
    long calls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The rewind goes through the device layer too, but it happens before the baseline is
        // taken, so its ioctl stays out of the per-block count.
        raw_rewind(fd);
        const long before = g_device_calls;
        state.ResumeTiming();
        for (int i = 0; i < kBlocks; ++i)
            if (kro::device::write(fd, kro::bench::pattern<kBlock>().data(), kBlock) != kBlock) {
                state.SkipWithError("write failed");
                break;
            }
        // Taken after the inner loop, so a pass cut short by an error still adds the calls it did
        // make.
        calls += g_device_calls - before;
    }
    kro::device::close(fd);
    report_calls(state, calls);
}

void BM_KroWrite(benchmark::State &state) {
    // The last argument is 0 here and 1 in BM_KroRead, matching the write and read sides.
    kro_descriptor d = kro_open_logical("/dev/nst0", kro_get_os(), "", 0);
    if (d == nullptr) {
        state.SkipWithError("cannot open the drive");
        return;
    }
    long calls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Rewinding and reopening happen while paused and before the baseline, so neither their
        // time nor their device calls count against the library; only the transfers do.
        kro_rewind(d);
        kro_open_dev(d);
        const long before = g_device_calls;
        state.ResumeTiming();
        for (int i = 0; i < kBlocks; ++i)
            if (kro_write(d, kro::bench::pattern<kBlock>().data(), kBlock) != kBlock) {
                state.SkipWithError(kro_get_error(nullptr));
                break;
            }
        calls += g_device_calls - before;
    }
    kro_close(d);
    report_calls(state, calls);
}

void BM_RawRead(benchmark::State &state) {
    const int fd = kro::device::open("/dev/nst0", O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        state.SkipWithError("cannot open the virtual drive");
        return;
    }
    // One buffer reused for every block, so no allocation falls inside the timed loop.
    std::vector<char> in(kBlock);
    long calls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        raw_rewind(fd);
        const long before = g_device_calls;
        state.ResumeTiming();
        for (int i = 0; i < kBlocks; ++i)
            if (kro::device::read(fd, in.data(), kBlock) != kBlock) {
                state.SkipWithError("read failed");
                break;
            }
        calls += g_device_calls - before;
    }
    kro::device::close(fd);
    report_calls(state, calls);
}

void BM_KroRead(benchmark::State &state) {
    kro_descriptor d = kro_open_logical("/dev/nst0", kro_get_os(), "", 1);
    if (d == nullptr) {
        state.SkipWithError("cannot open the drive");
        return;
    }
    std::vector<char> in(kBlock);
    long calls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        kro_rewind(d);
        kro_open_dev(d);
        const long before = g_device_calls;
        state.ResumeTiming();
        for (int i = 0; i < kBlocks; ++i)
            if (kro_read(d, in.data(), kBlock) != kBlock) {
                state.SkipWithError(kro_get_error(nullptr));
                break;
            }
        calls += g_device_calls - before;
    }
    kro_close(d);
    report_calls(state, calls);
}

// Raw and library runs stand side by side.
KRO_SIDE_BY_SIDE(BM_RawWrite);
KRO_SIDE_BY_SIDE(BM_KroWrite);
KRO_SIDE_BY_SIDE(BM_RawRead);
KRO_SIDE_BY_SIDE(BM_KroRead);

} // namespace

int main(int argc, char **argv) {
    // Set before the benchmarks run, so the count covers every call they make.
    kro::device::set_hook(count_device_call);
    // Each entry pairs a library benchmark with its raw counterpart under the label kro / raw,
    // with the target that ratio is held to.
    return kro::bench::run_side_by_side(
        argc, argv, 2048,
        {{"write", "kro / raw", "BM_KroWrite", "BM_RawWrite", "target <= 1.05"},
         {"read", "kro / raw", "BM_KroRead", "BM_RawRead", "target <= 1.05"}});
}
