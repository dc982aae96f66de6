// Keeping an operation's outcome while later steps run.
#pragma once

#include <cstring>

#include "kro/errors.h"

namespace kro {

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

} // namespace kro
