// The prologue of the library's operations: the checks every tape operation
// makes on entry, and the pointer checks after them.
#pragma once

#include "errors/outcome.h"
#include "kro/types.h"

namespace kro {

// How one operation is guarded on entry.
struct EntryRules {
    const char *name; // operation name used in traces and messages
    int threshold;    // refused with KRO_EUNRECOVERED when the level is above this
    bool reset_level; // clear the unrecovered-error level once admitted
    bool writes;      // refused on a read-only descriptor
    // Tape operations also refuse a closed descriptor, a latched level and a
    // pending background operation; other operations only trace, set "Ok\n"
    // and check for a null descriptor.
    bool tape_operation = true;
};

// Operations outside the tape-operation table: trace, "Ok\n", null check only.
constexpr EntryRules plain_rules(const char *name) { return {name, 2, false, false, false}; }

// The rule of each tape operation. The level threshold is the highest
// unrecovered-error level the operation still runs at; 2 is never refused.
namespace rules {
// clang-format off
//                                                 name                      threshold reset  writes
inline constexpr EntryRules kro_read              {"kro_read",              0,        false, false};
inline constexpr EntryRules kro_get_position      {"kro_get_position",      0,        false, false};
inline constexpr EntryRules kro_skip_rec          {"kro_skip_rec",          0,        false, false};
inline constexpr EntryRules kro_skip_to_double_fm {"kro_skip_to_double_fm", 0,        false, false};
inline constexpr EntryRules kro_write_fm_if_needed{"kro_write_fm_if_needed",0,        false, false};
inline constexpr EntryRules kro_write             {"kro_write",             0,        false, true };
inline constexpr EntryRules kro_writefm           {"kro_writefm",           0,        false, true };
inline constexpr EntryRules kro_write2fm          {"kro_write2fm",          0,        false, true };
inline constexpr EntryRules kro_skip_fm           {"kro_skip_fm",           1,        true,  false};
inline constexpr EntryRules kro_rewind            {"kro_rewind",            2,        true,  false};
inline constexpr EntryRules kro_retension         {"kro_retension",         2,        true,  false};
inline constexpr EntryRules kro_unload            {"kro_unload",            2,        true,  false};
inline constexpr EntryRules kro_erase             {"kro_erase",             2,        true,  true };
inline constexpr EntryRules kro_write_vol_label   {"kro_write_vol_label",   2,        true,  true };
// clang-format on
} // namespace rules

// Entry of an operation that is not guarded by rules: traces "Entering %s\n"
// at level 4, sets "Ok\n" and KRO_SUCCESS.
void begin_operation(const char *name);

// Runs the entry checks in their fixed order. Returns 0 when the operation
// may proceed, -1 with kro_errno and the message set when it may not.
int entry_checks(kro_descriptor d, const EntryRules &rules);

// Checks a pointer argument after entry_checks: a null pointer gives
// "%s called with NULL %s\n", KRO_EFAULT and -1.
int check_pointer(const void *p, const char *opname, const char *argname);

} // namespace kro
