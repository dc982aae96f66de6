// One process driving N virtual drives from N threads, against N processes
// driving one drive each, in the same run. Every drive gets the same work:
// a rewind, blocks of 64 KiB written, a file mark, a rewind and the blocks
// read back. Prints the aggregate throughput of both ways and their ratio,
// threads to processes (target: 0.9 or more), judged by the fastest of
// several alternating runs of each way.
//
//   bench_threads [DRIVES [BLOCKS [RUNS]]]      (defaults 4, 400, 5)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "kro.h"
#include "side_by_side.h"

namespace {

constexpr int kBlock = 64 * 1024;

using Clock = std::chrono::steady_clock;

// The work of one drive; false when any step fails.
bool drive_work(int n, int blocks) {
    const std::vector<char> &data = kro::bench::pattern<kBlock>();
    std::vector<char> back(kBlock);
    const std::string node = "/dev/nst" + std::to_string(n);
    kro_descriptor d = kro_open_logical(node.c_str(), kro_get_os(), "", 0);
    if (d == nullptr)
        return false;
    bool ok = kro_rewind(d) == 0;
    for (int k = 0; ok && k < blocks; ++k)
        ok = kro_write(d, data.data(), kBlock) == kBlock;
    ok = ok && kro_writefm(d) == 0 && kro_rewind(d) == 0;
    for (int k = 0; ok && k < blocks; ++k)
        ok = kro_read(d, back.data(), kBlock) == kBlock;
    if (!ok)
        std::fprintf(stderr, "drive %d: %s", n, kro_get_error(nullptr));
    return kro_close(d) == 0 && ok;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One run of each way: the seconds it took, or -1 when a drive's work
// failed.
double run_threads(int drives, int blocks) {
    std::vector<std::thread> threads;
    std::vector<char> ok(static_cast<std::size_t>(drives), 0);
    const auto start = Clock::now();
    for (int n = 0; n < drives; ++n)
        threads.emplace_back([&, n] { ok[static_cast<std::size_t>(n)] = drive_work(n, blocks); });
    for (auto &t : threads)
        t.join();
    const double s = seconds_since(start);
    return std::count(ok.begin(), ok.end(), 0) == 0 ? s : -1;
}

double run_processes(int drives, int blocks) {
    std::vector<pid_t> children;
    const auto start = Clock::now();
    bool ok = true;
    for (int n = 0; ok && n < drives; ++n) {
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(drive_work(n, blocks) ? 0 : 1);
        if (pid < 0)
            ok = false;
        else
            children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ok = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
             ok;
    }
    const double s = seconds_since(start);
    return ok ? s : -1;
}

} // namespace

int main(int argc, char **argv) {
    const int drives = argc > 1 ? std::atoi(argv[1]) : 4;
    const int blocks = argc > 2 ? std::atoi(argv[2]) : 400;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    if (drives < 1 || drives > 64 || blocks < 1 || runs < 1) {
        std::fprintf(stderr, "usage: bench_threads [DRIVES [BLOCKS [RUNS]]]\n");
        return 2;
    }

    const kro::bench::ScratchDrive scratch(0, drives);
    if (!scratch.error.empty()) {
        std::fprintf(stderr, "%s\n", scratch.error.c_str());
        return 1;
    }

    // Alternating, processes first: no process is forked from a threaded
    // one before the first threaded run. A failed run ends the program
    // through here, so the drives' directory goes with `scratch`.
    std::vector<double> by_threads, by_processes;
    for (int r = 0; r < runs; ++r) {
        by_processes.push_back(run_processes(drives, blocks));
        if (by_processes.back() < 0)
            return 1;
        by_threads.push_back(run_threads(drives, blocks));
        if (by_threads.back() < 0)
            return 1;
    }

    const double mib = 2.0 * drives * blocks * kBlock / (1024.0 * 1024.0);
    auto report = [&](const char *way, std::vector<double> &times) {
        std::sort(times.begin(), times.end());
        std::printf("%-10s %d drives: fastest %.3f s (%.0f MiB/s), median %.3f s\n", way, drives,
                    times.front(), mib / times.front(), times[times.size() / 2]);
    };
    report("processes", by_processes);
    report("threads", by_threads);
    std::printf("throughput ratio threads/processes: %.3f (target >= 0.9; median ratio %.3f)\n",
                by_processes.front() / by_threads.front(),
                by_processes[by_processes.size() / 2] / by_threads[by_threads.size() / 2]);
    return 0;
}
