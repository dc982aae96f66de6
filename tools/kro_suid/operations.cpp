/*
 * Holds the table that ties each operation letter to three steps: prepare runs before the drive is
 * opened, perform runs on the opened drive, and write_data writes the data part. main runs them in
 * that order, calling all three pointers without testing them, so every entry needs a real
 * function in each slot. The simple perform steps live here, and find_operation looks a letter up
 * in the table. Work's destructor frees the statistics record and the partition table that a run
 * may have allocated.
 */
#include "operations.h"

namespace kro_suid {

namespace {

// These do-nothing steps fill the table's prepare and data-part slots for operations that need
// neither.
void nothing(Work &) {}
void no_data(const Work &, std::FILE *) {}

void get_stats(kro_descriptor d, Work &w) {
    w.stats = kro_alloc_stat();
    // Allocation failure becomes the operation's outcome through kro_errno and the message;
    // have_data stays false, so write_stats never sees a null record.
    if (w.stats == nullptr) {
        kro_errno = KRO_ENOMEM;
        kro_eprintf("kro_suid: unable to allocate a statistics record\n");
        return;
    }
    // No dump after a failed read: the caller's reader then meets the
    // report at once and fills nothing.
    w.have_data = kro_get_stats(d, w.stats) >= 0;
}

// This step is reached only when have_data is set, so stats is non-null.
void write_stats(const Work &w, std::FILE *out) { kro_dump_stats(w.stats, out); }

void clear_stats(kro_descriptor d, Work &) { kro_clear_stats(d); }
void erase(kro_descriptor d, Work &) { kro_erase(d); }
void verify_blank(kro_descriptor d, Work &) { kro_verify_blank(d); }

// -i always has a data part, an empty line when the descriptor carries no product identifier.
void product_id(kro_descriptor d, Work &w) {
    w.line = d->prod_id != nullptr ? d->prod_id : "";
    w.have_data = true;
}

void write_line(const Work &w, std::FILE *out) { std::fprintf(out, "%s\n", w.line.c_str()); }

// numbers[0] is filled because these entries declare one number and parse_command_line checks that
// count.
void set_blocksize(kro_descriptor d, Work &w) { kro_set_blocksize(d, w.request.numbers[0]); }
void set_compression(kro_descriptor d, Work &w) { kro_set_compression(d, w.request.numbers[0]); }

// The density is set on the device file the base name names; a failure to
// choose it is the outcome, not hidden by a later success.
void set_density(kro_descriptor d, Work &w) {
    if (kro_set_mode_dev(d, w.request.basename, 0) < 0)
        return;
    kro_set_hwdens(d, w.request.numbers[0]);
}

// clang-format off
constexpr Operation kOperations[] = {
    // letter numbers access             prepare                perform              data part
    {'s',    0,      Access::Read,      nothing,               get_stats,           write_stats},
    {'c',    0,      Access::ReadWrite, nothing,               clear_stats,         no_data},
    {'e',    0,      Access::WriteTape, nothing,               erase,               no_data},
    {'i',    0,      Access::Read,      nothing,               product_id,          write_line},
    {'p',    0,      Access::Read,      nothing,               get_partitions,      write_table},
    {'u',    0,      Access::ReadWrite, read_table_from_stdin, write_partitions,    no_data},
    {'v',    0,      Access::Read,      nothing,               verify_blank,        no_data},
    {'b',    1,      Access::ReadWrite, nothing,               set_blocksize,       no_data},
    {'C',    1,      Access::ReadWrite, nothing,               set_compression,     no_data},
    {'d',    1,      Access::ReadWrite, nothing,               set_density,         no_data},
    {'l',    1,      Access::Read,      nothing,               scsi_locate,         no_data},
    {'M',    1,      Access::ReadWrite, nothing,               set_mount_partition, no_data},
    {'A',    1,      Access::ReadWrite, read_table_from_stdin, format_ait,          no_data},
    {'L',    2,      Access::Read,      nothing,               locate_part,         no_data},
};
// clang-format on

} // namespace

// free_table checks for null itself, so only stats needs the test here.
Work::~Work() {
    if (stats != nullptr)
        kro_free_stat(stats);
    free_table(table);
}

// This is a linear scan of the table; '\0' or any unlisted letter gives nullptr.
const Operation *find_operation(char letter) {
    for (const Operation &op : kOperations)
        if (op.letter == letter)
            return &op;
    return nullptr;
}

} // namespace kro_suid
