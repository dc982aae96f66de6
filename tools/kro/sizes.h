// Partition sizes as an administrator writes them: "500G", "1.5T",
// "800000" (megabytes), or "rest" for what the tape has left.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kro::cli {

// Megabytes (10^6 bytes) of a size, 0 for "rest"; nothing for a text that
// is no size or less than a megabyte. Units: k, M, G, T, P (powers of
// 1000) and Ki, Mi, Gi, Ti, Pi (powers of 1024), each with or without a
// closing B; a bare number counts megabytes.
std::optional<std::int64_t> parse_partition_size(const std::string &text);

} // namespace kro::cli
