// The drive's usage and error counters, as its log pages and vendor sense
// data report them: blocks and bytes moved each way, errors the drive
// corrected on its own, and errors it could not recover.
#pragma once

#include <cstdint>

#include "vdrive/state.h"

namespace kro::vdrive {

// Blocks read from or written to tape. With the recoveries fault set
// to N, every Nth block moved needs a recovery: the drive corrects it, the
// transfer succeeds, and the corrected-error counter of that direction
// grows. Like a drive whose error reporting is off, nothing else shows it.
void count_read(DriveState &s, uint64_t blocks, uint64_t bytes);
void count_written(DriveState &s, uint64_t blocks, uint64_t bytes);

} // namespace kro::vdrive
