// Background execution: the double fork, the report through the pipe, the
// data part before it, and what the caller gets when no report comes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "background/suid_helper.h"
#include "entry/entry_checks.h"
#include "kro.h"
#include "kro/background.h"
#include "stats/record.h"
#include "vdrive_fixture.h"

namespace {

// A descriptor with no device open, as the logical open leaves it.
struct Descriptor {
    // Value-initialized, so every field not set below starts at zero or null, including async_pid
    // and the two pipe streams the tests inspect.
    kro_descriptor_buf buf{};
    // The open slot, file descriptor and SCSI descriptor are set to -1 because zero would name a
    // real descriptor (standard input) rather than none.
    Descriptor() {
        buf.which_is_open = -1;
        buf.file_descriptor = -1;
        buf.scsi_descriptor = -1;
        buf.basename = const_cast<char *>("nst0");
    }
    // The struct has no destructor, so nothing is closed when it goes out of scope; each test
    // calls kro_close itself where it needs to.
    kro_descriptor get() { return &buf; }
};

using kro::testing::open_fd_count;

// No process is left for the caller to reap.
void expect_no_children() {
    // errno is cleared first so that a leftover ECHILD from an earlier call cannot satisfy the
    // second check. With WNOHANG, waitpid returns -1 and ECHILD only when the caller has no
    // children at all.
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// Runs body in the background process, which then reports.
template <class Body> int run_in_background(kro_descriptor d, Body body) {
    int r = kro_fork(d);
    // Only the background process, where kro_fork returns 0, takes this branch; the caller gets 1,
    // as every test asserts before it reads async_pid.
    if (r == 0) {
        body(d);
        // _exit rather than exit keeps the copy from returning into the test runner and from
        // running the caller's exit handlers if kro_report ever returned.
        kro_report(d);
        _exit(99); // not reached
    }
    return r;
}

void wait_until_finished(kro_descriptor d) {
    // Polls at most 500 times, 10 ms apart, about five seconds. kro_check answers below zero with
    // KRO_EBUSY while no report has arrived. If time runs out, the loop ends silently and the
    // caller's next assertions fail instead.
    for (int i = 0; i < 500 && kro_check(d) < 0; ++i) {
        EXPECT_EQ(kro_errno, KRO_EBUSY);
        usleep(10000);
    }
}

TEST(Background, SuccessfulOperationReportsOk) {
    Descriptor d;
    // The descriptor count is taken first, so the last check shows that kro_wait closed both pipe
    // ends.
    const int fds = open_fd_count();
    ASSERT_EQ(run_in_background(d.get(), [](kro_descriptor) {}), 1) << kro_get_error(nullptr);
    EXPECT_GT(d.buf.async_pid, 0);
    EXPECT_EQ(d.buf.async_pid == getpid(), false);
    // Checked straight after the fork: the background process is not the caller's child, so
    // nothing is left for the caller to reap.
    expect_no_children();

    EXPECT_EQ(kro_wait(d.get()), 0);
    EXPECT_EQ(kro_errno, KRO_SUCCESS);
    EXPECT_STREQ(kro_get_error(nullptr), "Ok\n");
    EXPECT_EQ(d.buf.async_pid, 0);
    EXPECT_EQ(d.buf.async_pf_child, nullptr);
    EXPECT_EQ(open_fd_count(), fds);
}

TEST(Background, FailureCarriesCodeAndMessageAndDriveStaysBusyUntilCollected) {
    Descriptor d;
    ASSERT_EQ(run_in_background(d.get(),
                                [](kro_descriptor) {
                                    kro_errno = KRO_EBLANK;
                                    kro_eprintf("kro_read: blank tape on %s\n", "nst0");
                                }),
              1);
    wait_until_finished(d.get());
    // The report has arrived, yet async_pid stays set and entry_checks still refuse kro_read with
    // KRO_EBUSY. Only kro_wait releases the drive.
    EXPECT_EQ(kro_check(d.get()), 0);
    EXPECT_NE(d.buf.async_pid, 0); // still to be collected
    EXPECT_EQ(kro::entry_checks(d.get(), kro::rules::kro_read), -1);
    EXPECT_EQ(kro_errno, KRO_EBUSY);

    // kro_wait hands the background process's code and message over to the caller as its own
    // outcome.
    EXPECT_EQ(kro_wait(d.get()), -1);
    EXPECT_EQ(kro_errno, KRO_EBLANK);
    EXPECT_STREQ(kro_get_error(nullptr), "kro_read: blank tape on nst0\n");
    EXPECT_EQ(kro::entry_checks(d.get(), kro::rules::kro_read), 0);
}

TEST(Background, DataPartComesBeforeTheReport) {
    Descriptor d;
    ASSERT_EQ(run_in_background(d.get(),
                                [](kro_descriptor dd) {
                                    kro_stat_buf b = kro_alloc_stat();
                                    // An empty serial number must come back as "", not as an
                                    // absent value.
                                    set_stat(b, KRO_VENDOR_ID, "EXABYTE", nullptr);
                                    set_stat(b, KRO_SERIAL_NUM, "", nullptr);
                                    // The stats are written to the background's end of the pipe
                                    // and read back from async_pf_child before kro_wait. The
                                    // report that follows in the same pipe must still be found
                                    // after them.
                                    kro_dump_stats(b, dd->async_pf_parent);
                                    kro_errno = KRO_EPARTIALSTAT;
                                    kro_eprintf("kro_get_stats, 2 scsi requests failed\n");
                                }),
              1);
    kro_stat_buf b = kro_alloc_stat();
    EXPECT_EQ(kro_undump_stats(b, d.buf.async_pf_child), 0);
    EXPECT_STREQ(b->value[KRO_VENDOR_ID], "EXABYTE");
    EXPECT_STREQ(b->value[KRO_SERIAL_NUM], "");
    kro_free_stat(b);

    EXPECT_EQ(kro_wait(d.get()), -1);
    EXPECT_EQ(kro_errno, KRO_EPARTIALSTAT);
    EXPECT_STREQ(kro_get_error(nullptr), "kro_get_stats, 2 scsi requests failed\n");
}

// The process that ran an exit handler, or 0; the handler is the
// caller's, registered by it.
std::string exit_marker;
// The exit handler creates the marker only in a process other than the one that registered it,
// that is, in a copy of the caller.
pid_t exit_handler_owner = 0;
void note_exit_handler_run() {
    if (getpid() != exit_handler_owner && !exit_marker.empty())
        if (FILE *f = std::fopen(exit_marker.c_str(), "w"))
            std::fclose(f);
}

// The background process ends with what it printed written out, but does
// not run its caller's exit handlers (a copy of the caller, it does not own
// them; in a threaded caller they may wait for ever on locks of threads the
// copy does not have).
TEST(Background, ReportFlushesOutputButRunsNoExitHandlerOfTheCaller) {
    kro::testing::TempDir dir;
    exit_marker = dir.path() + "/exit-handler-ran";
    const std::string printed = dir.path() + "/printed";
    // Registered only on the first run, since atexit handlers cannot be removed and repeated runs
    // would stack them.
    if (exit_handler_owner == 0) {
        exit_handler_owner = getpid();
        std::atexit(note_exit_handler_run);
    }
    Descriptor d;
    ASSERT_EQ(run_in_background(d.get(),
                                [&printed](kro_descriptor) {
                                    // Buffered, not flushed by the body.
                                    FILE *f = std::fopen(printed.c_str(), "w");
                                    // The stream is left open and unflushed, so the text reaches
                                    // the file only if the background process flushes stdio as it
                                    // ends.
                                    std::fputs("from the background\n", f);
                                }),
              1);
    EXPECT_EQ(kro_wait(d.get()), 0) << kro_get_error(nullptr);
    std::ifstream in(printed);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "from the background\n");
    // A missing marker shows that the copy ran none of the caller's exit handlers.
    EXPECT_NE(access(exit_marker.c_str(), F_OK), 0);
    // Cleared so that copies made by later tests do not try to create a marker in the removed
    // directory.
    exit_marker.clear();
}

TEST(Background, ProcessKilledBeforeReportingGivesEnxio) {
    Descriptor d;
    const int fds = open_fd_count();
    // pause blocks until a signal arrives, and SIGKILL then ends the process before it can report.
    ASSERT_EQ(run_in_background(d.get(), [](kro_descriptor) { pause(); }), 1);
    const int pid = d.buf.async_pid;
    ASSERT_EQ(kill(pid, SIGKILL), 0);

    EXPECT_EQ(kro_wait(d.get()), -1);
    EXPECT_EQ(kro_errno, KRO_ENXIO);
    EXPECT_EQ(std::string(kro_get_error(nullptr)),
              "kro_wait: unable to rendezvous with background process " + std::to_string(pid) +
                  ", kro_errno KRO_ENXIO");
    // After the failed rendezvous the slot is cleared, nothing remains to reap, and the pipe ends
    // are closed, as the descriptor count shows.
    EXPECT_EQ(d.buf.async_pid, 0);
    expect_no_children();
    EXPECT_EQ(open_fd_count(), fds);
}

// A background process that ends without a report while a process it
// started still holds its end of the pipe: the wait ends once the
// background process is gone, not when that other process ends.
TEST(Background, ProcessGoneWhileItsPipeStaysOpenGivesEnxio) {
    Descriptor d;
    // This second pipe carries the keeper's process number to the test, so the test can kill it
    // afterwards.
    int told[2];
    ASSERT_EQ(pipe(told), 0);
    ASSERT_EQ(run_in_background(d.get(),
                                [&](kro_descriptor) {
                                    // The keeper inherits the background process's end of the
                                    // report pipe and holds it open for 20 seconds.
                                    const pid_t keeper = fork();
                                    if (keeper == 0) {
                                        sleep(20);
                                        _exit(0);
                                    }
                                    (void)!write(told[1], &keeper, sizeof keeper);
                                    _exit(0);
                                }),
              1);
    const int pid = d.buf.async_pid;
    pid_t keeper = 0;
    ASSERT_EQ(read(told[0], &keeper, sizeof keeper), static_cast<ssize_t>(sizeof keeper));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kro_wait(d.get()), -1);
    const auto took = std::chrono::steady_clock::now() - start;
    ::kill(keeper, SIGKILL);
    close(told[0]);
    close(told[1]);
    // The ten-second limit sits well below the keeper's 20-second sleep, so passing shows the wait
    // did not depend on the pipe closing.
    EXPECT_LT(took, std::chrono::seconds(10)) << "the wait lasted as long as the keeper";
    EXPECT_EQ(kro_errno, KRO_ENXIO);
    EXPECT_EQ(std::string(kro_get_error(nullptr)),
              "kro_wait: unable to rendezvous with background process " + std::to_string(pid) +
                  ", kro_errno KRO_ENXIO");
    EXPECT_EQ(d.buf.async_pid, 0);
}

