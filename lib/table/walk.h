// Walking a supported-drive table one descriptor per entry: the library's
// walk goes over devtable, the table checker's also over tables it is
// handed.
#pragma once

#include "kro/types.h"

namespace kro::table {

// A descriptor for the entry at *cursor of `table`, opened on a sample
// base name built from the entry's own name pattern; the cursor moves to
// the next entry. Null at the table's end, or when the entry gives no
// descriptor (the cursor then stays on it).
kro_descriptor next_supported(const kro_dev_entry *table, int *cursor);

} // namespace kro::table
