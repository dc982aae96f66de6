#include "frame/arguments.h"

namespace kro::py {

char *string_region(PyObject *buf, const char *what, int offset, int nbytes, Access access) {
    if (!PyString_Check(buf)) {
        PyErr_Format(PyExc_TypeError, "%s must be a string, not %.200s", what,
                     Py_TYPE(buf)->tp_name);
        return nullptr;
    }
    const Py_ssize_t size = PyString_GET_SIZE(buf);
    if (offset < 0 || nbytes < 0) {
        PyErr_Format(PyExc_ValueError, "negative offset (%d) or byte count (%d)", offset, nbytes);
        return nullptr;
    }
    if (static_cast<Py_ssize_t>(offset) > size || static_cast<Py_ssize_t>(nbytes) > size - offset) {
        PyErr_Format(PyExc_ValueError,
                     "%d bytes at offset %d lie outside %s, a string of %zd bytes", nbytes, offset,
                     what, size);
        return nullptr;
    }
    if (access == Access::store && PyString_CHECK_INTERNED(buf)) {
        PyErr_Format(PyExc_ValueError,
                     "%s is an interned string shared by the interpreter and cannot be stored into",
                     what);
        return nullptr;
    }
    return PyString_AS_STRING(buf) + offset;
}

} // namespace kro::py
