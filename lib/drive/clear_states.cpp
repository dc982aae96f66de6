// Clearing a descriptor's remembered states: the latched unrecovered-error
// level, and the last operation (a descriptor whose last operation is no
// write owes no file marks at close).
#include "entry/entry_checks.h"
#include "kro/helpers.h"

extern "C" int kro_clear_unrecovered(kro_descriptor d) {
    kro::begin_operation("kro_clear_unrecovered");
    if (kro::check_pointer(d, "kro_clear_unrecovered", "kro_descriptor") < 0)
        return -1;
    d->unrecovered_error = 0;
    return 0;
}

extern "C" int kro_clear_write_state(kro_descriptor d) {
    kro::begin_operation("kro_clear_write_state");
    if (kro::check_pointer(d, "kro_clear_write_state", "kro_descriptor") < 0)
        return -1;
    d->last_operation = 0;
    return 0;
}
