// kro_copy between two virtual drives against copying the same bytes block
// by block with read and write into a plain file, in the same run and the
// same directory: a 1 GiB tape of 64 KiB blocks (one file, closed by a
// double file mark).
// The real program is run for each copy, so its opens, the drive
// identification and the closing file marks are part of the measure.
// Prints the throughput ratio copy / plain files (target: 0.9 or more).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <linux/mtio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/device.h"
#include "vdrive/drive.h"
#include "vdrive/vdrive.h"

extern char **environ;

namespace {

constexpr size_t kBlock = 64 * 1024;
constexpr size_t kTotal = size_t{1} << 30;
constexpr size_t kBlocks = kTotal / kBlock;

std::string g_dir;

const std::vector<char> &pattern() {
    static const std::vector<char> b = [] {
        std::vector<char> v(kBlock);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<char>(i * 131 + 7);
        return v;
    }();
    return b;
}

bool mtop(int fd, short op, int count) {
    struct mtop m {
        op, count
    };
    return kro::device::ioctl(fd, MTIOCTOP, &m) == 0;
}

// The input tape on drive 0: kBlocks blocks, two file marks, rewound.
std::string write_input_tape() {
    const int fd = kro::device::open("/dev/nst0", O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return "cannot open drive 0";
    bool ok = mtop(fd, MTREW, 1);
    for (size_t i = 0; ok && i < kBlocks; ++i)
        ok = kro::device::write(fd, pattern().data(), kBlock) == static_cast<ssize_t>(kBlock);
    ok = ok && mtop(fd, MTWEOF, 2) && mtop(fd, MTREW, 1);
    kro::device::close(fd);
    return ok ? "" : "cannot write the input tape";
}

bool rewind_input() {
    const int fd = kro::device::open("/dev/nst0", O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool ok = mtop(fd, MTREW, 1);
    kro::device::close(fd);
    return ok;
}

kro::vdrive::CreateOptions drive_options() {
    kro::vdrive::CreateOptions options;
    options.capacity_mb = 4096; // the gigabyte stays clear of the early-warning zone
    return options;
}

// One run of kro_copy, its messages discarded; true for a complete copy (status 0).
bool run_copy() {
    const char *argv[] = {"kro_copy", "-i", "/dev/nst0", "-o", "/dev/nst1", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, KRO_COPY_PROGRAM, &actions, nullptr,
                               const_cast<char *const *>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The output holds the whole input: every block, then file marks only.
bool output_complete() {
    std::vector<kro::vdrive::TapeObject> objects;
    if (!kro::vdrive::tape_objects(g_dir, 1, 0, objects).empty() || objects.size() < kBlocks + 2)
        return false;
    for (size_t i = 0; i < objects.size(); ++i) {
        const bool block = objects[i].kind == kro::vdrive::ObjectKind::Block;
        if (block != (i < kBlocks) || (block && objects[i].length != kBlock))
            return false;
    }
    return true;
}

// Writes back what the preparation or the previous copy left dirty, so
// that no copy pays for another's bytes.
void settle() { ::sync(); }

// Rewinds the input and writes back what is dirty; kro_copy rewinds the
// output itself and records over the previous copy.
bool ready_kro_copy() {
    const bool ready = rewind_input();
    settle();
    return ready;
}

// The plain side reads the very bytes the tape copy reads: the input tape's
// data file. Two files of the same bytes can sit in the page cache so
// differently (folio sizes, placement) that reading one takes half as long
// again as reading the other; one file for both sides keeps that out.
std::string plain_input() {
    return kro::vdrive::partition_file(kro::vdrive::drive_directory(g_dir, 0), 0, "dat");
}

std::string plain_output() { return g_dir + "/plain_out"; }

// The plain side's files for one copy: the input from its start and the
// output rewritten from its start over the previous copy, as the output
// tape is. Neither side frees and reallocates a gigabyte of page cache per
// copy: in a virtual machine whose host takes freed memory back, that
// costs more than the copy, at random, on either side.
struct PlainFiles {
    int in = -1;
    int out = -1;
    PlainFiles() {
        in = ::open(plain_input().c_str(), O_RDONLY);
        out = ::open(plain_output().c_str(), O_WRONLY | O_CREAT, 0600);
        settle();
    }
    ~PlainFiles() {
        if (in >= 0)
            ::close(in);
        if (out >= 0)
            ::close(out);
    }
    PlainFiles(const PlainFiles &) = delete;
    PlainFiles &operator=(const PlainFiles &) = delete;
    bool ok() const { return in >= 0 && out >= 0; }
};

// Block by block with read and write, as the tape copy goes.
bool plain_copy(const PlainFiles &files) {
    static std::vector<char> buf(kBlock);
    for (;;) {
        const ssize_t got = ::read(files.in, buf.data(), kBlock);
        if (got == 0)
            return true;
        if (got < 0 || ::write(files.out, buf.data(), static_cast<size_t>(got)) != got)
            return false;
    }
}

void BM_KroCopy(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        const bool ready = ready_kro_copy();
        state.ResumeTiming();
        if (!ready || !run_copy()) {
            state.SkipWithError("kro_copy did not run");
            break;
        }
    }
    if (!output_complete())
        state.SkipWithError("the output tape is not a full copy of the input");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

void BM_PlainFileCopy(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto files = std::make_unique<PlainFiles>();
        state.ResumeTiming();
        if (!files->ok() || !plain_copy(*files)) {
            state.SkipWithError("the plain file copy failed");
            break;
        }
        state.PauseTiming();
        files.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

// One untimed copy of each kind, so that the first copy of a side does not
// pay for creating its output.
std::string warm_up() {
    if (!ready_kro_copy() || !run_copy())
        return "the warm-up kro_copy failed";
    PlainFiles files;
    if (!files.ok() || !plain_copy(files))
        return "the warm-up plain copy failed";
    return "";
}

// Single copies, repeated; the repetitions of the two sides are interleaved
// (see main) so that a burst of load on the machine hits both alike.
BENCHMARK(BM_PlainFileCopy)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(9)
    ->UseRealTime();
BENCHMARK(BM_KroCopy)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9)->UseRealTime();

// Keeps the times of the single copies of each side for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                seconds_[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
        ConsoleReporter::ReportRuns(runs);
    }
    // Throughput of kro_copy over the plain copy, from the fastest copies
    // of each side and from their medians; false when a side has no runs.
    bool ratios(double &fastest, double &median) const {
        auto plain = seconds_.find("BM_PlainFileCopy"), copy = seconds_.find("BM_KroCopy");
        if (plain == seconds_.end() || copy == seconds_.end())
            return false;
        std::vector<double> p = plain->second, c = copy->second;
        std::sort(p.begin(), p.end());
        std::sort(c.begin(), c.end());
        if (p.empty() || c.empty() || c.front() <= 0 || c[c.size() / 2] <= 0)
            return false;
        fastest = p.front() / c.front();
        median = p[p.size() / 2] / c[c.size() / 2];
        return true;
    }

  private:
    std::map<std::string, std::vector<double>> seconds_;
};

std::string make_temp_dir() {
    const char *tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/kro-bench-copy-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    return ::mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

std::string prepare() {
    ::setenv("KRO_VDRIVE", g_dir.c_str(), 1);
    for (int n : {0, 1})
        if (std::string e = kro::vdrive::create_drive(g_dir, n, drive_options()); !e.empty())
            return e;
    if (std::string e = write_input_tape(); !e.empty())
        return e;
    return warm_up();
}

} // namespace

int main(int argc, char **argv) {
    g_dir = make_temp_dir();
    if (g_dir.empty()) {
        std::perror("bench_copy: mkdtemp");
        return 1;
    }
    int status = 0;
    if (std::string e = prepare(); !e.empty()) {
        std::fprintf(stderr, "bench_copy: %s\n", e.c_str());
        status = 1;
    } else {
        std::vector<char *> args(argv, argv + argc);
        char interleave[] = "--benchmark_enable_random_interleaving=true";
        args.insert(args.begin() + 1, interleave); // a flag given on the command line still wins
        int nargs = static_cast<int>(args.size());
        benchmark::Initialize(&nargs, args.data());
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        // Interference from the machine only ever slows a copy down, and
        // here it comes in bursts (the host reclaiming memory, writeback):
        // the fastest copy of each side is the one nearest the work itself.
        double fastest = 0, median = 0;
        if (reporter.ratios(fastest, median))
            std::printf("throughput ratio kro_copy / plain file copy: %.2f (target 0.90 or more; "
                        "fastest of each side; medians give %.2f)\n",
                        fastest, median);
    }
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
    return status;
}
