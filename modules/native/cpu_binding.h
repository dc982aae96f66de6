// Binding a process to one CPU.
#pragma once

namespace kro::native {

// The value the functions below return where binding is not supported. It is
// the storage system's own number for that condition, not the host's errno.
inline constexpr int kRunonNotSupported = 89;

// Binds the calling thread to `cpu`. Returns 0, kRunonNotSupported where the
// system cannot bind, or the host's error number (EINVAL for a CPU that does
// not exist or is not allowed).
int runon(int cpu);

// Binds the process `pid` (0: the calling thread) to `cpu`; results as for
// runon, with ESRCH for a process that does not exist and EPERM for one the
// caller may not change.
int pidrunon(int pid, int cpu);

} // namespace kro::native
