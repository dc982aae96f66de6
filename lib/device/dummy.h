// A backend for tests that need neither a kernel driver nor a virtual
// drive: its files answer every call at once, the same way, and it records
// what it was asked. Installed with set_test_backend.
#pragma once

#include <vector>

#include "device/backend.h"
#include "device/device.h"

namespace kro::device {

class Dummy final : public Backend {
  public:
    // A read answers with `count` zero bytes, a write with `count`, the
    // others with 0; every call fails with this errno instead when it is
    // not 0.
    int fail_errno = 0;
    // The calls of the backend and its files, in order.
    std::vector<Call> calls;

    int open(const char *path, int flags, std::unique_ptr<File> &file) override;
    int stat(const char *path, struct stat *st) override;
    int chmod(const char *path, mode_t mode) override;
    int chown(const char *path, uid_t owner, gid_t group) override;

    // One call's answer: `result`, or -1 with fail_errno.
    long answer(Call call, long result);
};

} // namespace kro::device
