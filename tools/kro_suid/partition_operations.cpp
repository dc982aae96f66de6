// The letters whose library operations live with the partition and SCSI
// utility code: -p, -u, -A, -L, -M (partition tables) and -l (locate).
#include "operations.h"

namespace kro_suid {

namespace {

kro_partbuf table_of(Work &w) {
    if (w.table == nullptr)
        w.table = kro_alloc_parts();
    return w.table;
}

// Leaves false, and the drive alone, when no table can be had.
bool have_table(Work &w, const char *opname) {
    if (w.table_read)
        return true;
    if (w.table == nullptr) {
        kro_errno = KRO_ENOMEM;
        kro_eprintf("%s: unable to allocate a partition table\n", opname);
    } else {
        kro_errno = KRO_EFAULT;
        kro_eprintf("%s: no partition table on standard input\n", opname);
    }
    return false;
}

} // namespace

void read_table_from_stdin(Work &w) {
    kro_partbuf p = table_of(w);
    w.table_read = p != nullptr && kro_undump_partitions(p, stdin) == 0;
}

void get_partitions(kro_descriptor d, Work &w) {
    kro_partbuf p = table_of(w);
    if (p == nullptr) {
        kro_errno = KRO_ENOMEM;
        kro_eprintf("kro_get_partitions: unable to allocate a partition table\n");
        return;
    }
    // No dump after a failed read: the caller's reader then meets the
    // report at once and its table stays as it was.
    w.have_data = kro_get_partitions(d, p) >= 0;
}

void write_partitions(kro_descriptor d, Work &w) {
    if (have_table(w, "kro_write_partitions"))
        kro_write_partitions(d, w.table);
}

void format_ait(kro_descriptor d, Work &w) {
    if (have_table(w, "kro_format_ait"))
        kro_format_ait(d, w.request.numbers[0], w.table);
}

void locate_part(kro_descriptor d, Work &w) {
    kro_locate_part(d, w.request.numbers[0], w.request.numbers[1]);
}

void set_mount_partition(kro_descriptor d, Work &w) {
    kro_set_mount_partition(d, w.request.numbers[0]);
}

void write_table(const Work &w, std::FILE *out) { kro_dump_partitions(w.table, out); }

void free_table(kro_partbuf table) {
    if (table != nullptr)
        kro_free_parts(table);
}

void scsi_locate(kro_descriptor d, Work &w) { kro_scsi_locate(d, w.request.numbers[0]); }

} // namespace kro_suid
