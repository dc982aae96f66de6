// The request-sense diagram, drawn from sense bytes already received.
#pragma once

#include <cstdio>
#include <span>

namespace kro::stats {

// Draws `sense` (the bytes the drive sent) as the bit diagram, with the
// vendor rows of the make that `prod_id` (may be NULL) names.
void draw_sense_diagram(FILE *pf, std::span<const unsigned char> sense, const char *prod_id);

} // namespace kro::stats
