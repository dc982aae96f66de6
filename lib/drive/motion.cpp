// Tape motion and file marks. Every motion goes through kro_mtop, which
// issues a tape-driver request or, when the descriptor routes that
// operation through SCSI, the equivalent 6-byte command.
//
// The owed double file mark: after data or a single file mark has been
// written (last_operation KRO_OP_WRITE or KRO_OP_WRITEFM), any backward
// motion, rewind, unload, retension or device close first writes two file
// marks and backs up over them, so that recorded data always ends in two
// file marks while the position the caller sees does not change.
//
//   last_operation              owed?   after kro_write_fm_if_needed
//   KRO_OP_WRITE                 yes     KRO_OP_SKIPFM, head just after the data
//   KRO_OP_WRITEFM (one mark)    yes     KRO_OP_SKIPFM, head after that file mark
//   0 (two marks at once, or a mark right after a mark), anything else   no
//
// A file mark written right after a file mark completes a double file mark,
// which ends the data: nothing is owed, so a copy of a tape ends as its
// input does instead of with two more empty files.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <new>

#include "device/device.h"
#include "drive/device_open.h"
#include "entry/entry_checks.h"
#include "errors/debug_print.h"
#include "errors/operation_names.h"
#include "kro/drive.h"
#include "kro/errors.h"
#include "linux/st_ioctl.h"
#include "scsi/commands.h"

namespace {

namespace op = kro::st::op;

constexpr std::uint8_t op_space = 0x11;
constexpr std::uint8_t op_write_filemarks = 0x10;

bool has_count_field(const unsigned char *cdb) {
    return cdb[kro::cdb6::opcode] == op_space || cdb[kro::cdb6::opcode] == op_write_filemarks;
}

bool backward(int opn) { return opn == KRO_OPN_RSKIPREC || opn == KRO_OPN_RSKIPFM; }

// The erase has no operation number of its own: it takes the free row 9,
// which translates errors as a write does and routes through SCSI on the
// all-SCSI route. The short erase (count 0, ERASE with the long bit clear)
// writes end of data where the head stands.
constexpr int erase_opn = 9;
thread_local unsigned char short_erase_cdb[6] = {0x19, 0x00, 0x00, 0x00, 0x00, 0x00};

// A backward count is sent as its magnitude, which INT_MIN does not have.
bool refuse_count(const char *opname, int n) {
    if (n != INT_MIN)
        return false;
    kro_errno = KRO_ENXIO;
    kro_eprintf("%s: a count of %d cannot be spaced\n", opname, n);
    return true;
}

// Checks for a write of file marks: flushes the drive and makes sure the
// tape was not rewound behind the library's back.
//
// The status query closes the device file, and a close pays the double file
// mark a write left owed, through kro_writefm, which would check again: the
// check would call itself without end. So no mark is owed while it asks. The
// flush writes no mark and leaves owed what was owed before; a tape found
// rewound owes nothing any more, since its marks belong after data the head
// is no longer behind (written now they would land at the beginning).
int flush_check(kro_descriptor d, const char *opname) {
    if (!(d->flags & KRO_FLAG_FLUSH_CHECK))
        return 0;
    const int32_t owed = d->last_operation;
    kro_mtop(d, 0, op::weof, KRO_OPN_WRITEFM, "write filemark 0 == flush", kro_cdb_writefm);
    d->last_operation = owed;
    if (d->current_file == 0 && d->current_block <= 2)
        return 0;
    d->last_operation = 0;
    const int status = kro_status(d, 0);
    if (!(status & KRO_ABOT)) {
        d->last_operation = owed;
        return 0;
    }
    kro_errno = KRO_EUNRECOVERED;
    kro_eprintf("%s: supposed to be at file number %d block number %d, actually at BOT\n\t"
                "indicating that there was a SCSI reset or other error which rewound\n\t"
                "the tape behind our back.",
                opname, static_cast<int>(d->current_file), static_cast<int>(d->current_block));
    d->unrecovered_error = 2;
    d->nresets += 1;
    return -1;
}

// Writes `count` file marks; `issued` tells whether the request reached the drive.
int write_filemarks(kro_descriptor d, const kro::EntryRules &rules, int count, bool &issued) {
    issued = false;
    if (kro::entry_checks(d, rules) < 0)
        return -1;
    if (flush_check(d, rules.name) < 0)
        return -1;
    issued = true;
    d->data_direction = KRO_DIR_WRITING;
    d->current_block = 0;
    d->current_file += count;
    return kro_mtop(d, count, op::weof, KRO_OPN_WRITEFM, rules.name, kro_cdb_writefm);
}

// Rewind, retension and unload: the position becomes the beginning of the
// tape, any owed file marks are written first, and a failure latches level 2.
int to_beginning(kro_descriptor d, const kro::EntryRules &rules, int times, int mtop, int opn,
                 unsigned char *cdb, bool direction_first, bool reset_last_pos) {
    if (kro::entry_checks(d, rules) < 0)
        return -1;
    if (direction_first)
        d->data_direction = KRO_DIR_READING;
    const int fm = kro_write_fm_if_needed(d);
    d->data_direction = KRO_DIR_READING;
    d->current_block = 0;
    d->current_file = 0;
    d->current_valid = 1;
    if (reset_last_pos)
        d->last_pos = -1;
    int r = 0;
    for (int i = 0; i < times; ++i)
        r = kro_mtop(d, 0, mtop, opn, rules.name, cdb);
    d->unrecovered_error = r < 0 ? 2 : 0;
    // An earlier attempt that failed (a unit attention after a tape change)
    // does not make a position lost that the last attempt established.
    if (r >= 0)
        d->current_valid = 1;
    return fm < 0 ? fm : r;
}

} // namespace

