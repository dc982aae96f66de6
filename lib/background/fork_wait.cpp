// Background execution of drive operations: a double fork, a pipe that
// carries the background process's number, its data and its report, and
// the rendezvous that takes the report over.
//
// States of a descriptor in the calling process:
//   idle     async_pid == 0, async_pf_child == NULL
//   pending  async_pid != 0, async_pf_child open   (kro_fork returned 1)
// kro_wait takes pending back to idle whatever the outcome; kro_check only
// looks. In the background process async_pf_parent is the report channel
// from kro_fork's return of 0 until kro_report ends the process.
//
// The pipe carries, in this order: "%d\n" with the background process's
// number; optionally a data part (a statistics or partition dump); the
// report "%d\n%s" with the code and the message, after which the process
// ends and the pipe closes.
#include "kro/background.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <pthread.h>

#include "background/close_fd.h"
#include "background/suid_helper.h"
#include "device/device.h"
#include "entry/entry_checks.h"
#include "errors/debug_print.h"
#include "kro/drive.h"
#include "kro/errors.h"

namespace {

// Messages of the background machinery.
constexpr const char *pipe_failure =
    "a pipe() system call to\n\tcreate a channel to return asynchronous results";
constexpr const char *fork_failure =
    "a fork() system call to\n \tcreate a process to perform asynchronous actions";
constexpr const char *no_start =
    "kro_fork: the background process ended before it started, kro_errno KRO_EPIPE\n";
constexpr const char *no_parent =
    "kro_report: there is no connection to a parent process, kro_errno KRO_ENXIO";
constexpr const char *running_message = "kro_check: background process still running\n";
constexpr const char *no_background =
    "kro_wait: there is no background process, kro_errno KRO_ENXIO";
constexpr const char *no_rendezvous =
    "kro_wait: unable to rendezvous with background process %d, kro_errno KRO_ENXIO";
// A code outside the library's range would index past its name and message
// tables: it is no readable report.
constexpr const char *bad_code =
    "kro_wait: background process %d reported %d, which is no error code, kro_errno KRO_ENXIO\n";
constexpr const char *exec_failed = "kro_suid: exec of kro_suid failed\n";

// Whether no process has the number any more, or only a zombie that will
// never write again (a caller that reaps orphans keeps it until it does).
bool process_gone(pid_t pid) {
    if (::kill(pid, 0) < 0 && errno == ESRCH)
        return true;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE *stat = std::fopen(path, "re");
    if (stat == nullptr)
        return false;
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, stat) != nullptr;
    std::fclose(stat);
    const char *state = read ? std::strrchr(line, ')') : nullptr;
    return state != nullptr && state[1] == ' ' && state[2] == 'Z';
}

// Reads of the report stream that end once the background process is gone
// without writing: its end of the pipe may outlive it (a process it started
// keeps a copy), and then the stream would never end. Between waits for
// data, the process is looked for every tenth of a second.
class ReportReader {
  public:
    ReportReader(FILE *f, pid_t pid) : f_(f), pid_(pid), fd_(::fileno(f)) {
        flags_ = ::fcntl(fd_, F_GETFL);
        if (flags_ >= 0)
            ::fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
    }
    ~ReportReader() {
        if (flags_ >= 0)
            ::fcntl(fd_, F_SETFL, flags_);
    }
    ReportReader(const ReportReader &) = delete;
    ReportReader &operator=(const ReportReader &) = delete;

    int getc() {
        for (;;) {
            errno = 0;
            const int c = std::getc(f_);
            if (c != EOF || !waiting())
                return c;
            if (!wait_for_data())
                return EOF;
        }
    }
    void ungetc(int c) { std::ungetc(c, f_); }

    // Up to n bytes, to the end of the stream.
    std::size_t read(char *buf, std::size_t n) {
        std::size_t got = 0;
        while (got < n) {
            errno = 0;
            got += std::fread(buf + got, 1, n - got, f_);
            if (got == n || !waiting() || !wait_for_data())
                break;
        }
        return got;
    }

