// Starting the privileged helper program kro_suid for an operation whose
// drive needs root for SCSI pass-through.
#pragma once

#include <string>
#include <vector>

#include "kro/types.h"

namespace kro {

// The operation must go through the helper: the drive's table entry asks
// for it (KRO_FLAG_SUID_SCSI) and the process is not running as root.
bool needs_suid_helper(kro_descriptor d);

// In the background process of kro_fork: makes the report pipe standard
// output and replaces the process with kro_suid and args (found on the
// search path). When the helper cannot be executed, the process reports
// KRO_ENOEXEC with exec_failure_message and ends. Never returns.
[[noreturn]] void exec_suid_helper(kro_descriptor d, const std::vector<std::string> &args,
                                   const char *exec_failure_message);

// Runs kro_suid with args (after "-x" when tracing) in a background
// process, with the descriptor's devices closed, and collects its report:
// kro_wait's result.
int run_suid_helper(kro_descriptor d, std::vector<std::string> args,
                    const char *exec_failure_message);

} // namespace kro
