// Debug tracing: a print at level N happens when kro_debug is N or more.
// Prints go to standard error and never change an outcome.
#pragma once

#include <cstdio>

extern "C" int kro_debug;

#define KRO_TRACE(level, ...)                                                  \
    do {                                                                       \
        if (kro_debug >= (level))                                              \
            std::fprintf(stderr, __VA_ARGS__);                                 \
    } while (0)
