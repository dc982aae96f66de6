// One process, many drives: every thread drives its own virtual drive
// through its own descriptor while the others do the same. What each thread
// sees (data, positions, statistics, error codes and messages) must be its
// own. Each thread collects what went wrong in its own slot; the test body
// reports the slots after joining, so assertions never race each other.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kro.h"
#include "vdrive_fixture.h"

namespace {

using kro::testing::block;
using kro::testing::Descriptor;
using kro::testing::open_without_eof_checks;
using kro::testing::Stats;
using kro::testing::VDriveDirTest;

std::string node(int n) { return "/dev/nst" + std::to_string(n); }

// The C library's allocator is safe across a fork in a threaded process:
// its fork handlers take every arena's lock before the fork and set them
// up afresh in the child, so a background process may allocate whatever
// the other threads were doing. ThreadSanitizer's allocator does not: a
// thread allocating at the moment of the fork leaves the allocator's lock
// held in the child, whose first allocation then waits for ever (and its
// caller's kro_wait with it). Under that sanitizer alone, the other
// threads stand still while a thread forks: workers mark a round as busy
// before they look for a pending fork, the forking thread marks the fork
// pending before it waits for the busy rounds to end.
#if defined(__SANITIZE_THREAD__)
constexpr bool kForkNeedsStillThreads = true;
#else
constexpr bool kForkNeedsStillThreads = false;
#endif

class ForkQuiet {
  public:
    // Around kro_fork in the forking thread.
    void before_fork() {
        if (!kForkNeedsStillThreads)
            return;
        pending_ = true;
        while (busy_ > 0)
            ::usleep(100);
    }
    void after_fork() { pending_ = false; }
    // Around each round of a working thread.
    void begin_round() {
        if (!kForkNeedsStillThreads)
            return;
        for (;;) {
            ++busy_;
            if (!pending_)
                return;
            --busy_;
            while (pending_)
                ::usleep(100);
        }
    }
    void end_round() {
        if (kForkNeedsStillThreads)
            --busy_;
    }

  private:
    std::atomic<bool> pending_{false};
    std::atomic<int> busy_{0};
};

// What one thread found wrong; empty when all went well.
using Findings = std::vector<std::string>;

// Runs body(i) in n threads at once (released together) and returns each
// thread's findings.
std::vector<Findings> in_threads(int n, const std::function<void(int, Findings &)> &body) {
    std::vector<Findings> found(static_cast<std::size_t>(n));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < n)
                std::this_thread::yield();
            body(i, found[static_cast<std::size_t>(i)]);
        });
    for (auto &t : threads)
        t.join();
    return found;
}

void expect_none(const std::vector<Findings> &found) {
    for (std::size_t i = 0; i < found.size(); ++i)
        for (const std::string &f : found[i])
            ADD_FAILURE() << "thread " << i << ": " << f;
}

// The outcome the calling thread reads, as "CODE: message".
std::string outcome() {
    int code = -1;
    const char *message = kro_get_error(&code);
    return std::string(kro_ascii_error[code >= 0 && code <= KRO_MAX_ERROR ? code : KRO_MAX_ERROR]) +
           ": " + message;
}

std::string stat(const Stats &s, int n) { return kro::testing::stat_text(s.get(), n); }

