// Drive-assisted end-of-data checks inside the errno translation.
#include "entry_checks.h"

namespace kro {

// The end-of-data checks plug in here: verifying a zero-byte read against
// the drive's sense key and position, and asking the drive's status behind
// an I/O or leader error. Until they do, the looked-up code stands.
int drive_assisted_checks(kro_descriptor d, int opn, int res, int *code) {
    (void)d;
    (void)opn;
    (void)code;
    return res;
}

} // namespace kro
