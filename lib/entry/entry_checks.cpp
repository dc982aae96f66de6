// The standard entry checks of the library's operations.
#include "entry/entry_checks.h"

#include "errors/debug_print.h"
#include "errors/error_data.h"

namespace kro {

void begin_operation(const char *name) {
    KRO_TRACE(4, fmt::entering, name);
    set_ok_message();
    kro_errno = KRO_SUCCESS;
}

// A null descriptor skips the tape checks, which would dereference it, and is refused only by the
// final pointer check.
int entry_checks(kro_descriptor d, const EntryRules &rules) {
    KRO_TRACE(4, fmt::entering, rules.name);

    if (d != nullptr && rules.tape_operation) {
        if (d->which_is_open == KRO_CLOSED_MARK) {
            kro_errno = KRO_EFAULT;
            kro_eprintf(fmt::closed_descriptor, rules.name);
            return -1;
        }
        // The message is left alone: it still describes the failure that
        // latched the level, with its warning sentence.
        if (d->unrecovered_error > rules.threshold) {
            kro_errno = KRO_EUNRECOVERED;
            return -1;
        }
        if (d->async_pid != 0) {
            kro_errno = KRO_EBUSY;
            kro_eprintf(fmt::async_pending, rules.name, d->async_pid);
            return -1;
        }
        // The level is cleared only once the closed, latched and pending checks have admitted the
        // operation, and before the read-only check.
        if (rules.reset_level && d->unrecovered_error != 0)
            d->unrecovered_error = 0;
        if (rules.writes && d->readonly) {
            kro_eprintf(fmt::read_only, rules.name);
            kro_errno = KRO_EROFS;
            return -1;
        }
    }

    // This is reached only when the operation is admitted, so each refusal above keeps its own
    // code and message; the null check that follows can still replace them with KRO_EFAULT.
    set_ok_message();
    kro_errno = KRO_SUCCESS;

    return check_pointer(d, rules.name, fmt::descriptor_arg);
}

// Returns 0 for any non-null pointer without touching kro_errno or the message.
int check_pointer(const void *p, const char *opname, const char *argname) {
    if (p != nullptr)
        return 0;
    kro_eprintf(fmt::null_argument, opname, argname);
    kro_errno = KRO_EFAULT;
    return -1;
}

} // namespace kro