  private:
    // Whether the last read found the pipe empty but open.
    bool waiting() {
        if (!std::ferror(f_) || (errno != EAGAIN && errno != EWOULDBLOCK))
            return false;
        std::clearerr(f_);
        return true;
    }
    // True when there is something to read (or the end of the stream).
    bool wait_for_data() {
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            const int r = ::poll(&p, 1, 100);
            if (r > 0)
                return true;
            if (r < 0 && errno != EINTR)
                return false;
            if (r == 0 && process_gone(pid_)) {
                p.revents = 0;
                return ::poll(&p, 1, 0) > 0; // what it wrote before it went
            }
        }
    }

    FILE *f_;
    pid_t pid_;
    int fd_;
    int flags_ = -1;
};

// Reads an optionally signed decimal number after any white space, and the
// white space after it. False when no digits come.
bool read_number(ReportReader &in, long *out) {
    int c;
    do
        c = in.getc();
    while (c != EOF && std::isspace(c));

    char digits[16] = {}; // at most 12 characters, the sign included, are kept
    std::size_t n = 0;
    if (c == '-' || c == '+') {
        digits[n++] = static_cast<char>(c);
        c = in.getc();
    }
    while (c != EOF && std::isdigit(c)) {
        if (n < 12)
            digits[n++] = static_cast<char>(c);
        c = in.getc();
    }
    while (c != EOF && std::isspace(c))
        c = in.getc();
    if (c != EOF)
        in.ungetc(c);

    if (n == 0 || !std::isdigit(static_cast<unsigned char>(digits[n - 1])))
        return false;
    *out = std::strtol(digits, nullptr, 10);
    return true;
}

