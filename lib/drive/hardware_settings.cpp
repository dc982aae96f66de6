// Applying a descriptor's mode to the drive: the write-protection check and
// the compression, density and block-size settings that the device open
// makes, the same on demand, and compression over SCSI.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "background/suid_helper.h"
#include "device/device.h"
#include "drive/device_open.h"
#include "entry/entry_checks.h"
#include "errors/c_border.h"
#include "errors/debug_print.h"
#include "errors/operation_names.h"
#include "kro/background.h"
#include "kro/drive.h"
#include "kro/errors.h"
#include "kro/stats.h"
#include "scsi/commands.h"
#include "scsi/reply.h"
#include "scsi/sense.h"

namespace kro {
namespace {

// Asks the status with the descriptor read-only, so that the nested device
// open neither checks again nor writes anything, and refuses a read-write
// descriptor on a write-protected tape.
int write_protection_check(kro_descriptor d) {
    if (d->readonly)
        return 0;
    d->readonly = 1;
    const int status = kro_status(d, 0);
    KRO_TRACE(3, "kro_status returned %d\n", status);
    {
        KeepOutcome outcome;
        kro_close_dev(d);
    }
    d->readonly = 0;
    if (status > 0 && (status & KRO_PROT)) {
        // A virtual drive whose records cannot be written reads as a
        // write-protected tape: the message then says what keeps it so.
        const std::string condition =
            kro::device::host_condition(d->devinfo[d->which_is_default].device_name);
        if (condition.empty())
            kro_eprintf("kro_open_dev: called with a read/write kro_descriptor and a write "
                        "protected tape.");
        else
            kro_eprintf("kro_open_dev: called with a read/write kro_descriptor and a write "
                        "protected tape.\n\t%s\n",
                        condition.c_str());
        kro_errno = KRO_EROFS;
        return -1;
    }
    return status;
}

// Whether a failed compression request of a ready drive says that the
// drive cannot compress at all: the tape driver answers EIO (without a code
// of the library's) when the drive has no data-compression page or the page
// says it cannot compress, and the drive answers a request for a page it
// does not have with ILLEGAL REQUEST.
bool cannot_compress(int r, int status) {
    if (!(status & KRO_ONLINE))
        return false;
    if (kro_errno == KRO_SUCCESS)
        return errno == EIO;
    return r == -kro::scsi::status_check_condition && kro::sense::illegal_request(kro_sensebuf);
}

} // namespace

int apply_mode(kro_descriptor d, int status) {
    if (d->flags & KRO_FLAG_NO_DENSITY)
        d->density_is_set = 1;
    if (d->density_is_set)
        return 0;
    const kro_devinfo &row = d->devinfo[d->which_is_default];
    KRO_TRACE(3, "SCSI_OPS %d SC %d %d\n", static_cast<int>(d->scsi_ops), 524288,
              d->scsi_ops != 0 ? 1 : 0);
    KRO_TRACE(4, "SCSI operations: %s\n", operation_names(d->scsi_ops).text);
    int r;
    if (d->scsi_ops != 0) {
        KRO_TRACE(3, "using kro_scsi_set_compression %d\n", row.mode);
        r = kro_scsi_set_compression(d, row.mode);
    } else {
        KRO_TRACE(3, "using kro_set_compression\n");
        r = kro_set_compression(d, row.mode);
    }
    // A drive that cannot compress works uncompressed, which is what a row
    // without compression asks for.
    if (r < 0 && cannot_compress(r, status)) {
        kro_errno = KRO_SUCCESS;
        kro_eprintf("Ok\n");
        if (row.mode != 1) {
            KRO_TRACE(3, "the drive cannot compress: it stays uncompressed\n");
            r = 0;
        } else {
            kro_errno = KRO_ENOTSUPPORTED;
            kro_eprintf("kro_open_dev: %s cannot compress, and its mode asks for compression\n",
                        row.device_name);
            return -1;
        }
    }
    // A refused compression request comes back without a code of its own;
    // the device open must not fail with "Ok".
    if (r < 0 && kro_errno == KRO_SUCCESS)
        r = kro_translate_error(d, KRO_OPN_STATUS, "an MTCOMPRESSION ioctl()", r, "kro_open_dev",
                                1);
    if (r < 0)
        return r;

    const kro_devinfo &current = d->devinfo[d->which_is_default];
    const int hwdens = kro_get_hwdens(d, current.device_name);
    if (hwdens < 0)
        return hwdens;
    if (hwdens != current.hwdens) {
        if (!(status & KRO_ABOT) && (status & KRO_ONLINE)) {
            kro_errno = KRO_ENOTBOT;
            kro_eprintf("kro_open_dev: Need to change tape density for writing, but not at BOT");
            return -1;
        }
        KRO_TRACE(3, "setting density...\n");
        r = kro_set_hwdens(d, current.hwdens);
        if (r < 0) {
            // The nested device open of the setter may have marked the
            // density set on its own way through.
            d->density_is_set = 0;
            return r;
        }
    }
    d->density_is_set = 1;
    return 0;
}

int apply_blocksize(kro_descriptor d) {
    if (d->default_blocksize == -1 && d->current_blocksize == -1)
        return 0;
    const int64_t before = d->current_blocksize;
    const int r = kro_set_blocksize(d, d->default_blocksize);
    if (r < 0) {
        // The nested device open of the setter may have recorded the size
        // on its own way through.
        d->current_blocksize = before;
        return r;
    }
    d->current_blocksize = d->default_blocksize;
    return 0;
}

int settings_before_open(kro_descriptor d) {
    const int status = write_protection_check(d);
    if (status < 0)
        return status;
    if (!(d->flags & KRO_FLAG_MODE_AFTER) && (status & KRO_ABOT) && apply_mode(d, status) < 0)
        return -1;
    if (!(d->flags & KRO_FLAG_BSIZE_AFTER) && apply_blocksize(d) < 0)
        return -1;
    return status;
}

int settings_after_open(kro_descriptor d, int status) {
    if ((d->flags & KRO_FLAG_MODE_AFTER) && (status & KRO_ABOT) && apply_mode(d, status) < 0)
        return -1;
    if ((d->flags & KRO_FLAG_BSIZE_AFTER) && apply_blocksize(d) < 0)
        return -1;
    return 0;
}

} // namespace kro

