// Checks of the buffer and range arguments of the buffer and checksum
// wrappers. Every byte range is checked against its buffer before any native
// call touches it: a range outside the buffer raises ValueError.
#pragma once

#include "frame/python.h"

namespace kro::py {

enum class Access { read, store };

// The bytes of a buffer argument. Under Python 2 the buffer is a string (a
// store into an interned string, which the whole interpreter shares, is
// refused); under Python 3 it is any bytes-like object, which must be
// writable for a store, so an immutable bytes object is never written.
// The region holds the buffer until it is destroyed, so that the object
// can be neither resized nor freed while a native call runs without the
// interpreter lock; destroy it with the lock held.
class Region {
  public:
    Region() = default;
    Region(const Region &) = delete;
    Region &operator=(const Region &) = delete;
    ~Region();

    // Takes `buf` (named `what` in messages) for `nbytes` bytes from
    // `offset`. False with TypeError (not a buffer of the right kind) or
    // ValueError (negative numbers, a range outside the buffer, a store into
    // an interned string) set.
    bool take(PyObject *buf, const char *what, int offset, int nbytes, Access access);

    char *start() const { return start_; } // the whole buffer
    Py_ssize_t size() const { return size_; }

  private:
#if KRO_PYTHON3
    Py_buffer view_{};
    bool held_ = false;
#endif
    char *start_ = nullptr;
    Py_ssize_t size_ = 0;
};

} // namespace kro::py