// The background process has ended once its end of the pipe is closed (an
// ended process may stay a zombie for a while until the system reaps it,
// and still answers a null signal), or once no process has its number.
bool still_running(kro_descriptor d) {
    if (d->async_pf_child != nullptr) {
        pollfd p{::fileno(d->async_pf_child), POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            return false;
    }
    // EPERM: the process exists but runs as another user (the helper).
    return ::kill(d->async_pid, 0) == 0 || errno == EPERM;
}

void reap(pid_t pid) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// The descriptor's bookkeeping as the background process leaves it: where
// the tape is, the unrecovered-error level, what is owed, the counters. It
// travels back in a page both processes share (the pipe's text stays as it
// is), written by kro_report after the devices are closed and read by
// kro_wait after the report. A background process that ends without
// reporting (killed, or replaced by the privileged helper) leaves it
// unfilled, and the caller's position becomes unknown.
struct Bookkeeping {
    int filled;
    char current_valid;
    char unrecovered_error;
    int32_t last_operation;
    int32_t data_direction;
    int32_t last_pos;
    int64_t current_block;
    int64_t current_file;
    int64_t readkb, readlo, writekb, writelo;
    int32_t nreads, nwrites, nharderrors, nretries, nfailretries, nresets;
};

// The shared page of each descriptor with a background operation pending.
// Threads start and finish background operations on their own descriptors
// at the same time, so the map is guarded. No fork copies the lock held: a
// fork, whichever thread makes it, waits until the map is free and the
// child starts with it free and whole.
class CarriedPages {
  public:
    static CarriedPages &instance() {
        static CarriedPages pages;
        return pages;
    }

    // A fresh page for the operation about to start; none when it cannot be
    // had (the position is then unknown after kro_wait).
    void prepare(kro_descriptor d) {
        void *p = ::mmap(nullptr, sizeof(Bookkeeping), PROT_READ | PROT_WRITE,
                         MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        std::lock_guard lock(mutex_);
        release_locked(d);
        if (p == MAP_FAILED)
            return;
        try {
            pages_[d] = static_cast<Bookkeeping *>(p);
        } catch (...) {
            ::munmap(p, sizeof(Bookkeeping));
        }
    }

    void release(kro_descriptor d) {
        std::lock_guard lock(mutex_);
        release_locked(d);
    }

    // The descriptor's page, or null. It stays valid until the descriptor's
    // own thread releases it.
    Bookkeeping *find(kro_descriptor d) {
        std::lock_guard lock(mutex_);
        const auto it = pages_.find(d);
        return it == pages_.end() ? nullptr : it->second;
    }

  private:
    CarriedPages() {
        ::pthread_atfork([] { instance().mutex_.lock(); }, [] { instance().mutex_.unlock(); },
                         [] { instance().mutex_.unlock(); });
    }

    void release_locked(kro_descriptor d) {
        const auto it = pages_.find(d);
        if (it == pages_.end())
            return;
        ::munmap(it->second, sizeof(Bookkeeping));
        pages_.erase(it);
    }

    std::mutex mutex_;
    std::map<kro_descriptor, Bookkeeping *> pages_;
};

void prepare_page(kro_descriptor d) { CarriedPages::instance().prepare(d); }
void release_page(kro_descriptor d) { CarriedPages::instance().release(d); }

void carry_back(kro_descriptor d) {
    Bookkeeping *page = CarriedPages::instance().find(d);
    if (page == nullptr)
        return;
    Bookkeeping &b = *page;
    b.current_valid = d->current_valid;
    b.unrecovered_error = d->unrecovered_error;
    b.last_operation = d->last_operation;
    b.data_direction = d->data_direction;
    b.last_pos = d->last_pos;
    b.current_block = d->current_block;
    b.current_file = d->current_file;
    b.readkb = d->readkb;
    b.readlo = d->readlo;
    b.writekb = d->writekb;
    b.writelo = d->writelo;
    b.nreads = d->nreads;
    b.nwrites = d->nwrites;
    b.nharderrors = d->nharderrors;
    b.nretries = d->nretries;
    b.nfailretries = d->nfailretries;
    b.nresets = d->nresets;
    b.filled = 1;
}

void take_back(kro_descriptor d) {
    const Bookkeeping *page = CarriedPages::instance().find(d);
    if (page == nullptr || !page->filled) {
        d->current_valid = 0;
        release_page(d);
        return;
    }
    const Bookkeeping &b = *page;
    d->current_valid = b.current_valid;
    d->unrecovered_error = b.unrecovered_error;
    d->last_operation = b.last_operation;
    d->data_direction = b.data_direction;
    d->last_pos = b.last_pos;
    d->current_block = b.current_block;
    d->current_file = b.current_file;
    d->readkb = b.readkb;
    d->readlo = b.readlo;
    d->writekb = b.writekb;
    d->writelo = b.writelo;
    d->nreads = b.nreads;
    d->nwrites = b.nwrites;
    d->nharderrors = b.nharderrors;
    d->nretries = b.nretries;
    d->nfailretries = b.nfailretries;
    d->nresets = b.nresets;
    release_page(d);
}

} // namespace

extern "C" int kro_fork(kro_descriptor d) {
    if (kro::entry_checks(d, kro::plain_rules("kro_fork")) < 0)
        return -1;

    // Neither process may hold the drive at the split.
    kro_close_dev(d);
    kro::set_ok_message();
    kro_errno = KRO_SUCCESS;

    // Buffered output would otherwise be written once more by the
    // background process when it ends.
    std::fflush(nullptr);

    // No open or close of another thread runs until the background process
    // has let go of the device files it inherits (it reports its number
    // after that), and no other thread's kro_fork forks meanwhile: the pipe
    // is made behind the gate and its write side closed here before the gate
    // opens, so no other background process keeps a copy of it (kro_wait
    // would read on until that process ended).
    struct Gate {
        bool child = false;
        Gate() { kro::device::hold_for_fork(); }
        ~Gate() { kro::device::resume_after_fork(child); }
    } gate;

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) < 0)
        return kro_translate_error(d, KRO_OPN_ASYNC, "kro_fork", -1, pipe_failure, 1);
    prepare_page(d);
    KRO_TRACE(3, "pipe returns %d and %d\n", fds[0], fds[1]);
    const int read_side = fds[0], write_side = fds[1];

    pid_t child = ::fork();
    if (child < 0) {
        int keep = errno;
        kro::close_fd(read_side);
        kro::close_fd(write_side);
        release_page(d);
        errno = keep;
        return kro_translate_error(d, KRO_OPN_ASYNC, "kro_fork", -1, fork_failure, 1);
    }

    if (child == 0) {
        gate.child = true;
        kro::close_fd(read_side);
        pid_t pid = ::fork();
        if (pid != 0)
            ::_exit(0); // also when the second fork failed
        // The background process. It lets go of the device files the
        // caller's other descriptors (other threads' drives) have open: they
        // stay the caller's alone.
        kro::device::release_inherited();
        if (d->async_pf_child != nullptr)
            std::fclose(d->async_pf_child); // an earlier operation's channel
        d->async_pf_child = nullptr;
        d->async_pid = 0;
        d->async_pf_parent = ::fdopen(write_side, "w");
        if (d->async_pf_parent == nullptr)
            ::_exit(1);
        std::fprintf(d->async_pf_parent, "%d\n", static_cast<int>(::getpid()));
        std::fflush(d->async_pf_parent);
        return 0;
    }

    kro::close_fd(write_side);
    reap(child);

    FILE *from_child = ::fdopen(read_side, "r");
    if (from_child == nullptr) {
        kro::close_fd(read_side);
        return kro_translate_error(d, KRO_OPN_ASYNC, "kro_fork", -1, pipe_failure, 1);
    }
    int pid = 0;
    int got = std::fscanf(from_child, "%d", &pid);
    if (got != 1) {
        KRO_TRACE(3, "retrying read of pid from pipe\n");
        got = std::fscanf(from_child, "\n%d", &pid);
    }
    if (got != 1 || pid <= 0) {
        std::fclose(from_child);
        release_page(d);
        kro_eprintf("%s", no_start);
        kro_errno = KRO_EPIPE;
        return -1;
    }
    KRO_TRACE(3, "got pid %d\n", pid);

    // A second kro_fork while one is pending replaces the earlier one.
    if (d->async_pf_child != nullptr)
        std::fclose(d->async_pf_child);
    d->async_pf_child = from_child;
    d->async_pid = pid;
    return 1;
}

