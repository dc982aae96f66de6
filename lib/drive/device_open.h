// Steps shared between the operations on a descriptor's device files.
#pragma once

#include <cstring>

#include "kro/errors.h"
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

// Keeps kro_errno and the message of an outcome while steps run that would
// otherwise reset them (closing device files starts with "Ok\n").
class KeepOutcome {
  public:
    KeepOutcome() : code_(kro_errno) { std::memcpy(message_, kro_eprint_buf, sizeof message_); }
    ~KeepOutcome() {
        if (keep_)
            restore();
    }
    void restore() {
        kro_errno = code_;
        std::memcpy(kro_eprint_buf, message_, sizeof message_);
    }
    // Lets the newer outcome stand.
    void dismiss() { keep_ = false; }
    KeepOutcome(const KeepOutcome &) = delete;
    KeepOutcome &operator=(const KeepOutcome &) = delete;

  private:
    bool keep_ = true;
    int code_;
    char message_[KRO_EPRINT_BUF_SIZE];
};

// Whether a tape device file of the descriptor is open.
inline bool tape_device_open(kro_descriptor d) { return d->which_is_open >= 0; }

} // namespace kro
