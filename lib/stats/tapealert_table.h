// The TapeAlert table (tapealert_data.cpp): flag n is row n - 1.
#pragma once

#include <span>

#include "kro/health.h"

namespace kro::health {

std::span<const kro_tapealert_info> tapealert_table();
// Indexed by KRO_SEVERITY_*, 0 "none".
std::span<const char *const> severity_names();

} // namespace kro::health
