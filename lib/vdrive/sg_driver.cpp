/*
 * Opening a sg node always fails with ENXIO, returning null.
 */
#include "vdrive/sg_driver.h"

#include <cerrno>

namespace kro::vdrive {

std::unique_ptr<DeviceFile> open_sg(std::unique_ptr<Drive>, int) {
    errno = ENXIO;
    return nullptr;
}

} // namespace kro::vdrive
