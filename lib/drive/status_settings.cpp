// The public status and hardware-setting operations: kro_status, the
// compression, density and block-size setters and the density query, through
// the Linux tape driver's requests (linux/st_ioctl.h).
//
// The three setters and the density query open the device themselves, and
// are called from inside the device open while it applies the mode: each
// guards its nested open against re-entering itself.
#include <cerrno>

#include <unistd.h>

#include "drive/device_open.h"
#include "entry/entry_checks.h"
#include "errors/debug_print.h"
#include "kro/drive.h"
#include "kro/errors.h"
#include "linux/st_ioctl.h"

namespace {

int status_bits(long gstat) {
    using namespace kro::st;
    int bits = 0;
    if (gstat & gstat::bot)
        bits |= KRO_ABOT;
    if (gstat & gstat::eot)
        bits |= KRO_AEOT | KRO_AEW;
    if (gstat & gstat::wr_prot)
        bits |= KRO_PROT;
    if (gstat & gstat::online)
        bits |= KRO_ONLINE;
    return bits;
}

// One MTIOCGET, judged as a status query.
int query(kro_descriptor d, kro::st::DriveStatus &s) {
    const int r = kro::st::get_status(d->file_descriptor, s);
    return kro_translate_error(d, KRO_OPN_STATUS, "kro_status", r, "an MTIOCGET ioctl()", 1);
}

// Re-entry guards of the setters and the density query: the re-entry
// happens within one thread's call, so each thread has its own.
thread_local bool compression_recursing = false;
thread_local bool hwdens_recursing = false;
thread_local bool blocksize_recursing = false;
thread_local bool get_hwdens_recursing = false;

// A setting that failed. Without a tape there is nothing to refuse yet (the
// driver answers ENOMEDIUM): the next open that finds a tape applies the
// setting again. A drive that is not ready for another reason (a tape
// unloaded but still in it: the driver answers EIO) gives the not-ready
// outcome. Otherwise the drive refused the value itself: reported with the
// code that names what was refused, so that the open fails instead of going
// on in a mode the drive does not have (and recording it as if it did).
int refused_setting(kro_descriptor d, int code, const char *request, const char *op, int r) {
    if (errno == ENOMEDIUM)
        return 0;
    const int err = errno;
    kro::st::DriveStatus s;
    if (err == EIO && kro::st::get_status(d->file_descriptor, s) == 0 &&
        !(s.gstat & kro::st::gstat::online))
        code = KRO_ENOTAPE;
    errno = err;
    kro_errno = code;
    return kro_describe_error(d, KRO_OPN_STATUS, request, r, r, op, 1);
}

// Opens the device with `flag` raised, so that the open's own application
// of the mode finds the setter busy and leaves the drive alone.
int guarded_open(kro_descriptor d, bool &flag) {
    flag = true;
    const int r = kro_open_dev(d);
    flag = false;
    return r;
}

// Opens the device with every setter marked busy, so that the open applies
// no compression, density or block size: a query leaves the drive as it
// is. The descriptor keeps believing what it believed before.
int open_leaving_settings(kro_descriptor d) {
    const int32_t density_is_set = d->density_is_set;
    const int32_t current_blocksize = d->current_blocksize;
    compression_recursing = hwdens_recursing = blocksize_recursing = get_hwdens_recursing = true;
    const int r = kro_open_dev(d);
    compression_recursing = hwdens_recursing = blocksize_recursing = get_hwdens_recursing = false;
    d->density_is_set = density_is_set;
    d->current_blocksize = current_blocksize;
    return r;
}

// The device open of kro_status: an ordinary open, which applies the
// descriptor's settings. A drive that is not ready has nothing to apply
// them to yet: it is opened as it is, and the next open applies them.
int status_open(kro_descriptor d) {
    const int32_t density_is_set = d->density_is_set;
    const int32_t current_blocksize = d->current_blocksize;
    const int r = kro_open_dev(d);
    if (r >= 0 || kro_errno != KRO_ENOTAPE)
        return r;
    kro_close_dev(d);
    d->density_is_set = density_is_set;
    d->current_blocksize = current_blocksize;
    return open_leaving_settings(d);
}

// One status query: the device opened with `open`, st's status read, the
// device closed again (closing may write owed file marks; the query's
// outcome is the one reported).
int query_once(kro_descriptor d, int (*open)(kro_descriptor), kro::st::DriveStatus &s) {
    kro_close_scsi_dev(d);
    const int opened = open(d);
    if (opened < 0)
        return opened;
    const int q = query(d, s);
    {
        kro::KeepOutcome outcome;
        kro_close_dev(d);
    }
    return q;
}

// What a failed status query returns: KRO_BUSY when another holder has the
// drive, else the failure.
int failed_query(int r) { return kro_errno == KRO_EBUSY ? KRO_BUSY : r; }

} // namespace