extern "C" {

int kro_mtop(kro_descriptor d, int n, int mtop, int opn, const char *what, unsigned char *cdb) {
    kro::begin_operation("kro_mtop");
    if (kro::check_pointer(d, "kro_mtop", "kro_descriptor") < 0 ||
        kro::check_pointer(what, "kro_mtop", "operation name") < 0 ||
        kro::check_pointer(cdb, "kro_mtop", "operation SCSI CDB") < 0)
        return -1;
    if (opn < 0 || opn >= KRO_NUM_OPNS) {
        kro_eprintf("kro_mtop: operation number %d is out of range\n", opn);
        kro_errno = KRO_EFAULT;
        return -1;
    }
    KRO_TRACE(1, "kro_mtop operation %d n %d to do %s\n", opn, n, what);
    const long bit = KRO_OPN_BIT(opn);

    int res;
    if (d->scsi_ops & bit) {
        KRO_TRACE(2, "SCSI pass-thru\n");
        if (has_count_field(cdb))
            kro_set_transfer_length(cdb, backward(opn) ? -n : n);
        res = kro_do_scsi_command(d, what, cdb, 6, nullptr, 0, 120, 0);
        res = kro_describe_error(d, opn, "a SCSI pass-through call", res, res, what, 0);
    } else {
        KRO_TRACE(2, "System Call\n");
        const int opened = kro_open_dev(d);
        if (opened < 0) {
            KRO_TRACE(3, "open returned %d\n", opened);
            return opened;
        }
        res = kro::st::mtop(d->file_descriptor, mtop, n);
        KRO_TRACE(3, "ioctl returned %d\n", res);
        res = kro_translate_error(d, opn, "an mtio ioctl() call", res, what, 0);
        if (kro::tape_device_open(d))
            kro::device::lseek(d->file_descriptor, 0, SEEK_SET);
    }
    if (res < 0) {
        KRO_TRACE(1, "HARD error doing kro_mtop operation %d n %d to do %s - error \n", opn, n,
                  what);
        d->nharderrors += 1;
    }
    d->last_operation = static_cast<int32_t>(bit);
    return res;
}

int kro_skip_fm(kro_descriptor d, int n) {
    if (kro::entry_checks(d, kro::rules::kro_skip_fm) < 0)
        return -1;
    if (n < 0) {
        d->last_pos = -1;
        const int fm = kro_write_fm_if_needed(d);
        if (fm < 0)
            return fm;
    }
    int res = kro_skip_fm_internal(d, n);
    if (res < 0) {
        if (kro_errno == KRO_ELEADER)
            kro_eprintf("kro_skip_fm: At BOT after doing a skip filemark");
        else if (kro_errno == KRO_EBLANK)
            kro_eprintf("kro_skip_fm: At EOT after doing a skip filemark");
        return res;
    }
    // A skip sent as a SCSI command moved the tape without the tape driver
    // knowing: its status still shows where it last saw the tape. The
    // command's own sense has reported the beginning or end of the tape.
    if (d->scsi_ops & KRO_OPN_BIT(n < 0 ? KRO_OPN_RSKIPFM : KRO_OPN_SKIPFM))
        return res;
    const int status = kro_status(d, 0);
    KRO_TRACE(3, "kro_status returns %d after skip\n", status);
    if (status > 0 && (status & KRO_ABOT)) {
        d->unrecovered_error = 2;
        kro_errno = KRO_ELEADER;
        kro_eprintf("kro_skip_fm: At BOT after doing a skip filemark");
        res = -1;
    }
    if (status > 0 && (status & KRO_AEOT)) {
        d->unrecovered_error = 2;
        kro_errno = KRO_EBLANK;
        kro_eprintf("kro_skip_fm: At EOT after doing a skip filemark");
        res = -1;
    }
    return res;
}

int kro_skip_fm_internal(kro_descriptor d, int n) {
    if (refuse_count("kro_skip_fm", n))
        return -1;
    d->current_file += n;
    d->current_block = 0;
    if (n < 0)
        return kro_mtop(d, -n, op::bsf, KRO_OPN_RSKIPFM, "kro_skip_fm", kro_cdb_skipfm);
    return kro_mtop(d, n, op::fsf, KRO_OPN_SKIPFM, "kro_skip_fm", kro_cdb_skipfm);
}

int kro_skip_rec(kro_descriptor d, int n) {
    if (kro::entry_checks(d, kro::rules::kro_skip_rec) < 0 || refuse_count("kro_skip_rec", n))
        return -1;
    d->current_block += n;
    if (n >= 0)
        return kro_mtop(d, n, op::fsr, KRO_OPN_SKIPREC, "kro_skip_rec", kro_cdb_skipbl);
    d->last_pos = -1;
    const int fm = kro_write_fm_if_needed(d);
    if (fm < 0)
        return fm;
    return kro_mtop(d, -n, op::bsr, KRO_OPN_RSKIPREC, "kro_skip_rec", kro_cdb_skipbl);
}

int kro_rewind(kro_descriptor d) {
    // Twice: the first may only clear a unit attention left by a tape change.
    return to_beginning(d, kro::rules::kro_rewind, 2, op::rew, KRO_OPN_REWIND, kro_cdb_rewind,
                        false, true);
}

int kro_retension(kro_descriptor d) {
    return to_beginning(d, kro::rules::kro_retension, 1, op::reten, KRO_OPN_RETENSION,
                        kro_cdb_retension, false, false);
}

int kro_unload(kro_descriptor d) {
    return to_beginning(d, kro::rules::kro_unload, 1, op::unload, KRO_OPN_UNLOAD, kro_cdb_unload,
                        true, false);
}

int kro_erase(kro_descriptor d) {
    if (kro::entry_checks(d, kro::rules::kro_erase) < 0)
        return -1;
    // Everything recorded goes: the closing file marks owed by a write are
    // not worth writing first.
    d->last_operation = 0;
    const int rewound = kro_rewind(d);
    if (rewound < 0)
        return rewound;
    // The rewind left the position at the beginning and known; an erase
    // that fails latches the level like any other failed motion.
    return kro_mtop(d, 0, op::erase, erase_opn, "kro_erase", short_erase_cdb);
}

int kro_writefm(kro_descriptor d) {
    const bool after_mark = d != nullptr && d->last_operation == KRO_OP_WRITEFM;
    bool issued;
    const int r = write_filemarks(d, kro::rules::kro_writefm, 1, issued);
    if (after_mark && r >= 0)
        d->last_operation = 0;
    return r;
}

int kro_write2fm(kro_descriptor d) {
    bool issued;
    const int r = write_filemarks(d, kro::rules::kro_write2fm, 2, issued);
    // Two marks written at once end the data. A refused call wrote nothing,
    // so whatever was owed before is still owed.
    if (issued)
        d->last_operation = 0;
    return r;
}

int kro_write_fm_if_needed(kro_descriptor d) {
    if (kro::entry_checks(d, kro::rules::kro_write_fm_if_needed) < 0)
        return -1;
    KRO_TRACE(4, "last operation: %s\n", kro::operation_names(d->last_operation).text);
    if (d->last_operation != KRO_OP_WRITE && d->last_operation != KRO_OP_WRITEFM)
        return 0;
    const int64_t file = d->current_file;
    const int64_t block = d->current_block;
    const int32_t direction = d->data_direction;
    KRO_TRACE(3, "Writing first filemark...\n");
    int r = kro_writefm(d);
    if (r < 0)
        return r;
    KRO_TRACE(3, "Writing second filemark...\n");
    r = kro_writefm(d);
    if (r < 0)
        return r;
    KRO_TRACE(3, "skipping -2 filemarks...\n");
    r = kro_skip_fm_internal(d, -2);
    if (r < 0)
        return r;
    d->last_operation = KRO_OP_SKIPFM;
    d->current_file = file;
    d->current_block = block;
    d->data_direction = direction;
    return 0;
}

int kro_skip_to_double_fm(kro_descriptor d) {
    if (kro::entry_checks(d, kro::rules::kro_skip_to_double_fm) < 0)
        return -1;
    const int size = kro_get_max_blocksize(d);
    const std::unique_ptr<char[]> buffer(size > 0 ? new (std::nothrow) char[size] : nullptr);
    if (!buffer) {
        kro_errno = KRO_ENOMEM;
        kro_eprintf("kro_skip_to_double_fm: unable to allocate %d byte read buffer, errno %d", size,
                    errno);
        return -1;
    }
    kro_open_dev(d);
    for (;;) {
        int r = kro_skip_fm(d, 1);
        if (r < 0)
            return r;
        r = kro_read(d, buffer.get(), size);
        if (r < 0)
            return r;
        if (r == 0) // a file mark right after a file mark
            return kro_skip_fm(d, -1);
    }
}

} // extern "C"
