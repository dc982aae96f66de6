// Commands whose library operations this build does not provide. Each one
// is still a row of the command table, so that abbreviations resolve exactly
// as in a full build; running one says so and fails.
#include "handlers.h"

#define KRO_T_UNAVAILABLE(command, handler)                                                        \
    int handler(int, char **) {                                                                    \
        std::fputs(command ": not available in this build\n", stderr);                             \
        return 1;                                                                                  \
    }

// clang-format off
// clang-format on
