// Running the privileged helper with more than a report coming back: a
// second pipe that feeds the helper's standard input, and a data part read
// from the report pipe before the report.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "background/close_fd.h"
#include "background/suid_helper.h"
#include "errors/debug_print.h"
#include "kro/background.h"
#include "kro/drive.h"
#include "kro/errors.h"

namespace {

// A helper that has already ended (it could not be executed) leaves the
// second pipe without a reader: the write fails with EPIPE instead of
// ending the calling process with SIGPIPE.
class SigpipeHeld {
  public:
    SigpipeHeld() {
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        sigpending(&before_);
        pthread_sigmask(SIG_BLOCK, &pipe_only, &old_);
    }
    ~SigpipeHeld() {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) && !sigismember(&before_, SIGPIPE)) {
            sigset_t pipe_only;
            sigemptyset(&pipe_only);
            sigaddset(&pipe_only, SIGPIPE);
            const timespec now{};
            sigtimedwait(&pipe_only, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeHeld(const SigpipeHeld &) = delete;
    SigpipeHeld &operator=(const SigpipeHeld &) = delete;

  private:
    sigset_t old_{}, before_{};
};

// The second pipe, closed on every path out of the calling process.
class InputPipe {
  public:
    bool make() {
        if (::pipe2(fds_, O_CLOEXEC) < 0)
            return false;
        made_ = true;
        return true;
    }
    bool made() const { return made_; }
    int read_side() const { return fds_[0]; }
    int write_side() const { return fds_[1]; }
    // In the background process: the read side becomes standard input. A
    // caller that runs with standard input closed got the read side as
    // descriptor 0 from pipe2: it stays, only without close-on-exec.
    void become_stdin() {
        if (fds_[0] == STDIN_FILENO) {
            ::fcntl(STDIN_FILENO, F_SETFD, 0);
            fds_[0] = -1;
        } else {
            ::dup2(fds_[0], STDIN_FILENO);
        }
        close_all();
    }
    // In the calling process: the text goes in, then the helper sees its end.
    void feed(const std::function<void(std::FILE *)> &write) {
        kro::close_fd(fds_[0]);
        fds_[0] = -1;
        SigpipeHeld held;
        if (std::FILE *f = ::fdopen(fds_[1], "w")) {
            fds_[1] = -1;
            write(f);
            std::fclose(f);
        }
        close_all();
    }
    ~InputPipe() { close_all(); }

  private:
    void close_all() {
        for (int &fd : fds_)
            if (fd >= 0) {
                kro::close_fd(fd);
                fd = -1;
            }
    }
    int fds_[2] = {-1, -1};
    bool made_ = false;
};

} // namespace

namespace kro {

int run_suid_helper(kro_descriptor d, std::span<const char *const> args,
                    const char *exec_failure_message, const char *opname, const HelperTalk &talk) {
    InputPipe input;
    if (talk.feed) {
        if (!input.make()) {
            const int error = errno;
            kro_errno = KRO_EPIPE;
            kro_eprintf("%s: unable to make a pipe to kro_suid, errno %d\n", opname, error);
            return -1;
        }
        KRO_TRACE(2, "pipe is (%d,%d)\n", input.read_side(), input.write_side());
        std::fflush(stderr);
    }

    const int forked = kro_fork(d); // closes the devices first
    if (forked < 0)
        return -1;
    if (forked == 0) {
        if (input.made())
            input.become_stdin();
        const char *traced[kMaxHelperArgs];
        std::size_t n = 0;
        if (kro_debug != 0 && talk.traced)
            traced[n++] = "-x";
        for (const char *a : args.first(std::min(args.size(), kMaxHelperArgs - n)))
            traced[n++] = a;
        exec_suid_helper(d, std::span<const char *const>(traced, n), exec_failure_message);
    }

    if (input.made())
        input.feed(talk.feed);
    if (talk.read && d->async_pf_child != nullptr)
        talk.read(d->async_pf_child);
    return kro_wait(d);
}

} // namespace kro