extern "C" int kro_report(kro_descriptor d) {
    KRO_TRACE(1, "Entering kro_report");
    if (kro::check_pointer(d, "kro_report", "kro_descriptor") < 0)
        return -1;
    if (d->async_pf_parent == nullptr) {
        kro_eprintf("%s", no_parent);
        kro_errno = KRO_ENXIO;
        return -1;
    }

    int code = 0;
    char message[KRO_EPRINT_BUF_SIZE];
    std::memcpy(message, kro_get_error(&code), sizeof message);
    kro_close_dev(d);
    carry_back(d);

    KRO_TRACE(3, "Writing kro_errno %d  message %s to pipe\n", code, message);
    std::fprintf(d->async_pf_parent, "%d\n%s", code, message);
    // The background process is a copy of its caller: the caller's exit
    // handlers are not its own to run (and in a threaded caller they may
    // wait for locks held, at the fork, by threads the copy does not have).
    // What it printed is flushed, then it ends.
    std::fflush(nullptr);
    ::_exit(0);
}

extern "C" int kro_check(kro_descriptor d) {
    if (kro::entry_checks(d, kro::plain_rules("kro_check")) < 0)
        return -1;
    KRO_TRACE(3, "looking for pid %d\n", d->async_pid);
    if (d->async_pid == 0 || !still_running(d))
        return 0;
    kro_eprintf("%s", running_message);
    kro_errno = KRO_EBUSY;
    return -1;
}