extern "C" {

int kro_get_status_record(kro_descriptor d, kro_status_record *r) {
    kro::begin_operation("kro_get_status_record");
    if (kro::check_pointer(d, "kro_get_status_record", "kro_descriptor") < 0 ||
        kro::check_pointer(r, "kro_get_status_record", "status record") < 0)
        return -1;

    kro::st::DriveStatus s;
    const int q = query_once(d, open_leaving_settings, s);
    if (q < 0)
        return failed_query(q);
    r->bits = status_bits(s.gstat);
    r->file = s.fileno;
    r->block = s.blkno;
    r->partition = static_cast<int>(s.resid);
    r->density_code = s.density_code();
    r->block_size = s.dsreg & kro::st::kBlockSizeMask;
    return r->bits;
}

int kro_status(kro_descriptor d, int time_out) {
    kro::begin_operation("kro_status");
    if (kro::check_pointer(d, "kro_status", "kro_descriptor") < 0)
        return -1;

    kro::st::DriveStatus s;
    int r = query_once(d, status_open, s);
    // Waiting for a tape keeps the device open, as an open that finds one
    // would.
    while (r >= 0 && !(s.gstat & kro::st::gstat::online) && time_out > 0) {
        sleep(1);
        const int again = status_open(d);
        if (again < 0)
            return again;
        r = query(d, s);
        --time_out;
    }
    if (r < 0)
        return failed_query(r);
    const int bits = status_bits(s.gstat);
    KRO_TRACE(2, "kro_status: returning %x\n", bits);
    return bits;
}

int kro_set_compression(kro_descriptor d, int compression) {
    KRO_TRACE(3, "kro_set_compression %d\n", compression);
    if (compression_recursing)
        return 0;
    const int opened = guarded_open(d, compression_recursing);
    if (opened > 0)
        return kro::st::mtop(d->file_descriptor, kro::st::op::compression, compression);
    return opened;
}

int kro_set_hwdens(kro_descriptor d, int hwdens) {
    if (hwdens_recursing)
        return 0;
    const int opened = guarded_open(d, hwdens_recursing);
    // Also on a device already open: the mode application reads the
    // drive's density first, which leaves the device open, so the density
    // would otherwise never be set.
    if (opened >= 0) {
        const int r = kro::st::mtop(d->file_descriptor, kro::st::op::setdensity, hwdens);
        return r < 0 ? refused_setting(d, KRO_ENOTSUPPORTED, "an MTSETDENSITY ioctl()",
                                       "kro_set_hwdens", r)
                     : 0;
    }
    return opened;
}

int kro_set_blocksize(kro_descriptor d, int blocksize) {
    if (blocksize_recursing)
        return 0;
    KRO_TRACE(1, "entering kro_set_blocksize %d\n", blocksize);
    const int opened = guarded_open(d, blocksize_recursing);
    if (opened < 0)
        return opened;
    const int r = kro::st::mtop(d->file_descriptor, kro::st::op::setblk, blocksize);
    return r < 0 ? refused_setting(d, KRO_EBLKSIZE, "an MTSETBLK ioctl()", "kro_set_blocksize", r)
                 : 0;
}

int kro_get_hwdens(kro_descriptor d, const char *devname) {
    (void)devname; // the query always concerns the device file now open
    if (get_hwdens_recursing)
        return 0;
    const int opened = guarded_open(d, get_hwdens_recursing);
    if (opened < 0)
        return opened;
    kro::st::DriveStatus s;
    int r = kro::st::get_status(d->file_descriptor, s);
    r = kro_translate_error(d, KRO_OPN_STATUS, "an MTIOCGET ioctl()", r, "an kro_open_dev", 1);
    if (r < 0)
        return r;
    const int density = s.density_code();
    KRO_TRACE(2, "kro_get_hwdens -- returning %d\n", density);
    return density;
}

} // extern "C"
