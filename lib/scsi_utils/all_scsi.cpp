// Switching a descriptor to send every operation as a SCSI command.
#include "background/suid_helper.h"
#include "entry/entry_checks.h"
#include "kro/errors.h"
#include "kro/scsi_utils.h"

namespace {
// Every operation bit: reads, writes and every tape motion.
constexpr int64_t kAllOperations = 0xFFFFFFFF;
} // namespace

extern "C" int kro_all_scsi(kro_descriptor d) {
    if (kro::entry_checks(d, kro::plain_rules("kro_all_scsi")) < 0)
        return -1;
    if (kro::needs_suid_helper(d)) {
        kro_eprintf("kro_all_scsi: Must be root on this platform to do scsi pass through!");
        kro_errno = KRO_EPERM;
        return -1;
    }
    d->scsi_ops = kAllOperations;
    return 0;
}
