// Closing a descriptor of the background machinery's pipes.
#pragma once

#include <unistd.h>

namespace kro {

// One close, never repeated: on Linux the descriptor is released even when
// close fails with EINTR, and a second close could take a descriptor that
// another thread has been handed meanwhile.
inline void close_fd(int fd) { ::close(fd); }

} // namespace kro