// The caller's bookkeeping after kro_wait is the background process's: a
// motion there moves the caller's position; a process that never reports
// leaves it unknown, so that a positioned operation is refused, not wrong.
TEST(Background, BookkeepingComesBackWithTheReport) {
    Descriptor d;
    // These values are set before the fork, so the test can see which ones the report overwrites.
    d.buf.current_valid = 1;
    d.buf.last_operation = KRO_OP_WRITE;
    ASSERT_EQ(run_in_background(d.get(),
                                [](kro_descriptor b) {
                                    b->current_file = 3;
                                    b->current_block = 7;
                                    b->last_operation = KRO_OP_REWIND;
                                    b->nreads = 5;
                                }),
              1);
    EXPECT_EQ(kro_wait(d.get()), 0);
    EXPECT_EQ(d.buf.current_file, 3);
    EXPECT_EQ(d.buf.current_block, 7);
    EXPECT_EQ(d.buf.current_valid, 1);
    EXPECT_EQ(d.buf.last_operation, KRO_OP_REWIND); // nothing owed any more
    EXPECT_EQ(d.buf.nreads, 5);

    // Killed before reporting: current_valid drops to 0, while current_file keeps its last value
    // of 3, now marked unknown.
    ASSERT_EQ(run_in_background(d.get(), [](kro_descriptor) { pause(); }), 1);
    ASSERT_EQ(kill(d.buf.async_pid, SIGKILL), 0);
    EXPECT_EQ(kro_wait(d.get()), -1);
    EXPECT_EQ(d.buf.current_valid, 0);
    EXPECT_EQ(d.buf.current_file, 3);
}

