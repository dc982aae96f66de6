// Drive-assisted end-of-data checks inside the errno translation.
//
// A tape driver reports a file mark, the end of recorded data and an empty
// drive in ways that look alike; here the drive itself is asked before a
// result is reported.
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include <sys/mtio.h>

#include "drive/device_open.h"
#include "drive/eod_checks.h"
#include "drive/generic_node.h"
#include "entry/entry_checks.h"
#include "errors/c_border.h"
#include "errors/debug_print.h"
#include "kro.h"
#include "kro/collect.h"
#include "linux/st_ioctl.h"
#include "stats/collect.h"
#include "stats/record.h"

namespace kro {
namespace {

// Operations whose I/O or leader error may really be an empty drive, the
// end or the beginning of the tape.
bool motion_or_read(int opn) {
    switch (opn) {
    case KRO_OPN_READ:
    case KRO_OPN_SKIPREC:
    case KRO_OPN_SKIPFM:
    case KRO_OPN_REWIND:
    case KRO_OPN_RSKIPREC:
    case KRO_OPN_RSKIPFM:
        return true;
    default:
        return false;
    }
}

// Reused from call to call of the calling thread.
kro_stat_buf eof_record() {
    thread_local OwnedStat record;
    return kept_record(record);
}

// st's general status bits of the tape device d has open through the tape
// driver; none when it has no such device open or st cannot be asked.
std::optional<unsigned long> st_general_status(kro_descriptor d) {
    if (!tape_device_open(d) || d->devinfo[d->which_is_open].passthru)
        return std::nullopt;
    kro::st::DriveStatus s;
    if (kro::st::get_status(d->file_descriptor, s) < 0)
        return std::nullopt;
    return static_cast<unsigned long>(s.gstat);
}

// Whether st itself has just reported the end of the data: after a file
// mark it answers the blank check with one more zero-byte read and shows
// EOD. That zero read is the first of a descriptor opened right after a
// file mark (a copy started at the end of a tape), when no earlier zero
// read left a location to compare with.
bool st_reports_end_of_data(kro_descriptor d) {
    const std::optional<unsigned long> gstat = st_general_status(d);
    return gstat && GMT_EOD(*gstat);
}

// A zero-byte read: a file mark, or blank tape when st shows end of data,
// when the drive says blank check, or reports the same place as at the last
// zero-byte read, or location 0.
int verify_eof(kro_descriptor d, int res, int *code) {
    KRO_TRACE(2, "translate_error: Verifying an eof...\n");
    if (st_reports_end_of_data(d)) {
        KRO_TRACE(3, "The tape driver shows end of data\n");
        *code = KRO_EBLANK;
        return -1;
    }
    kro_stat_buf stats = eof_record();
    if (stats == nullptr)
        return res;
    {
        // A zero-byte read that stands must not report what the queries left.
        KeepOutcome outcome;
        collect_end_of_data_stats(d, stats);
    }

    const char *key = stats->value[KRO_SENSE_KEY];
    if (key != nullptr && std::atoi(key) == 8) {
        KRO_TRACE(3, "Saw blank check sense key\n");
        *code = KRO_EBLANK;
        return -1;
    }
    KRO_TRACE(3, "Sense key was %s\n", key != nullptr ? key : "(null)");

    int outcome = res;
    if (const char *loc = stats->value[KRO_BLOC_LOC]) {
        KRO_TRACE(3, "Current loc %s, last loc %d\n", loc, d->last_pos);
        const long where = std::atol(loc);
        if ((d->last_pos > 0 && d->last_pos == where) || where == 0) {
            *code = KRO_EBLANK;
            outcome = -1;
        }
        d->last_pos = static_cast<int32_t>(where);
    } else if (const char *remain = stats->value[KRO_REMAIN_TAPE]) {
        KRO_TRACE(3, "Current remain %s, last remain %d\n", remain, d->last_pos);
        const long left = std::atol(remain);
        if (d->last_pos > 0 && d->last_pos == left) {
            *code = KRO_EBLANK;
            outcome = -1;
        }
        d->last_pos = static_cast<int32_t>(left);
    }
    return outcome;
}

// An I/O or leader error: the drive's status tells an empty drive, the end
// and the beginning of the tape apart. A status query that fails tells
// nothing, and the code stands.
void check_blank_on_error(kro_descriptor d, int *code) {
    KRO_TRACE(3, "Checking for blank tape on other error\n");
    int status;
    {
        KeepOutcome outcome;
        status = kro_status(d, 0);
    }
    if (status < 0)
        return;
    if ((status & KRO_ONLINE) == 0) {
        *code = KRO_ENOTAPE;
        return;
    }
    if (status & KRO_AEOT)
        *code = KRO_EBLANK;
    if (status & KRO_ABOT)
        *code = KRO_ELEADER;
}

// READ(6) of one block, variable or fixed length, as the blank-tape probe
// sends it.
constexpr unsigned char op_read6 = 0x08;
constexpr unsigned char read6_fixed = 0x01;
constexpr int probe_length = 65536; // bytes asked for in variable-block mode

// Asks the drive itself, through the generic-SCSI node, what stands at the
// current position: one READ, of which only the outcome counts. True when
// it answers BLANK CHECK (which leaves the tape where it is); any other
// answer is a hard error, and when that read went through (so the tape
// moved past what st could not read) the position is unknown. Nothing is
// asked, and the answer is a hard error, when the drive has no
// generic-SCSI node or it cannot be opened.
bool drive_reports_blank(kro_descriptor d) {
    KeepOutcome outcome;
    std::string node;
    const GenericLookup how = unless_out_of_memory([&] { return generic_node_for(d, node); },
                                                   [] { return GenericLookup::None; });
    if (how == GenericLookup::None || node.empty())
        return false;
    const bool fixed = d->default_blocksize > 0;
    const int length = fixed ? d->default_blocksize : probe_length;
    const std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[length]);
    if (!data)
        return false;
    const scsi_handle h = kro_scsi_open(node.c_str());
    if (h < 0)
        return false;
    // The descriptor holds the tape node, with which an unnamed node is checked.
    if (how == GenericLookup::Unreadable &&
        !same_tape_device(d->file_descriptor, static_cast<int>(h))) {
        kro_scsi_close(h);
        return false;
    }
    unsigned char cdb[6] = {op_read6, static_cast<unsigned char>(fixed ? read6_fixed : 0), 0, 0, 0,
                            0};
    kro_set_transfer_length(cdb, fixed ? 1 : length);
    // A read that completed (a block, however long, or a file mark) moved
    // the tape; one that failed did not.
    const bool moved = kro_scsi_command(h, "read", cdb, sizeof cdb, data.get(), length, 60, 0) >= 0;
    const bool blank = kro_errno == KRO_EBLANK;
    kro_scsi_close(h);
    KRO_TRACE(3, "The drive says %s\n", blank ? "blank check" : "no blank check");
    if (moved)
        d->current_valid = 0;
    return blank;
}

// The tape driver answers a failed read with EIO both at the end of the
// recorded data and for a medium error anywhere on the tape, and the Linux
// translation row calls both blank tape. st marks end of data only for the
// blank check that directly follows a file mark: a drive that st shows at
// end of data, or in the end-of-tape zone, has met blank tape. Otherwise
// (a blank tape read from its beginning, data that ends without a file
// mark, a damaged block) the drive is asked; a hard error must never pass
// for the normal end of the data (a copy would stop there and call itself
// complete).
void check_hard_read_error(kro_descriptor d, int *code) {
    const std::optional<unsigned long> gstat = st_general_status(d);
    if (!gstat || !GMT_ONLINE(*gstat) || GMT_EOD(*gstat) || GMT_EOT(*gstat))
        return;
    if (drive_reports_blank(d))
        return;
    KRO_TRACE(3, "Read error away from the end of data: a hard error\n");
    *code = KRO_EIO;
}

} // namespace

int drive_assisted_checks(kro_descriptor d, int opn, int res, int sys_errno, int *code) {
    int outcome = res;
    if (res == 0 && opn == KRO_OPN_READ && (d->flags & KRO_FLAG_VERIFY_EOFS) != 0)
        outcome = verify_eof(d, res, code);
    if (outcome == -1 && opn == KRO_OPN_READ && sys_errno == EIO && *code == KRO_EBLANK)
        check_hard_read_error(d, code);
    if (outcome == -1 && motion_or_read(opn) && (*code == KRO_EIO || *code == KRO_ELEADER))
        check_blank_on_error(d, code);
    return outcome;
}

} // namespace kro
