// The partition table's text dump, as the privileged helper sends it back
// on the report pipe.
#pragma once

#include <cstdio>

#include "kro/partitions.h"

namespace kro::partitions {

// Reads a dump from the report pipe of the privileged helper into p. The
// report follows the dump on the same stream and begins with its code, a
// number: a line that begins like a number ends the search for the dump
// unread, so that a helper that sent no dump leaves its report whole for
// kro_wait. True when a dump was read.
bool undump_before_report(kro_partbuf p, std::FILE *in);

} // namespace kro::partitions