// One round on drive n: `blocks` blocks whose lengths and contents are the
// thread's own, a file mark, a rewind, and everything read back and
// compared. Positions, the descriptor's counters, the drive's statistics
// and the outcome are checked after each step.
void write_read_round(int n, int blocks, int round, Findings &found) {
    auto check = [&](bool ok, const std::string &what) {
        if (!ok)
            found.push_back("round " + std::to_string(round) + ": " + what + " (" + outcome() +
                            ")");
        return ok;
    };
    auto at = [&](kro_descriptor d, int file, int blk, const char *when) {
        int f = -1, b = -1;
        check(kro_get_position(d, &f, &b) == 0 && f == file && b == blk,
              std::string("position ") + when + ": " + std::to_string(f) + "/" + std::to_string(b));
    };
    auto length = [&](int k) { return 512 * (1 + (n * 7 + k) % 16); };

    Descriptor d(open_without_eof_checks(n));
    if (!check(d != nullptr, "logical open"))
        return;
    if (!check(kro_rewind(d.get()) == 0, "rewind before writing"))
        return;
    long bytes = 0;
    for (int k = 0; k < blocks; ++k) {
        const auto b = block(length(k), n * 1000 + k);
        if (!check(kro_write(d.get(), b.data(), length(k)) == length(k),
                   "write " + std::to_string(k)))
            return;
        bytes += length(k);
    }
    check(kro_errno == KRO_SUCCESS && std::strcmp(kro_get_error(nullptr), "Ok\n") == 0,
          "outcome after writing");
    if (!check(kro_writefm(d.get()) == 0, "file mark"))
        return;
    at(d.get(), 1, 0, "after the file mark");
    check(d->nwrites == blocks && d->writekb * 1024 + d->writelo == bytes, "write counters");

    Stats s(kro_alloc_stat());
    if (check(kro_get_stats(d.get(), s.get()) == 0, "statistics after writing")) {
        check(stat(s, KRO_N_WRITES) == std::to_string(blocks), "writes " + stat(s, KRO_N_WRITES));
        check(stat(s, KRO_BLOC_LOC) == std::to_string(blocks + 1),
              "drive position " + stat(s, KRO_BLOC_LOC));
        check(stat(s, KRO_FILE_NUMBER) == "1", "file number " + stat(s, KRO_FILE_NUMBER));
    }

    if (!check(kro_rewind(d.get()) == 0, "rewind before reading"))
        return;
    std::vector<char> in(8192);
    for (int k = 0; k < blocks; ++k) {
        const auto want = block(length(k), n * 1000 + k);
        const int got = kro_read(d.get(), in.data(), static_cast<int>(in.size()));
        if (!check(got == length(k) && std::memcmp(in.data(), want.data(), want.size()) == 0,
                   "block " + std::to_string(k) + " read back: " + std::to_string(got) + " bytes"))
            return;
    }
    check(kro_read(d.get(), in.data(), static_cast<int>(in.size())) == 0, "file mark read back");
    at(d.get(), 1, 0, "after reading");
    check(d->nreads == blocks + 1, "read counter " + std::to_string(d->nreads));
    if (check(kro_get_stats(d.get(), s.get()) == 0, "statistics after reading"))
        check(stat(s, KRO_BLOC_LOC) == std::to_string(blocks + 1),
              "drive position " + stat(s, KRO_BLOC_LOC));

    // Calls that touch no descriptor answer the calling thread.
    const long serial = n * 100000L + round;
    check(std::strcmp(kro_itoa(serial), std::to_string(serial).c_str()) == 0, "decimal text");
    check(kro_close(d.release()) == 0, "close");
}

class ThreadsOnDrives : public VDriveDirTest {
  protected:
    void drives(int n, const char *persona = "lto1") {
        for (int i = 0; i < n; ++i)
            create(persona, i);
    }
};

TEST_F(ThreadsOnDrives, EachThreadWritesAndReadsBackItsOwnDrive) {
    // clang-format off
    struct Case { int threads, blocks, rounds; };
    constexpr Case kCases[] = {
        {2,  40, 10},
        {16, 24,  3},
    };
    // clang-format on
    for (const Case &c : kCases) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads");
        fresh_drive();
        drives(c.threads);
        expect_none(in_threads(c.threads, [&](int i, Findings &found) {
            for (int round = 0; round < c.rounds && found.empty(); ++round)
                write_read_round(i, c.blocks + i, round, found);
        }));
    }
}

TEST_F(ThreadsOnDrives, FailuresStayWithTheirThread) {
    // Drives 0-3 work, 4-5 hold write-protected tapes, 6-7 do not exist.
    drives(6);
    set("protect=1", 4);
    set("protect=1", 5);
    auto expected = [](int i) -> std::string {
        if (i < 4)
            return "KRO_SUCCESS: Ok\n";
        if (i < 6)
            return "KRO_EROFS: kro_open_dev: called with a read/write kro_descriptor and a write "
                   "protected tape.";
        return "KRO_ENOENT: kro_open_dev: doing an open() system call on " + node(i) +
               " returned -1,\n\terrno 2, => result -1, kro error KRO_ENOENT(8), meaning \n\tthat "
               "the system device for the mode and density you requested\n\tdoes not exist on "
               "this system.\n";
    };
    expect_none(in_threads(8, [&](int i, Findings &found) {
        const auto b = block(1024, i);
        for (int round = 0; round < 40 && found.empty(); ++round) {
            Descriptor d(open_without_eof_checks(i));
            const int r = kro_write(d.get(), b.data(), 1024);
            if ((r == 1024) != (i < 4))
                found.push_back("write returned " + std::to_string(r));
            // Others keep failing and succeeding meanwhile: the outcome read
            // now is still this thread's own.
            std::this_thread::yield();
            if (outcome() != expected(i))
                found.push_back("outcome: " + outcome());
        }
    }));
}