extern "C" int kro_wait(kro_descriptor d) {
    if (kro::entry_checks(d, kro::plain_rules("kro_wait")) < 0)
        return -1;
    KRO_TRACE(3, "async_pid is %d", d->async_pid);
    KRO_TRACE(3, "async_pf is %lx\n", reinterpret_cast<unsigned long>(d->async_pf_child));

    if (d->async_pid == 0) {
        kro_eprintf("%s", no_background);
        kro_errno = KRO_ENXIO;
        return -1;
    }
    const int pid = d->async_pid;
    // Stands when no report arrives.
    kro_eprintf(no_rendezvous, pid);

    FILE *f = d->async_pf_child;
    std::optional<ReportReader> in;
    if (f != nullptr)
        in.emplace(f, pid);
    long code = 0;
    bool have_code = in && read_number(*in, &code);
    // A helper that cannot open the drive writes "-1" before its report.
    if (have_code && code == -1) {
        long next = 0;
        if (read_number(*in, &next))
            code = next;
    }
    KRO_TRACE(3, "scanf of child pipe yeilds errno %ld\n", have_code ? code : -1L);

    if (!have_code) {
        kro_errno = KRO_ENXIO;
    } else {
        // The rest of the stream is the message; reading it to its end is
        // the rendezvous with the process's end.
        size_t n = in->read(kro_eprint_buf, KRO_EPRINT_BUF_SIZE - 1);
        KRO_TRACE(3, "fread of child pipe returns %d\n", static_cast<int>(n));
        if (n > 0)
            kro_eprint_buf[n] = '\0';
        if (code >= KRO_SUCCESS && code < KRO_MAX_ERROR) {
            kro_errno = static_cast<int>(code);
        } else {
            kro_eprintf(bad_code, pid, static_cast<int>(code));
            kro_errno = KRO_ENXIO;
        }
    }

    in.reset();
    if (f != nullptr)
        std::fclose(f);
    d->async_pf_child = nullptr;
    d->async_pid = 0;
    take_back(d);
    return kro_errno == KRO_SUCCESS ? 0 : -1;
}

namespace kro {

namespace {
bool pretending_unprivileged = false;
}

bool running_unprivileged() { return pretending_unprivileged || ::geteuid() != 0; }

void pretend_unprivileged(bool on) { pretending_unprivileged = on; }

bool needs_suid_helper(kro_descriptor d) {
    return (d->flags & KRO_FLAG_SUID_SCSI) != 0 && running_unprivileged();
}

void exec_suid_helper(kro_descriptor d, std::span<const char *const> args,
                      const char *exec_failure_message) {
    std::fflush(stdout);
    if (d->async_pf_parent != nullptr) {
        std::fflush(d->async_pf_parent);
        int fd = ::fileno(d->async_pf_parent);
        if (fd == STDOUT_FILENO)
            ::fcntl(fd, F_SETFD, 0); // keep it across exec
        else
            ::dup2(fd, STDOUT_FILENO);
    }

    // Built without allocating: the background process must not fail
    // before it can report.
    const char *argv[kMaxHelperArgs + 2] = {"kro_suid"};
    std::size_t n = 1;
    for (const char *a : args.first(std::min(args.size(), kMaxHelperArgs)))
        argv[n++] = a;
    argv[n] = nullptr;
    KRO_TRACE(3, "executing kro_suid %s\n", args.empty() ? "" : args.front());
    ::execvp("kro_suid", const_cast<char *const *>(argv));

    kro_errno = KRO_ENOEXEC;
    kro_eprintf("%s", exec_failure_message ? exec_failure_message : exec_failed);
    kro_report(d);
    ::_exit(127);
}

int run_suid_helper(kro_descriptor d, std::span<const char *const> args,
                    const char *exec_failure_message) {
    return run_suid_helper(d, args, exec_failure_message, "kro_fork", HelperTalk{});
}

} // namespace kro
