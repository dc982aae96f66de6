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
KRO_T_UNAVAILABLE("kro_all_scsi",            kro_t_all_scsi)
KRO_T_UNAVAILABLE("kro_inquire",             kro_t_inquire)
KRO_T_UNAVAILABLE("kro_locate",              kro_t_locate)
KRO_T_UNAVAILABLE("kro_logsense",            kro_t_logsense)
KRO_T_UNAVAILABLE("kro_modesense",           kro_t_modesense)
// clang-format on