TEST_F(ThreadsOnDrives, ConcurrentOpensAndClosesOfSameAndDifferentDrives) {
    // Eight threads on four drives, two on each: a drive the other thread
    // holds is busy; anything else is a fault. Afterwards every drive opens
    // again and no device file is left open.
    drives(4);
    const int before = kro::testing::open_fd_count();
    std::vector<std::atomic<int>> opened(4);
    expect_none(in_threads(8, [&](int i, Findings &found) {
        const int n = i % 4;
        for (int round = 0; round < 60; ++round) {
            Descriptor d(open_without_eof_checks(n));
            if (kro_rewind(d.get()) == 0) {
                opened[static_cast<std::size_t>(n)].fetch_add(1);
                int file = -1, blk = -1;
                if (kro_get_position(d.get(), &file, &blk) != 0 || file != 0 || blk != 0)
                    found.push_back("position: " + outcome());
            } else if (kro_errno != KRO_EBUSY) {
                found.push_back("rewind: " + outcome());
            }
            if (kro_close(d.release()) != 0)
                found.push_back("close: " + outcome());
        }
    }));
    for (int n = 0; n < 4; ++n) {
        EXPECT_GT(opened[static_cast<std::size_t>(n)].load(), 0) << "drive " << n;
        Descriptor d(open_without_eof_checks(n));
        EXPECT_EQ(kro_rewind(d.get()), 0) << "drive " << n << ": " << outcome();
    }
    EXPECT_EQ(kro::testing::open_fd_count(), before);
}

TEST_F(ThreadsOnDrives, BackgroundOperationWhileOthersWork) {
    // Thread 0 runs writes in background processes on drive 0 again and
    // again; threads 1-3 meanwhile open, write and close their drives. A
    // background process must hold no drive of another thread: a drive kept
    // open there would be busy at its owner's next open.
    drives(4);
    std::atomic<bool> done{false};
    ForkQuiet quiet;
    expect_none(in_threads(4, [&](int i, Findings &found) {
        if (i == 0) {
            for (int round = 0; round < 4; ++round) {
                Descriptor d(open_without_eof_checks(0));
                if (kro_rewind(d.get()) != 0)
                    found.push_back("rewind: " + outcome());
                quiet.before_fork();
                const int forked = kro_fork(d.get());
                if (forked != 0)
                    quiet.after_fork();
                if (forked == 0) {
                    // The background process: ten blocks and a file mark,
                    // slowly enough for the other threads to reopen.
                    const auto b = block(4096, round);
                    for (int k = 0; k < 10 && kro_errno == KRO_SUCCESS; ++k) {
                        kro_write(d.get(), b.data(), 4096);
                        usleep(5000);
                    }
                    if (kro_errno == KRO_SUCCESS)
                        kro_writefm(d.get());
                    kro_report(d.get());
                }
                if (forked != 1) {
                    found.push_back("fork: " + outcome());
                    break;
                }
                int file = -1, blk = -1;
                if (kro_wait(d.get()) != 0 || kro_get_position(d.get(), &file, &blk) != 0 ||
                    file != 1 || blk != 0)
                    found.push_back("background writes: " + outcome() + " at " +
                                    std::to_string(file) + "/" + std::to_string(blk));
            }
            done = true;
            return;
        }
        const auto b = block(2048, i);
        for (int round = 0; !done; ++round) {
            quiet.begin_round();
            {
                Descriptor d(open_without_eof_checks(i));
                if (kro_write(d.get(), b.data(), 2048) != 2048)
                    found.push_back("write in round " + std::to_string(round) + ": " + outcome());
                if (kro_close(d.release()) != 0)
                    found.push_back("close: " + outcome());
            }
            quiet.end_round();
            if (!found.empty())
                break;
        }
    }));
    // The ten blocks of the last background process, and its file mark.
    std::string written;
    for (int k = 0; k < 10; ++k)
        written += "B4096 ";
    EXPECT_EQ(tape().rfind(written + "FM", 0), 0u) << tape();
}

} // namespace
