// Operations that only look at a drive.
#pragma once

namespace kro {

// While one is in scope, the calling thread's operation sends only
// commands that neither move the tape nor change the drive (the statistics:
// inquiry, sense, mode and log pages, the position). Such commands may go
// to the generic node of a drive another process holds, as they always
// could: a monitor reads a drive in use without disturbing its holder. Any
// other command on the generic node needs the drive's tape node, which the
// kernel gives one process at a time.
class LookingOnly {
  public:
    LookingOnly() : outer_(active) { active = true; }
    ~LookingOnly() { active = outer_; }
    LookingOnly(const LookingOnly &) = delete;
    LookingOnly &operator=(const LookingOnly &) = delete;

    static bool now() { return active; }

  private:
    static inline thread_local bool active = false;
    bool outer_;
};

} // namespace kro
