// Steps shared between the operations on a descriptor's device files.
#pragma once

#include "entry/keep_outcome.h"
#include "kro/types.h"

namespace kro {

// What the device open does around the bare open of the default row when no
// device file was open: the write-protection check and the application of
// compression, density and block size before opening (returns the drive
// status, 0 for a read-only descriptor, or a negative result), and the
// settings after opening (0 or -1).
int settings_before_open(kro_descriptor d);
int settings_after_open(kro_descriptor d, int status);

// Applies the default row's compression and density, given the drive status.
int apply_mode(kro_descriptor d, int status);
// Applies default_blocksize and records it as the current block size.
int apply_blocksize(kro_descriptor d);

// Whether a tape device file of the descriptor is open.
inline bool tape_device_open(kro_descriptor d) { return d->which_is_open >= 0; }

} // namespace kro
