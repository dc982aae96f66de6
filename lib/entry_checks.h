// The checks every tape operation makes on entry, and the hook through which
// the drive-assisted end-of-data checks join the errno translation.
#pragma once

#include "kro/types.h"

namespace kro {

// How one operation is guarded on entry.
struct EntryRules {
    const char *name;    // operation name used in traces and messages
    int threshold;       // refused with KRO_EUNRECOVERED when the level is above this
    bool reset_level;    // clear the unrecovered-error level once admitted
    bool writes;         // refused on a read-only descriptor
};

// Operations outside the tape-operation table: trace, "Ok\n", null check only.
constexpr EntryRules plain_rules(const char *name) { return {name, 2, false, false}; }

// Runs the entry checks in their fixed order. Returns 0 when the operation
// may proceed, -1 with kro_errno and the message set when it may not.
int entry_checks(kro_descriptor d, const EntryRules &rules);

// Checks a pointer argument after entry_checks: a null pointer gives
// "%s called with NULL %s\n", KRO_EFAULT and -1.
int check_pointer(const void *p, const char *opname, const char *argname);

} // namespace kro