namespace {

// Sets compression through kro_suid in a background process and collects
// its report.
int privileged_compression(kro_descriptor d, int compression) {
    kro_close_io_dev(d);
    kro_close_scsi_dev(d);
    char number[16];
    std::snprintf(number, sizeof number, "%d", compression);
    return kro::run_suid_helper(d, {"-C", number, d->basename},
                                "kro_set_compression: exec of kro_suid failed");
}

// Reads one compression mode page (only to wake the drive's page; its
// contents are not used) and sets compression through the tape driver.
int compression_by_page(kro_descriptor d, unsigned char *cdb, int compression) {
    int r = kro_open_scsi_dev(d);
    KRO_TRACE(3, "V26: kro_open_scsi_dev returned %d\n", r);
    if (r < 0)
        return r;
    unsigned char page[28];
    r = kro_do_scsi_command(d, "Mode sense", cdb, 6, page, sizeof page, 5, 0);
    if (r < 0)
        return r;
    KRO_TRACE(3, "V26: kro_scsi_set_compression %d\n", compression);
    r = kro_set_compression(d, compression);
    const int err = errno;
    const int closed = kro_close_scsi_dev(d);
    errno = err;
    return r < 0 ? r : closed;
}

int scsi_set_compression(kro_descriptor d, int compression) {
    kro::begin_operation("kro_scsi_set_compression");
    if (kro::check_pointer(d, "kro_scsi_set_compression", "kro_descriptor") < 0)
        return -1;
    const std::string key = std::string("2") + (d->prod_id ? d->prod_id : "");
    const long word = kro_get_stat_ops(key.c_str());

    if (kro::needs_suid_helper(d))
        return privileged_compression(d, compression);

    int r = 0;
    if (word & KRO_DO_MS_P0F) {
        KRO_TRACE(3, "V25: Using SCSI Mode sense 0x0f page to set compression\n");
        r = compression_by_page(d, kro_cdb_mode_sense_p0f, compression);
        if (r < 0)
            return r;
    }
    if (word & KRO_DO_MS_P10) {
        KRO_TRACE(2, "Using SCSI Mode sense 0x10 page to set compression\n");
        return compression_by_page(d, kro_cdb_mode_sense_p10, compression);
    }
    return r;
}

} // namespace

extern "C" {

int kro_setdev(kro_descriptor d) {
    if (kro::entry_checks(d, kro::plain_rules("kro_setdev")) < 0)
        return -1;
    const int status = kro_status(d, 0);
    {
        kro::KeepOutcome outcome;
        kro_close_dev(d);
    }
    KRO_TRACE(3, "kro_status returned %d\n", status);
    if (status < 0)
        return status;
    if (kro::apply_mode(d, status) < 0 || kro::apply_blocksize(d) < 0)
        return -1;
    return 0;
}

int kro_scsi_set_compression(kro_descriptor d, int compression) {
    return kro::c_border("kro_scsi_set_compression", -1,
                         [&] { return scsi_set_compression(d, compression); });
}

} // extern "C"
