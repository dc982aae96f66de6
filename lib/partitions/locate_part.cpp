// Locating to a block of a partition, and skipping from partition to
// partition.
//
// The library keeps its own position: a LOCATE sent through the generic
// SCSI device moves the tape without the tape driver knowing, so the tape
// driver's file and block numbers go stale until it repositions itself.
#include <cstdio>

#include "background/suid_helper.h"
#include "drive/entry_checks.h"
#include "kro/drive.h"
#include "kro/errors.h"
#include "kro/partitions.h"

namespace {

constexpr const char *kOpName = "kro_locate_part";
constexpr int kLocateTimeout = 300;

// LOCATE(10) with the change-partition bit.
namespace locate10 {
// clang-format off
inline constexpr std::size_t size          = 10;
inline constexpr std::size_t opcode        = 0;
inline constexpr std::size_t flags         = 1;
inline constexpr std::size_t block_address = 3; // 4 bytes, big-endian
inline constexpr std::size_t partition     = 8;
inline constexpr unsigned char op_locate         = 0x2b;
inline constexpr unsigned char change_partition  = 0x02;
// clang-format on
} // namespace locate10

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

    if (blockno == 0) {
        d->current_block = 0;
        d->current_file = 0;
        d->current_valid = 1;
    } else {
        d->current_valid = 0;
    }
    d->data_direction = KRO_DIR_READING;
    d->last_pos = -1;

    if (kro::needs_suid_helper(d)) {
        char block[16], partition[16];
        std::snprintf(block, sizeof block, "%d", blockno);
        std::snprintf(partition, sizeof partition, "%d", part);
        return kro::run_suid_helper(d, {"-L", block, partition, d->basename},
                                    "kro_locate_part: exec of kro_suid failed\n");
    }

    unsigned char cdb[locate10::size] = {};
    cdb[locate10::opcode] = locate10::op_locate;
    cdb[locate10::flags] = locate10::change_partition;
    const auto block = static_cast<unsigned>(blockno);
    for (int i = 0; i < 4; ++i)
        cdb[locate10::block_address + i] = static_cast<unsigned char>(block >> (24 - 8 * i));
    cdb[locate10::partition] = static_cast<unsigned char>(part);

    const char level_before = d->unrecovered_error;
    int r = kro_do_scsi_command(d, "Locate", cdb, sizeof cdb, nullptr, 0, kLocateTimeout, 0);
    r = kro_describe_error(d, KRO_OPN_LOCATE, "a SCSI pass-through call", r, r, "Locate", 0);

    // The start of partition 0 of a blank tape is where the tape is: the
    // drive's complaint about blank tape is no failure, and latches nothing.
    if (r < 0 && blockno == 0 && part == 0 &&
        (kro_errno == KRO_EBLANK || kro_errno == KRO_ENOSPC)) {
        kro_errno = KRO_SUCCESS;
        kro_eprintf("Ok");
        d->unrecovered_error = level_before;
        d->current_valid = 1;
        r = 0;
    }
    return r;
}

int kro_skip_part(kro_descriptor d, int n) {
    kro::begin_operation("kro_skip_part");
    if (kro::check_pointer(d, "kro_skip_part", "kro_descriptor") < 0)
        return -1;
    const int current = kro_cur_part(d);
    if (current < 0)
        return current;
    return kro_locate_part(d, 0, current + n);
}

} // extern "C"
