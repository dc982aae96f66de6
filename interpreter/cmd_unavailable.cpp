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
KRO_T_UNAVAILABLE("kro_cur_part",            kro_t_cur_part)
KRO_T_UNAVAILABLE("kro_dump_partitions",     kro_t_dump_partitions)
KRO_T_UNAVAILABLE("kro_format_ait",          kro_t_format_ait)
KRO_T_UNAVAILABLE("kro_get_partitions",      kro_t_get_partitions)
KRO_T_UNAVAILABLE("kro_inquire",             kro_t_inquire)
KRO_T_UNAVAILABLE("kro_locate",              kro_t_locate)
KRO_T_UNAVAILABLE("kro_logsense",            kro_t_logsense)
KRO_T_UNAVAILABLE("kro_modesense",           kro_t_modesense)
KRO_T_UNAVAILABLE("kro_set_maxparts",        kro_t_set_maxparts)
KRO_T_UNAVAILABLE("kro_set_mount_partition", kro_t_set_mount_partition)
KRO_T_UNAVAILABLE("kro_set_nparts",          kro_t_set_nparts)
KRO_T_UNAVAILABLE("kro_set_part_size",       kro_t_set_part_size)
KRO_T_UNAVAILABLE("kro_skip_part",           kro_t_skip_part)
KRO_T_UNAVAILABLE("kro_undump_partitions",   kro_t_undump_partitions)
KRO_T_UNAVAILABLE("kro_write_partitions",    kro_t_write_partitions)
// clang-format on
