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
KRO_T_UNAVAILABLE("kro_avail_mode",          kro_t_avail_mode)
KRO_T_UNAVAILABLE("kro_chall",               kro_t_chall)
KRO_T_UNAVAILABLE("kro_clear_unrecovered",   kro_t_clear_unrecovered)
KRO_T_UNAVAILABLE("kro_cur_part",            kro_t_cur_part)
KRO_T_UNAVAILABLE("kro_describe_dev",        kro_t_describe_dev)
KRO_T_UNAVAILABLE("kro_dump_partitions",     kro_t_dump_partitions)
KRO_T_UNAVAILABLE("kro_format_ait",          kro_t_format_ait)
KRO_T_UNAVAILABLE("kro_get_basename",        kro_t_get_basename)
KRO_T_UNAVAILABLE("kro_get_mode",            kro_t_get_mode)
KRO_T_UNAVAILABLE("kro_get_mode_dev",        kro_t_get_mode_dev)
KRO_T_UNAVAILABLE("kro_get_partitions",      kro_t_get_partitions)
KRO_T_UNAVAILABLE("kro_inquire",             kro_t_inquire)
KRO_T_UNAVAILABLE("kro_list_all",            kro_t_list_all)
KRO_T_UNAVAILABLE("kro_list_supported",      kro_t_list_supported)
KRO_T_UNAVAILABLE("kro_locate",              kro_t_locate)
KRO_T_UNAVAILABLE("kro_logsense",            kro_t_logsense)
KRO_T_UNAVAILABLE("kro_modesense",           kro_t_modesense)
KRO_T_UNAVAILABLE("kro_name_to_density",     kro_t_name_to_density)
KRO_T_UNAVAILABLE("kro_set_maxparts",        kro_t_set_maxparts)
KRO_T_UNAVAILABLE("kro_set_mode",            kro_t_set_mode)
KRO_T_UNAVAILABLE("kro_set_mode_dev",        kro_t_set_mode_dev)
KRO_T_UNAVAILABLE("kro_set_mount_partition", kro_t_set_mount_partition)
KRO_T_UNAVAILABLE("kro_set_nparts",          kro_t_set_nparts)
KRO_T_UNAVAILABLE("kro_set_part_size",       kro_t_set_part_size)
KRO_T_UNAVAILABLE("kro_skip_part",           kro_t_skip_part)
KRO_T_UNAVAILABLE("kro_undump_partitions",   kro_t_undump_partitions)
KRO_T_UNAVAILABLE("kro_verify_exist",        kro_t_verify_exist)
KRO_T_UNAVAILABLE("kro_verify_modes",        kro_t_verify_modes)
KRO_T_UNAVAILABLE("kro_verify_vol_label",    kro_t_verify_vol_label)
KRO_T_UNAVAILABLE("kro_write_partitions",    kro_t_write_partitions)
KRO_T_UNAVAILABLE("kro_write_vol_label",     kro_t_write_vol_label)
// clang-format on
