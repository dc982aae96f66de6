// The sg driver's node of a virtual drive (sgN), old read/write interface.
#pragma once

#include "vdrive/device_file.h"
#include "vdrive/drive.h"

#include <memory>

namespace kro::vdrive {

// Opens the generic SCSI node: shared with other opens unless O_EXCL.
std::unique_ptr<DeviceFile> open_sg(std::unique_ptr<Drive> drive, int flags);

} // namespace kro::vdrive
