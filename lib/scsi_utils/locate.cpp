// Locating a logical block with LOCATE(10), directly or through the
// privileged helper.
//
// The descriptor's position after a locate comes from the locate itself,
// never from the tape driver: a LOCATE sent through the pass-through node
// moves the tape without the driver knowing, so its file and block numbers
// stay where it last saw the tape. Block 0 is file 0, block 0; any other
// block address counts file marks as well as blocks, so the file and block
// numbers become unknown.
#include <cstdint>
#include <cstdio>

#include "background/suid_helper.h"
#include "entry/entry_checks.h"
#include "errors/debug_print.h"
#include "kro/drive.h"
#include "kro/errors.h"
#include "kro/scsi_utils.h"
#include "scsi_utils/listings.h"

namespace kro::scsi_utils {

std::array<std::uint8_t, 10> locate_cdb(int blockno) {
    std::array<std::uint8_t, 10> cdb = kLocate.cdb;
    const auto block = static_cast<std::uint32_t>(blockno);
    for (std::size_t i = 0; i < 4; ++i)
        cdb[kLocateAddress + i] = static_cast<std::uint8_t>(block >> (24 - 8 * i));
    return cdb;
}

int write_owed_marks(kro_descriptor d) {
    if (d->last_operation != KRO_OP_WRITE && d->last_operation != KRO_OP_WRITEFM)
        return 0;
    const int fm = kro_write_fm_if_needed(d);
    return fm < 0 ? fm : 0;
}

int locate_directly(kro_descriptor d, const std::array<std::uint8_t, 10> &cdb, bool blank_ok) {
    const char level = d->unrecovered_error;
    int res = send(d, kLocate, cdb, nullptr);
    res = kro_describe_error(d, KRO_OPN_LOCATE, "a SCSI pass-through call", res, res, "Locate", 0);
    if (res < 0 && blank_ok && (kro_errno == KRO_EBLANK || kro_errno == KRO_ENOSPC)) {
        kro_errno = KRO_SUCCESS;
        kro_eprintf("Ok");
        d->unrecovered_error = level;
        res = 0;
    }
    return res;
}

void note_locate(kro_descriptor d, int blockno, int res) {
    d->data_direction = KRO_DIR_READING;
    d->last_pos = -1;
    d->last_operation = KRO_OP_LOCATE;
    if (res >= 0 && blockno == 0) {
        d->current_file = 0;
        d->current_block = 0;
        d->current_valid = 1;
    } else {
        d->current_valid = 0;
    }
}

} // namespace kro::scsi_utils

namespace {

// Closed descriptors and pending background operations are refused; the
// unrecovered-error level is not, as a locate re-establishes a position.
constexpr kro::EntryRules kLocateRules{"kro_scsi_locate", 2, false, false};

} // namespace

extern "C" int kro_scsi_locate(kro_descriptor d, int blockno) {
    if (kro::entry_checks(d, kLocateRules) < 0)
        return -1;
    KRO_TRACE(2, "Entering kro_scsi_locate to block %d\n", blockno);

    using namespace kro::scsi_utils;
    if (const int fm = write_owed_marks(d); fm < 0)
        return fm;
    int res;
    if (kro::needs_suid_helper(d)) {
        char number[16];
        std::snprintf(number, sizeof number, "%d", blockno);
        res = kro::run_suid_helper(d, {"-l", number, d->basename},
                                   "kro_scsi_locate: exec of kro_suid failed\n");
    } else {
        res = locate_directly(d, locate_cdb(blockno), blockno == 0);
    }
    note_locate(d, blockno, res);
    return res;
}
