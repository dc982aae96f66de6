// Throughput of the virtual drive through the device layer against plain
// file I/O of the same bytes in the same directory: 1 GiB written and read
// back in 256 KiB blocks. Prints the ratio of the two (target: 0.8 or more).
#include "device/device.h"
#include "vdrive/vdrive.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/mtio.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kBlock = 256 * 1024;
constexpr size_t kTotal = size_t{1} << 30;
// 1 GiB in 256 KiB blocks: 2^30 / 2^18 = 4096 blocks per pass.
constexpr size_t kBlocks = kTotal / kBlock;

// Set by main before the benchmarks run; the plain file goes here, so both sides write to the same
// directory as the drive.
std::string g_dir;

std::vector<char> &block() {
    // Built once on first use and shared by both sides; byte i is (i * 131 + 7) cut to a char, so
    // byte 0 is 7 and byte 1 is 138.
    static std::vector<char> b = [] {
        std::vector<char> v(kBlock);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<char>(i * 131 + 7);
        return v;
    }();
    return b;
}

void rewind(benchmark::State &state, int fd) {
    struct mtop op {
        MTREW, 1
    };
    // Only records the error on the state; the caller's passes still go on.
    if (kro::device::ioctl(fd, MTIOCTOP, &op) != 0)
        state.SkipWithError("rewind failed");
}

void BM_VirtualDrive(benchmark::State &state) {
    int fd = kro::device::open("/dev/nst0", O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        state.SkipWithError("cannot open the virtual drive");
        return;
    }
    std::vector<char> in(kBlock);
    // Each iteration writes the whole gigabyte and reads it back; the rewinds are not paused, so
    // they are part of the timed work.
    for (auto _ : state) {
        rewind(state, fd);
        for (size_t i = 0; i < kBlocks; ++i)
            if (kro::device::write(fd, block().data(), kBlock) != static_cast<ssize_t>(kBlock)) {
                state.SkipWithError("write failed");
                break;
            }
        rewind(state, fd);
        for (size_t i = 0; i < kBlocks; ++i)
            if (kro::device::read(fd, in.data(), kBlock) != static_cast<ssize_t>(kBlock)) {
                state.SkipWithError("read failed");
                break;
            }
    }
    kro::device::close(fd);
    // Each iteration moves the gigabyte twice, once out and once back: 3 iterations report 6 GiB.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kTotal));
}

void BM_PlainFile(benchmark::State &state) {
    std::string path = g_dir + "/plain";
    // O_TRUNC empties the file only at this open; later iterations write over the bytes already
    // there.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        state.SkipWithError("cannot create the plain file");
        return;
    }
    std::vector<char> in(kBlock);
    for (auto _ : state) {
        // Written over from its start, as the tape is from its beginning:
        // neither side gives its space back between rounds.
        if (::lseek(fd, 0, SEEK_SET) != 0)
            state.SkipWithError("seek failed");
        for (size_t i = 0; i < kBlocks; ++i)
            if (::write(fd, block().data(), kBlock) != static_cast<ssize_t>(kBlock)) {
                state.SkipWithError("write failed");
                break;
            }
        ::lseek(fd, 0, SEEK_SET);
        for (size_t i = 0; i < kBlocks; ++i)
            if (::read(fd, in.data(), kBlock) != static_cast<ssize_t>(kBlock)) {
                state.SkipWithError("read failed");
                break;
            }
    }
    ::close(fd);
    ::unlink(path.c_str());
    // Counted as on the drive side, twice the gigabyte per iteration, so the two byte rates
    // compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kTotal));
}

// Fixed at 3 iterations each, timed by the wall clock so that waiting on I/O counts; the plain
// file is registered first.
BENCHMARK(BM_PlainFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_VirtualDrive)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Keeps the time per iteration of each benchmark for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Keeps the per-iteration real time of each benchmark by function name; with no repetitions
    // there is one such run per benchmark, and a later run of the same name would replace it.
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                seconds_[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Public so that main reads the times directly; both are in the same unit, so their quotient
    // has none.
    std::map<std::string, double> seconds_;
};

} // namespace

int main(int argc, char **argv) {
    char tmpl[] = "/tmp/kro-bench-vdrive-XXXXXX";
    std::string base = std::getenv("TMPDIR")
                           ? std::string(std::getenv("TMPDIR")) + "/kro-bench-vdrive-XXXXXX"
                           : std::string(tmpl);
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    g_dir = buf.data();
    ::setenv("KRO_VDRIVE", g_dir.c_str(), 1);
    int status = 0;
    kro::vdrive::CreateOptions options;
    // 4096 MB leaves the 1 GiB written per pass far from the end of the medium.
    options.capacity_mb = 4096; // room for the gigabyte before the early-warning zone
    if (std::string e = kro::vdrive::create_drive(g_dir, 0, options); !e.empty()) {
        std::fprintf(stderr, "bench_vdrive: %s\n", e.c_str());
        status = 1;
    } else {
        // Reached only once the drive exists; on a failed creation no benchmark runs and the
        // status is 1.
        benchmark::Initialize(&argc, argv);
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        auto plain = reporter.seconds_.find("BM_PlainFile");
        auto virt = reporter.seconds_.find("BM_VirtualDrive");
        // Plain time over drive time is drive throughput over plain throughput: 2000 ms plain
        // against 2500 ms on the drive gives 0.80; the check on virt keeps the division away from
        // zero.
        if (plain != reporter.seconds_.end() && virt != reporter.seconds_.end() && virt->second > 0)
            std::printf("throughput ratio virtual drive / plain file: %.2f (target 0.80 or more)\n",
                        plain->second / virt->second);
    }
    // Runs on both paths; the drive is removed first because the following rmdir only removes an
    // empty directory.
    kro::vdrive::remove_drive(g_dir, 0);
    ::rmdir(g_dir.c_str());
    return status;
}
