// Debug tracing: a print at level N happens when kro_debug is N or more.
// Prints go to standard error and never change an outcome, not even the
// errno that a failed system call left for the translation to read.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "kro/trace.h"

extern "C" int kro_debug;

#define KRO_TRACE(level, ...)                                                                      \
    do {                                                                                           \
        if (kro_debug >= (level)) {                                                                \
            const int kro_trace_errno = errno;                                                     \
            std::fprintf(stderr, __VA_ARGS__);                                                     \
            errno = kro_trace_errno;                                                               \
        }                                                                                          \
    } while (0)

namespace kro {

// Traces bytes in the library's dump layout under a title (debug level 2
// and up): the command bytes and replies of SCSI commands.
inline void trace_bytes(const char *title, const std::uint8_t *p, int n) {
    if (kro_debug < 2)
        return;
    std::fputs(title, stderr);
    kro_debug_dump(p, n);
}

} // namespace kro
