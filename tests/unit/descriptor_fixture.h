// A descriptor as a fresh logical open leaves it, without any table entry
// behind it: enough for the error machinery, which only reads the fields.
#pragma once

#include <memory>

#include "kro.h"

namespace kro::testing {

inline std::unique_ptr<kro_descriptor_buf>
fresh_descriptor(const char *basename = "/dev/nst0", int **errortrans = kro_trans_table_Linux) {
    auto d = std::make_unique<kro_descriptor_buf>();
    d->basename = const_cast<char *>(basename);
    d->errortrans = errortrans;
    d->which_is_open = -1;
    d->which_is_default = 0;
    d->current_blocksize = -1;
    d->scsi_descriptor = -1;
    d->last_pos = -1;
    return d;
}

} // namespace kro::testing
