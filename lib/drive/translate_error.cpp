// kro_translate_error: a system call's result and errno become a kro code
// through the descriptor's translation table, and where the table cannot
// tell (a file mark or blank tape, an I/O error or an empty drive) the drive
// itself is asked before the failure is described.
#include <cerrno>
#include <string>

#include "drive/eod_checks.h"
#include "errors/c_border.h"
#include "errors/debug_print.h"
#include "errors/error_data.h"
#include "errors/outcome.h"
#include "kro/errors.h"

namespace {

int translate(kro_descriptor d, int opn, const char *op, int res, const char *what,
              int recoverable) {
    const int keep_errno = errno;
    const int keep_res = res;
    // The host's part in the failure (a virtual drive's), taken before the
    // drive-assisted checks make calls of their own. A transfer that moved
    // data has none to take: the per-block path leaves it alone.
    std::string detail = res > 0 ? std::string() : kro::take_failure_detail();
    KRO_TRACE(3, kro::fmt::translate_entry, opn, op, res, what, recoverable);

    if (d == nullptr) {
        kro_eprintf(kro::fmt::translate_null, op);
        kro_errno = KRO_EFAULT;
        return -1;
    }
    // A transfer that moved data succeeded whatever errno holds: no row and
    // no drive check turns it into a failure.
    if (res > 0) {
        kro_errno = KRO_SUCCESS;
        return res;
    }

    if (keep_errno == EOVERFLOW) {
        // An oversized block: reported through the row's ENOMEM slot.
        kro_errno = kro::translate_by_table(d, opn, ENOMEM);
        errno = keep_errno;
        kro::restore_failure_detail(std::move(detail));
        return kro_describe_error(d, opn, op, keep_res, res, what, recoverable);
    }

    int code = kro::translate_by_table(d, opn, keep_errno);
    int outcome = kro::drive_assisted_checks(d, opn, res, keep_errno, &code);

    if ((code == KRO_EBLANK && opn == KRO_OPN_WRITE) || opn == KRO_OPN_WRITEFM)
        code = KRO_EIO;
    // The table's rows are the kernel driver's, whose opens and motions
    // never run out of room: a full disk beneath a virtual drive fails the
    // drive as a write to it fails, whatever the operation, and the host's
    // reason follows in the message.
    if (!detail.empty() && (keep_errno == ENOSPC || keep_errno == EDQUOT))
        code = KRO_EIO;

    errno = keep_errno;
    kro_errno = code;
    kro::restore_failure_detail(std::move(detail));
    return kro_describe_error(d, opn, op, keep_res, outcome, what, recoverable);
}

} // namespace

// The drive-assisted checks collect what the drive says, which can run out
// of memory: the operation then fails with KRO_ENOMEM under its own name.
extern "C" int kro_translate_error(kro_descriptor d, int opn, const char *op, int res,
                                   const char *what, int recoverable) {
    return kro::c_border(op != nullptr ? op : "kro_translate_error", -1,
                         [&] { return translate(d, opn, op, res, what, recoverable); });
}
