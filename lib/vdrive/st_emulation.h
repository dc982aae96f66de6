// The st driver's nodes of a virtual drive (stN, nstN).
#pragma once

#include "vdrive/device_file.h"
#include "vdrive/drive.h"

#include <memory>

namespace kro::vdrive {

// Opens the tape node of `drive` as st does: exclusive (EBUSY while any
// other open file of the drive's tape nodes exists, in any process), EIO
// without a tape unless O_NONBLOCK, EROFS for a read-write open of a
// write-protected tape. nullptr with errno on failure.
std::unique_ptr<DeviceFile> open_st(std::unique_ptr<Drive> drive, bool rewinding, int flags);

} // namespace kro::vdrive
