// Checks of the string and range arguments of the buffer and checksum
// wrappers. Every byte range is checked against the string before any native
// call touches it: a range outside the string raises ValueError.
#pragma once

#include <Python.h>

namespace kro::py {

enum class Access { read, store };

// The bytes of `buf` from `offset` for `nbytes`, or null with TypeError (not
// a string) or ValueError (negative numbers, a range outside the string, or a
// store into an interned string, which the whole interpreter shares) set.
char *string_region(PyObject *buf, const char *what, int offset, int nbytes, Access access);

} // namespace kro::py