TEST(Background, ReportsThatAreNotPlainAreStillLibraryCodes) {
    const struct {
        const char *what;
        const char *written; // raw text after the process number
        int code;
        const char *message;
    } cases[] = {
        {"helper could not open the drive", "-1\n8\nkro_open: no such drive\n\n", KRO_ENOENT,
         "kro_open: no such drive\n\n"},
        {"code out of range", "77\nstrange\n", KRO_ENXIO,
         "reported 77, which is no error code, kro_errno KRO_ENXIO\n"},
        {"lone -1", "-1\n", KRO_ENXIO, "reported -1, which is no error code"},
        {"no number", "garbage\n", KRO_ENXIO, "unable to rendezvous"},
        {"code and nothing else", "0", KRO_SUCCESS, "unable to rendezvous"},
    };
    // Each case writes raw text into the pipe with no kro_report. A -1 followed by a code line
    // takes that code, here shown as KRO_ENOENT. An out-of-range or unparsable code becomes
    // KRO_ENXIO. A lone "0" still yields success, but its message says the rendezvous failed.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Descriptor d;
        int r = kro_fork(d.get());
        if (r == 0) {
            std::fputs(c.written, d.buf.async_pf_parent);
            // The flush is needed because _exit does not flush stdio buffers, so the text would
            // otherwise never reach the pipe.
            std::fflush(d.buf.async_pf_parent);
            _exit(0);
        }
        ASSERT_EQ(r, 1);
        EXPECT_EQ(kro_wait(d.get()), c.code == KRO_SUCCESS ? 0 : -1);
        EXPECT_EQ(kro_errno, c.code);
        EXPECT_NE(std::string(kro_get_error(nullptr)).find(c.message), std::string::npos)
            << kro_get_error(nullptr);
    }
}

