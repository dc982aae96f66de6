// Debug tracing: a print at level N happens when kro_debug is N or more.
// Prints go to standard error and never change an outcome, not even the
// errno that a failed system call left for the translation to read.
#pragma once

#include <cerrno>
#include <cstdio>

extern "C" int kro_debug;

#define KRO_TRACE(level, ...)                                                                      \
    do {                                                                                           \
        if (kro_debug >= (level)) {                                                                \
            const int kro_trace_errno = errno;                                                     \
            std::fprintf(stderr, __VA_ARGS__);                                                     \
            errno = kro_trace_errno;                                                               \
        }                                                                                          \
    } while (0)
