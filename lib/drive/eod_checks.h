// The drive-assisted step of the errno translation.
#pragma once

#include "kro/types.h"

namespace kro {

// Step of the errno translation where the drive itself is asked to tell a
// file mark from blank tape, and an I/O or leader error from an empty drive,
// the end or the beginning of the tape. Gets the descriptor, the operation
// number, the system call's result and error number, and the code looked up
// so far; returns the outcome (the result, or -1) and may replace *code.
int drive_assisted_checks(kro_descriptor d, int opn, int res, int sys_errno, int *code);

} // namespace kro
