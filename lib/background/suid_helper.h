// Starting the privileged helper program kro_suid for an operation whose
// drive needs root for SCSI pass-through.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <span>

#include "kro/types.h"

namespace kro {

// The operation must go through the helper: the drive's table entry asks
// for it (KRO_FLAG_SUID_SCSI) and the process is not running as root.
bool needs_suid_helper(kro_descriptor d);

// The process is not running as root (or a test has asked the library to
// behave as if it were not): operations whose drive needs root go through
// the helper.
bool running_unprivileged();
// Test seam: a test that runs as root makes the library take the helper's
// paths, with a helper that is not set-user-id and so honours KRO_VDRIVE.
void pretend_unprivileged(bool on);

// In the background process of kro_fork: makes the report pipe standard
// output and replaces the process with kro_suid and args (found on the
// search path). When the helper cannot be executed, the process reports
// KRO_ENOEXEC with exec_failure_message and ends. Never returns, and
// allocates nothing. Arguments past kMaxHelperArgs are dropped.
inline constexpr std::size_t kMaxHelperArgs = 8;
[[noreturn]] void exec_suid_helper(kro_descriptor d, std::span<const char *const> args,
                                   const char *exec_failure_message);
[[noreturn]] inline void exec_suid_helper(kro_descriptor d,
                                          std::initializer_list<const char *> args,
                                          const char *exec_failure_message) {
    exec_suid_helper(d, std::span(args.begin(), args.size()), exec_failure_message);
}

// The one way the library starts the privileged helper.
//
// Runs kro_suid with args (after "-x" when tracing) in a background
// process, with the descriptor's devices closed, and collects its report:
// kro_wait's result.
int run_suid_helper(kro_descriptor d, std::span<const char *const> args,
                    const char *exec_failure_message);
inline int run_suid_helper(kro_descriptor d, std::initializer_list<const char *> args,
                           const char *exec_failure_message) {
    return run_suid_helper(d, std::span(args.begin(), args.size()), exec_failure_message);
}

// What passes between the calling process and the helper besides the
// report: text fed to the helper's standard input through a second pipe
// (written and closed before anything is read back), and a data part the
// helper writes before its report (a helper that cannot be executed sends
// none: the reader must leave the report that comes instead unread).
struct HelperTalk {
    std::function<void(std::FILE *)> feed{}; // empty: the helper inherits standard input
    std::function<void(std::FILE *)> read{}; // empty: no data part
    bool traced = true; // false: no "-x" even while tracing (clearing statistics)
};

// run_suid_helper with a second pipe and a data reader. The second pipe is
// made before the devices are closed; when it cannot be made the result is
// -1 with KRO_EPIPE and a message naming `opname`.
int run_suid_helper(kro_descriptor d, std::span<const char *const> args,
                    const char *exec_failure_message, const char *opname, const HelperTalk &talk);
inline int run_suid_helper(kro_descriptor d, std::initializer_list<const char *> args,
                           const char *exec_failure_message, const char *opname,
                           const HelperTalk &talk) {
    return run_suid_helper(d, std::span(args.begin(), args.size()), exec_failure_message, opname,
                           talk);
}

} // namespace kro
