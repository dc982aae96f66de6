// Retrying a failing operation from where it started: back over the file
// mark before the current file, forward over it again, and forward to the
// block the operation started at.
#include "entry/entry_checks.h"
#include "kro/drive.h"
#include "kro/errors.h"
#include "kro/helpers.h"

namespace {

constexpr const char *kOpName = "kro_retry";

int reposition(kro_descriptor d, int block) {
    int r = kro_skip_fm(d, -1);
    if (r >= 0)
        r = kro_skip_fm(d, 1);
    if (r >= 0)
        r = kro_skip_rec(d, block);
    return r;
}

} // namespace

extern "C" int kro_retry(kro_descriptor d, int n, kro_retry_operation op, void *buffer,
                         int length) {
    kro::begin_operation(kOpName);
    if (kro::check_pointer(d, kOpName, "kro_descriptor") < 0 ||
        kro::check_pointer(reinterpret_cast<const void *>(op), kOpName, "operation") < 0)
        return -1;
    int file = 0;
    int block = 0;
    int r = kro_get_position(d, &file, &block);
    if (r < 0)
        return r;

    r = op(d, buffer, length);
    // Blank tape is an answer, not a failure a retry could mend.
    for (int retries = 0; r < 0 && kro_errno != KRO_EBLANK && retries < n; ++retries) {
        ++d->nretries;
        const int moved = reposition(d, block);
        if (moved < 0)
            return moved;
        r = op(d, buffer, length);
    }
    if (r < 0)
        ++d->nfailretries;
    return r;
}
