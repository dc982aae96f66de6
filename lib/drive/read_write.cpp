// Reading and writing one tape block, with the descriptor's bookkeeping:
// block and file numbers, kilobyte and call counters, data direction and
// the last operation.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "device/device.h"
#include "drive/device_open.h"
#include "entry/entry_checks.h"
#include "errors/debug_print.h"
#include "kro/collect.h"
#include "kro/drive.h"
#include "kro/errors.h"
#include "kro/stats.h"
#include "stats/record.h"

namespace {

// Transfer length of READ(6)/WRITE(6): blocks in fixed-block mode, bytes
// otherwise.
int transfer_length(kro_descriptor d, int len) {
    return d->default_blocksize > 0 ? len / d->default_blocksize : len;
}

void count_bytes(int64_t &kb, int64_t &lo, int bytes) {
    lo += bytes;
    kb += lo / 1024;
    lo %= 1024;
}

// The statistics record a failed write is judged by. A write cannot go
// ahead without one, so it is asked for on entry; each thread keeps its
// record for all its writes rather than allocating and releasing one per
// block. Null when it cannot be had.
kro_stat_buf write_stat_record() {
    thread_local kro::OwnedStat record;
    return kro::kept_record(record);
}

// Fills the record with what the drive says after a failed write; its own
// outcome is not reported (absent statistics count as not set).
void collect_write_failure_stats(kro_descriptor d, kro_stat_buf rec) { kro_get_stats(d, rec); }

// Drops the texts of a used record, leaving it empty for the next write.
void empty_record(kro_stat_buf rec) {
    for (char *&text : rec->value) {
        std::free(text);
        text = nullptr;
    }
}

bool stat_is_set(kro_stat_buf rec, int n) {
    const char *v = rec->value[n];
    return v != nullptr && v[0] == '1';
}

// A write that failed at the end of the medium counts as a zero-byte write.
// The head stays just after the last block written: spacing back over a
// file mark and forward again would leave it at the start of the current
// file (or at the beginning of a one-file tape), where the next write would
// overwrite blocks already acknowledged.
int end_of_medium_check(kro_descriptor d, kro_stat_buf rec, int res) {
    const int saved_errno = errno;
    std::string detail = kro::take_failure_detail();
    collect_write_failure_stats(d, rec);
    if (stat_is_set(rec, KRO_PEOT) || stat_is_set(rec, KRO_EOM))
        res = 0;
    empty_record(rec);
    kro::restore_failure_detail(std::move(detail));
    errno = saved_errno;
    return res;
}

bool refuse_negative_length(const char *opname, int len) {
    if (len >= 0)
        return false;
    kro_errno = KRO_EBLKSIZE;
    kro_eprintf("%s: called with a negative transfer length %d\n", opname, len);
    return true;
}

} // namespace

