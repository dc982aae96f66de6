// The tape's partition table, as kro info, kro partitions and kro
// partition read it and show it.
#pragma once

#include <memory>

#include "command.h"

namespace kro::cli {

using PartitionTable = std::unique_ptr<kro_part_table, decltype(&kro_free_parts)>;

// The drive's table; a drive that makes no partitions (it refuses the
// partition page) is a failure, as is one that cannot be asked.
PartitionTable read_partitions(const Drive &drive);

// {"count", "max_count", "sizes_mb"} of a table.
Json partition_sizes(const kro_part_table &table);

// The drive's table with the device and the partition the tape stands in.
Json partition_report(const Drive &drive);

void print_partition_report(const Json &body, std::FILE *out);

} // namespace kro::cli
