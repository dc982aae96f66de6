// Collections of the statistics record narrower than kro_get_stats.
#pragma once

#include "kro/types.h"

namespace kro {

// What tells a file mark from blank tape after a read that returned no
// data: the sense key, the block position and, from a drive that reports no
// position, the tape remaining. Collected as kro_get_stats collects them,
// with the same results, but with only the queries that can report them
// (the whole collection when it runs in the privileged helper). The
// result and outcome are kro_get_stats'.
int collect_end_of_data_stats(kro_descriptor d, kro_stat_buf b);

} // namespace kro