extern "C" {

int kro_read(kro_descriptor d, void *buf, int len) {
    if (kro::entry_checks(d, kro::rules::kro_read) < 0 ||
        kro::check_pointer(buf, "kro_read", "data buffer pointer") < 0 ||
        refuse_negative_length("kro_read", len))
        return -1;

    int res;
    if (d->scsi_ops & KRO_OP_READ) {
        KRO_TRACE(4, "SCSI pass-thru\n");
        d->last_operation = KRO_OP_READ;
        kro_set_transfer_length(kro_cdb_read, transfer_length(d, len));
        res = kro_do_scsi_command(d, "read", kro_cdb_read, 6, static_cast<unsigned char *>(buf),
                                  len, 60, 0);
        if (res > len) {
            // The drive's block was longer than the buffer: only len bytes
            // arrived, the rest of the block is gone.
            kro_errno = KRO_ERANGE;
            res = -1;
        }
        res = kro_describe_error(d, KRO_OPN_READ, "kro_read", res, res, "a read SCSI command", 1);
    } else {
        KRO_TRACE(4, "System Call\n");
        if ((d->last_operation & (KRO_OP_WRITE | KRO_OP_WRITEFM)) &&
            (d->flags & KRO_FLAG_REOPEN_R_W))
            kro_close_dev(d);
        const int opened = kro_open_dev(d);
        if (opened < 0)
            return opened;
        d->last_operation = KRO_OP_READ;
        res = static_cast<int>(
            kro::device::read(d->file_descriptor, buf, static_cast<std::size_t>(len)));
        res = kro_translate_error(d, KRO_OPN_READ, "kro_read", res, "a read system call", 1);
        if (res < 0 && kro_errno == KRO_EBLANK)
            d->unrecovered_error = 1;
    }

    if (res > 0) {
        count_bytes(d->readkb, d->readlo, res);
        d->current_block += 1;
    } else if (res == 0) {
        const int64_t file = d->current_file;
        if (d->flags & KRO_FLAG_FSF_AT_EOF) {
            // The skip passes the file mark the read stopped at; the file is
            // counted once, below.
            kro_skip_fm(d, 1);
            d->current_file = file;
        } else if (d->flags & KRO_FLAG_REOPEN_AT_EOF) {
            kro_close_dev(d);
            kro_open_dev(d);
        } else if (kro::tape_device_open(d)) {
            // Clears the end-of-file state some drivers keep in the offset.
            kro::device::lseek(d->file_descriptor, 0, SEEK_SET);
        }
        d->current_block = 0;
        d->current_file += 1;
    } else {
        // A block longer than the buffer was passed over whole (the driver's
        // ENOMEM, the SCSI read's overlength): it counts as read.
        if (kro_errno == KRO_ENOMEM || kro_errno == KRO_ERANGE)
            d->current_block += 1;
        d->nharderrors += 1;
        KRO_TRACE(1, "HARD error - reading record - error %d \n", kro_errno);
    }
    d->nreads += 1;
    d->data_direction = KRO_DIR_READING;
    return res;
}

int kro_write(kro_descriptor d, const void *buf, int len) {
    if (kro::entry_checks(d, kro::rules::kro_write) < 0 ||
        kro::check_pointer(buf, "kro_write", "data buffer pointer") < 0 ||
        refuse_negative_length("kro_write", len))
        return -1;

    const kro_stat_buf rec = write_stat_record();
    if (!rec) {
        std::fprintf(stderr, "Could not allocate stat buffer \n");
        kro_errno = KRO_ENOMEM;
        return -1;
    }
    kro::set_ok_message();
    kro_errno = KRO_SUCCESS;

    int res;
    if (d->scsi_ops & KRO_OP_WRITE) {
        KRO_TRACE(4, "SCSI pass-thru\n");
        d->last_operation = KRO_OP_WRITE;
        kro_set_transfer_length(kro_cdb_write, transfer_length(d, len));
        res =
            kro_do_scsi_command(d, "write", kro_cdb_write, 6,
                                static_cast<unsigned char *>(const_cast<void *>(buf)), len, 60, 1);
        // A block refused before anything was sent leaves the tape where it was.
        const int recoverable = res < 0 && kro_errno == KRO_EBLKSIZE ? 1 : 0;
        res = kro_describe_error(d, KRO_OPN_WRITE, "kro_write", res, res, "a write SCSI command",
                                 recoverable);
    } else {
        KRO_TRACE(4, "System Call\n");
        if ((d->last_operation & KRO_OP_READ) && (d->flags & KRO_FLAG_REOPEN_R_W))
            kro_close_dev(d);
        const int opened = kro_open_dev(d);
        if (opened < 0)
            return opened;
        d->last_operation = KRO_OP_WRITE;
        res = static_cast<int>(
            kro::device::write(d->file_descriptor, buf, static_cast<std::size_t>(len)));
        if (res == -1)
            res = end_of_medium_check(d, rec, res);
        res = kro_translate_error(d, KRO_OPN_WRITE, "kro_write", res, "a write() system call", 0);
    }

    if (res > 0) {
        count_bytes(d->writekb, d->writelo, res);
        d->current_block += 1;
        if (res < len) {
            kro_errno = KRO_EPARTIALWRITE;
            kro_eprintf("Error: wrote fewer bytes than requested.");
        }
    } else if (res == 0) {
        kro_eprintf("Notice: end of tape/partition encountered");
        kro_errno = KRO_ENOSPC;
    } else {
        KRO_TRACE(1, "HARD error - writing record - error %d \n", kro_errno);
        d->nharderrors += 1;
    }
    d->nwrites += 1;
    d->data_direction = KRO_DIR_WRITING;
    return res;
}

int kro_get_position(kro_descriptor d, int *file, int *block) {
    if (kro::entry_checks(d, kro::rules::kro_get_position) < 0)
        return -1;
    if (file != nullptr)
        *file = static_cast<int>(d->current_file);
    if (block != nullptr)
        *block = static_cast<int>(d->current_block);
    if (d->current_valid)
        return 0;
    kro_errno = KRO_ELOST;
    kro_eprintf("kro_get_position: unable to determine the current tape position,\n\tuntil you "
                "do an kro_rewind, or kro_status or kro_get_stats call at BOT.\n");
    return -1;
}

int kro_get_readonly(kro_descriptor d) { return d->readonly; }

} // extern "C"
