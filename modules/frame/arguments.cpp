/*
 * Checks a buffer argument and its byte range before native code uses them: under Python 3 it
 * takes a buffer view that the destructor releases, and under Python 2 it reads a string's storage
 * in place.
 */
#include "frame/arguments.h"

namespace kro::py {

Region::~Region() {
#if KRO_PYTHON3
    if (held_)
        PyBuffer_Release(&view_);
#endif
}

bool Region::take(PyObject *buf, const char *what, int offset, int nbytes, Access access) {
#if KRO_PYTHON3
    const int flags = access == Access::store ? PyBUF_WRITABLE : PyBUF_SIMPLE;
    if (!PyObject_CheckBuffer(buf) || PyObject_GetBuffer(buf, &view_, flags) != 0) {
        // Whatever the buffer request raised is replaced by one TypeError naming the argument, and
        // held_ stays false, so the destructor releases nothing.
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "%s must be a %sbytes-like object, not %.200s", what,
                     access == Access::store ? "writable " : "", Py_TYPE(buf)->tp_name);
        return false;
    }
    held_ = true;
    start_ = static_cast<char *>(view_.buf);
    size_ = view_.len;
#else
    if (!PyString_Check(buf)) {
        PyErr_Format(PyExc_TypeError, "%s must be a string, not %.200s", what,
                     Py_TYPE(buf)->tp_name);
        return false;
    }
    start_ = PyString_AS_STRING(buf);
    size_ = PyString_GET_SIZE(buf);
#endif
    if (offset < 0 || nbytes < 0) {
        PyErr_Format(PyExc_ValueError, "negative offset (%d) or byte count (%d)", offset, nbytes);
        return false;
    }
    // Comparing nbytes with size_ - offset cannot overflow as offset + nbytes could: for 10 bytes,
    // offset 8 and nbytes 3, 3 > 2 fails.
    if (static_cast<Py_ssize_t>(offset) > size_ ||
        static_cast<Py_ssize_t>(nbytes) > size_ - offset) {
        PyErr_Format(PyExc_ValueError,
                     "%d bytes at offset %d lie outside %s, a buffer of %zd bytes", nbytes, offset,
                     what, size_);
        return false;
    }
#if !KRO_PYTHON3
    if (access == Access::store && PyString_CHECK_INTERNED(buf)) {
        PyErr_Format(PyExc_ValueError,
                     "%s is an interned string shared by the interpreter and cannot be stored into",
                     what);
        return false;
    }
#endif
    return true;
}

} // namespace kro::py
