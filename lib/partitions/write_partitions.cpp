// Writing a partition table to the drive: the Medium Partition page is read
// and sent back edited, or, when the drive's SCSI access needs root, the
// table's dump is fed to the privileged helper.
#include "background/suid_helper.h"
#include "entry/entry_checks.h"
#include "kro/partitions.h"

namespace {
constexpr const char *kOpName = "kro_write_partitions";
}

extern "C" int kro_write_partitions(kro_descriptor d, kro_partbuf p) {
    kro::begin_operation(kOpName);
    if (kro::check_pointer(d, kOpName, "kro_descriptor") < 0 ||
        kro::check_pointer(p, kOpName, "kro_partbuf") < 0)
        return -1;

    if (kro::needs_suid_helper(d))
        return kro::run_suid_helper(
            d, {"-u", d->basename}, "kro_write_partitions: exec of kro_suid failed\n", kOpName,
            {.feed = [p](std::FILE *out) { kro_dump_partitions(p, out); }, .read = {}});

    const int r = kro_part_util_get(d);
    if (r < 0)
        return r;
    return kro_part_util_set(d, p);
}
