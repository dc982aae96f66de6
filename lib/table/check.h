// The supported-drive table checker over any table: kro_check_table checks
// devtable, tests hand it doctored tables.
#pragma once

#include <cstdio>

#include "kro/types.h"

namespace kro::table {

// Writes the checker's report on `table` (size_bytes bytes, the terminating
// entry included) to out.
void check_table(FILE *out, const kro_dev_entry *table, int size_bytes);

} // namespace kro::table
