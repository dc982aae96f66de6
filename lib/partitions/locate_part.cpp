// Locating to a block of a partition, and skipping from partition to
// partition.
//
// The library keeps its own position: a LOCATE sent through the generic
// SCSI device moves the tape without the tape driver knowing, so the tape
// driver's file and block numbers go stale until it repositions itself.
#include <array>
#include <cstdint>
#include <cstdio>

#include "background/suid_helper.h"
#include "entry/entry_checks.h"
#include "kro/drive.h"
#include "kro/errors.h"
#include "kro/partitions.h"
#include "scsi_utils/listings.h"

namespace {

constexpr const char *kOpName = "kro_locate_part";

} // namespace

extern "C" {

int kro_locate_part(kro_descriptor d, int blockno, int part) {
    kro::begin_operation(kOpName);
    if (kro::check_pointer(d, kOpName, "kro_descriptor") < 0)
        return -1;
    // A partition number must fit its byte: a larger one would wrap round
    // to another partition.
    if (part < 0 || part > 0xff) {
        kro_errno = KRO_ERANGE;
        kro_eprintf("%s: partition %d does not exist on any drive\n", kOpName, part);
        return -1;
    }

    using namespace kro::scsi_utils;
    if (const int fm = write_owed_marks(d); fm < 0)
        return fm;
    int r;
    if (kro::needs_suid_helper(d)) {
        char block[16], partition[16];
        std::snprintf(block, sizeof block, "%d", blockno);
        std::snprintf(partition, sizeof partition, "%d", part);
        r = kro::run_suid_helper(d, {"-L", block, partition, d->basename},
                                 "kro_locate_part: exec of kro_suid failed\n");
    } else {
        std::array<std::uint8_t, 10> cdb = locate_cdb(blockno);
        cdb[kLocateFlags] |= kLocateChangePartition;
        cdb[kLocatePartition] = static_cast<std::uint8_t>(part);
        // Only the start of partition 0 is where a blank tape already is.
        r = locate_directly(d, cdb, blockno == 0 && part == 0);
    }
    note_locate(d, blockno, r);
    return r;
}

int kro_skip_part(kro_descriptor d, int n) {
    kro::begin_operation("kro_skip_part");
    if (kro::check_pointer(d, "kro_skip_part", "kro_descriptor") < 0)
        return -1;
    const int current = kro_cur_part(d);
    if (current < 0)
        return current;
    // The sum is checked before it is formed: a large count (or a garbled
    // reply naming a high current partition) must not overflow it.
    const long long target = static_cast<long long>(current) + n;
    if (target < 0 || target > 0xff) {
        kro_errno = KRO_ERANGE;
        kro_eprintf("kro_skip_part: partition %lld does not exist on any drive\n", target);
        return -1;
    }
    return kro_locate_part(d, 0, static_cast<int>(target));
}

} // extern "C"
