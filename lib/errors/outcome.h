// The outcome of an operation as the errors layer keeps it: the "Ok\n"
// message, the lookup in the errno translation table, and what the host
// beneath a virtual drive had to do with the last failed device call.
#pragma once

#include <string>

#include "kro/types.h"

namespace kro {

// Makes "Ok\n" the message, as every operation does on entry and on
// success; the same as kro_eprintf("Ok\n") without formatting.
void set_ok_message();

// The code the descriptor's translation table (or the library's) gives the
// operation `opn` failing with error number `sys_errno`.
int translate_by_table(kro_descriptor d, int opn, int sys_errno);

// What the host beneath a virtual drive had to do with the last failed
// device call, in words naming the drive directory and the host's error
// ("virtual drive 0 (DIR/drive0): cannot write ...: No space left on
// device"); empty when nothing (a kernel device, or a failure of the drive
// itself). The device door clears it at the start of each call and notes
// it after the call; taking it clears it, and steps that make calls of
// their own between a failure and its report put it back.
std::string take_failure_detail();
void restore_failure_detail(std::string detail);
void clear_failure_detail();

} // namespace kro