TEST(Background, LongMessageIsCut) {
    Descriptor d;
    ASSERT_EQ(run_in_background(d.get(),
                                [](kro_descriptor) {
                                    kro_errno = KRO_EIO;
                                    // The message is passed through "%s" so the 600 characters are
                                    // not read as a format. The caller receives the first 511 of
                                    // them.
                                    kro_eprintf("%s", std::string(600, 'm').c_str());
                                }),
              1);
    EXPECT_EQ(kro_wait(d.get()), -1);
    EXPECT_EQ(kro_errno, KRO_EIO);
    EXPECT_EQ(std::strlen(kro_get_error(nullptr)), 511u);
}

TEST(Background, NothingToCollectOrReportTo) {
    Descriptor d;
    EXPECT_EQ(kro_wait(d.get()), -1);
    EXPECT_EQ(kro_errno, KRO_ENXIO);
    EXPECT_STREQ(kro_get_error(nullptr),
                 "kro_wait: there is no background process, kro_errno KRO_ENXIO");
    // With nothing pending, kro_check answers 0, not KRO_EBUSY.
    EXPECT_EQ(kro_check(d.get()), 0);

    EXPECT_EQ(kro_report(d.get()), -1);
    EXPECT_EQ(kro_errno, KRO_ENXIO);
    EXPECT_STREQ(kro_get_error(nullptr),
                 "kro_report: there is no connection to a parent process, kro_errno KRO_ENXIO");

    const struct {
        int (*op)(kro_descriptor);
        const char *message;
    } nulls[] = {
        {kro_fork, "kro_fork called with NULL kro_descriptor\n"},
        {kro_report, "kro_report called with NULL kro_descriptor\n"},
        {kro_check, "kro_check called with NULL kro_descriptor\n"},
        {kro_wait, "kro_wait called with NULL kro_descriptor\n"},
    };
    // Each entry point refuses a null descriptor with KRO_EFAULT and a message that names it.
    for (const auto &c : nulls) {
        EXPECT_EQ(c.op(nullptr), -1);
        EXPECT_EQ(kro_errno, KRO_EFAULT);
        EXPECT_STREQ(kro_get_error(nullptr), c.message);
    }
}

// The privileged helper's plumbing, with a stand-in helper program on the
// search path: its standard output is the report pipe.
class SuidHelper : public ::testing::Test {
  protected:
    kro::testing::TempDir temp;
    // This is a reference into temp. It is valid only because temp is declared, and therefore
    // constructed, before it.
    const std::string &dir = temp.path();
    int start(Descriptor &d, const char *message) {
        int r = kro_fork(d.get());
        if (r == 0) {
            setenv("PATH", dir.c_str(), 1);
            kro::exec_suid_helper(d.get(), {"-s", "nst0"}, message);
        }
        return r;
    }
};

TEST_F(SuidHelper, HelperOutputAndReportReachTheCaller) {
    // The script prints a stats line and the "- is -" line, then a code line and a message line.
    // The undump must stop before the code so that kro_wait still finds the report.
    ASSERT_EQ(
        kro::testing::write_stand_in_helper(
            dir, "#!/bin/sh\necho \"KRO_FIRMWARE is $1 $2\"\necho '- is -'\nprintf '0\\nOk\\n'\n"),
        "");
    Descriptor d;
    // This text is deliberately left in stdout's buffer. A copy of it reaching the helper's
    // output, which is the report pipe, would come ahead of the stats and break the undump.
    std::printf("buffered before the helper ");
    ASSERT_EQ(start(d, nullptr), 1);
    kro_stat_buf b = kro_alloc_stat();
    EXPECT_EQ(kro_undump_stats(b, d.buf.async_pf_child), 0);
    EXPECT_STREQ(b->value[KRO_FIRMWARE], "-s nst0");
    kro_free_stat(b);
    EXPECT_EQ(kro_wait(d.get()), 0);
    EXPECT_STREQ(kro_get_error(nullptr), "Ok\n");
}

