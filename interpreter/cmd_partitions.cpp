// Partition commands: the interpreter's partition table (read from the
// drive or from a dump on standard input, edited, written back), locating
// by partition, the mount partition and the AIT format.
#include "handlers.h"
#include "simple_command.h"

namespace {

// The interpreter's table: allocated by the first command that reads one,
// kept for the rest of the run.
kro_partbuf g_parttab;

constexpr const char *kNoTable = "You must get a partition table first!";

// Allocates the table if there is none yet; false (with a message) when
// memory is exhausted.
bool have_table() {
    if (g_parttab == nullptr)
        g_parttab = kro_alloc_parts();
    if (g_parttab == nullptr)
        std::fputs("could not allocate a partition table\n", stderr);
    return g_parttab != nullptr;
}

// The table edits need a table first, and say so before parsing anything.
bool table_read() {
    if (g_parttab == nullptr)
        std::fputs(kNoTable, stdout);
    return g_parttab != nullptr;
}

// A table edit with integer parameters and no "-status"; the edit's own
// result is not checked.
template <int N, typename Edit>
int edit_table(int argc, char **argv, const char *const (&keys)[N], Edit edit) {
    if (!table_read())
        return 0;
    int values[N] = {};
    kro_t_argt table[N + 1];
    for (int i = 0; i < N; ++i) {
        table[i] = {keys[i], KRO_T_ARGV_INT, nullptr, &values[i]};
    }
    table[N] = {nullptr, KRO_T_ARGV_END, nullptr, nullptr};
    int result = 0;
    if (!kro_t_prepare_plain(&argc, argv, table, &result))
        return result;
    edit(values);
    return 0;
}

} // namespace

int kro_t_get_partitions(int, char **) {
    if (!have_table())
        return 1;
    return kro_t_check_result(kro_get_partitions(kro_t_fd, g_parttab), KRO_SUCCESS);
}

int kro_t_undump_partitions(int, char **) {
    if (!have_table())
        return 1;
    return kro_t_check_result(kro_undump_partitions(g_parttab, stdin), KRO_SUCCESS);
}

int kro_t_write_partitions(int, char **) {
    if (!table_read())
        return 0;
    return kro_t_check_result(kro_write_partitions(kro_t_fd, g_parttab), KRO_SUCCESS);
}

int kro_t_dump_partitions(int, char **) {
    if (table_read())
        kro_dump_partitions(g_parttab, stdout);
    return 0;
}

int kro_t_set_part_size(int argc, char **argv) {
    static const char *const keys[] = {"<partno>", "<size>"};
    return edit_table(argc, argv, keys,
                      [](const int *v) { kro_set_part_size(g_parttab, v[0], v[1]); });
}

int kro_t_set_nparts(int argc, char **argv) {
    static const char *const keys[] = {"<nparts>"};
    return edit_table(argc, argv, keys, [](const int *v) { kro_set_nparts(g_parttab, v[0]); });
}

int kro_t_set_maxparts(int argc, char **argv) {
    static const char *const keys[] = {"<maxparts>"};
    return edit_table(argc, argv, keys, [](const int *v) { kro_set_maxparts(g_parttab, v[0]); });
}

int kro_t_set_mount_partition(int argc, char **argv) {
    int partition = 0;
    const kro_t_argt table[] = {
        {"<partition>", KRO_T_ARGV_INT, nullptr, &partition},
        {nullptr, KRO_T_ARGV_END, nullptr, nullptr},
    };
    int result = 0;
    if (!kro_t_prepare_plain(&argc, argv, table, &result))
        return result;
    kro_set_mount_partition(kro_t_fd, partition);
    return 0;
}

int kro_t_cur_part(int argc, char **argv) {
    int expected = KRO_SUCCESS;
    int result = 0;
    if (!kro_t_prepare_status_only(&argc, argv, &expected, &result))
        return result;
    std::fprintf(stderr, "Partition no: %d\n", kro_cur_part(kro_t_fd));
    return 0;
}

int kro_t_skip_part(int argc, char **argv) {
    return kro_t_async_count_command(argc, argv, "<nrecords>", kro_skip_part);
}

int kro_t_format_ait(int argc, char **argv) {
    int on = 1;
    const kro_t_argt table[] = {
        {"-on", KRO_T_ARGV_INT, nullptr, &on},
        {nullptr, KRO_T_ARGV_END, nullptr, nullptr},
    };
    int result = 0;
    if (!kro_t_prepare_plain(&argc, argv, table, &result))
        return result;
    return kro_t_check_result(kro_format_ait(kro_t_fd, on, g_parttab), KRO_SUCCESS);
}