TEST_F(SuidHelper, MissingHelperReportsEnoexec) {
    Descriptor d;
    ASSERT_EQ(start(d, "kro_clear_stats: exec of kro_suid failed\n"), 1);
    EXPECT_EQ(kro_wait(d.get()), -1);
    EXPECT_EQ(kro_errno, KRO_ENOEXEC);
    EXPECT_STREQ(kro_get_error(nullptr), "kro_clear_stats: exec of kro_suid failed\n");
}

TEST_F(SuidHelper, HelperThatDiesWithoutReportGivesEnxio) {
    ASSERT_EQ(kro::testing::write_stand_in_helper(
                  dir, "#!/bin/sh\necho 'kro_suid executable not setuid root!' >&2\nexit 254\n"),
              "");
    Descriptor d;
    ASSERT_EQ(start(d, nullptr), 1);
    EXPECT_EQ(kro_wait(d.get()), -1);
    EXPECT_EQ(kro_errno, KRO_ENXIO);
}

// A caller that runs with standard input closed: the second pipe's read
// side comes out as descriptor 0, and the text fed to it still reaches the
// helper's standard input.
TEST_F(SuidHelper, FedTextReachesTheHelperOfACallerWithoutStandardInput) {
    ASSERT_EQ(kro::testing::write_stand_in_helper(
                  dir, "#!/bin/sh\nread line\nprintf '0\\nfed: %s\\n' \"$line\"\n"),
              "");
    const char *path = std::getenv("PATH");
    const std::string saved_path = path != nullptr ? path : "";
    // The saved copy goes to descriptor 3 or higher with close-on-exec set. It therefore cannot
    // take descriptor 0 and is not inherited by the helper.
    const int saved_stdin = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    // With standard input closed, 0 is the lowest free descriptor, so the next pipe created takes
    // it.
    close(STDIN_FILENO);
    setenv("PATH", dir.c_str(), 1);
    Descriptor d;
    const int r = kro::run_suid_helper(
        d.get(), {"-w", "nst0"}, nullptr, "kro_write_partitions",
        {.feed = [](std::FILE *out) { std::fputs("a table\n", out); }, .read = {}});
    // The message is copied before standard input and PATH are restored for the tests that follow.
    const std::string message = kro_get_error(nullptr);
    setenv("PATH", saved_path.c_str(), 1);
    if (saved_stdin >= 0) {
        dup2(saved_stdin, STDIN_FILENO);
        close(saved_stdin);
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(message, "fed: a table\n");
}

} // namespace

// ---- A drive operation in the background, on a virtual drive --------------

#include "vdrive/vdrive.h"

namespace {

class BackgroundDrive : public kro::testing::VDriveTest {};

TEST_F(BackgroundDrive, WriteRunsInTheBackgroundWhileTheCallerIsKeptOff) {
    kro_descriptor d = kro_open_logical("/dev/nst0", kro_get_os(), "", 0);
    ASSERT_NE(d, nullptr) << kro_get_error(nullptr);
    // The rewind opens the device, so which_is_open holds a slot before the fork closes it in the
    // caller.
    ASSERT_EQ(kro_rewind(d), 0) << kro_get_error(nullptr);
    ASSERT_GE(d->which_is_open, 0);

    int r = kro_fork(d);
    if (r == 0) {
        // Only the first byte is 'b'; the other 1023 are zero.
        char block[1024] = {'b'};
        kro_write(d, block, sizeof block);
        kro_report(d);
    }
    ASSERT_EQ(r, 1) << kro_get_error(nullptr);
    EXPECT_LT(d->which_is_open, 0); // closed at the split

    char buf[1024];
    // While the background process runs, the caller is refused with KRO_EBUSY, and the message
    // names the background process number.
    EXPECT_EQ(kro_read(d, buf, sizeof buf), -1);
    EXPECT_EQ(kro_errno, KRO_EBUSY);
    EXPECT_EQ(
        std::string(kro_get_error(nullptr)),
        "kro_read: Returning KRO_EBUSY because an asynchronous operation is still pending, pid " +
            std::to_string(d->async_pid));

    EXPECT_EQ(kro_wait(d), 0) << kro_get_error(nullptr);
    std::vector<kro::vdrive::TapeObject> objects;
    ASSERT_EQ(kro::vdrive::tape_objects(dir(), 0, 0, objects), "");
    ASSERT_FALSE(objects.empty());
    // The background write landed on drive 0's tape as a single 1024-byte block.
    EXPECT_EQ(objects[0].kind, kro::vdrive::ObjectKind::Block);
    EXPECT_EQ(objects[0].length, 1024u);

    EXPECT_EQ(kro_close(d), 0);
}

} // namespace
