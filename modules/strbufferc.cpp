// strbufferc: moving data between descriptors or sockets and a region of a
// Python string, in place. The interpreter lock is released around every
// transfer; the native error number is exposed as cvar.errno.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "frame/arguments.h"
#include "frame/varlink.h"

// The native functions, exported by the module's object. The caller
// guarantees that buf + offset .. + nbytes lies inside the buffer.
KRO_EXPORT int buf_recv(int sock, char *buf, int offset, int nbytes) {
    return static_cast<int>(::recv(sock, buf + offset, static_cast<size_t>(nbytes), 0));
}

KRO_EXPORT int buf_send_dontwait(int sock, char *buf, int offset, int nbytes) {
    return static_cast<int>(::send(sock, buf + offset, static_cast<size_t>(nbytes), MSG_DONTWAIT));
}

KRO_EXPORT int buf_send(int sock, char *buf, int offset, int nbytes) {
    return static_cast<int>(::send(sock, buf + offset, static_cast<size_t>(nbytes), 0));
}

KRO_EXPORT int buf_write(int fd, char *buf, int offset, int nbytes) {
    return static_cast<int>(::write(fd, buf + offset, static_cast<size_t>(nbytes)));
}

KRO_EXPORT int buf_read_string(char *src, char *buf, int offset, int nbytes) {
    // Like strncpy, but safe when src and the target overlap (the same string
    // passed twice).
    char *target = buf + offset;
    const std::size_t copied = ::strnlen(src, static_cast<size_t>(nbytes));
    std::memmove(target, src, copied);
    std::memset(target + copied, 0, static_cast<size_t>(nbytes) - copied);
    return nbytes;
}

KRO_EXPORT int buf_read(int fd, char *buf, int offset, int nbytes) {
    return static_cast<int>(::read(fd, buf + offset, static_cast<size_t>(nbytes)));
}

namespace {

using kro::py::Access;
using kro::py::string_region;

using Transfer = int (*)(int, char *, int, int);

// The wrappers of the descriptor and socket functions differ only in their
// format, the native call and whether they store into the string.
PyObject *transfer(PyObject *args, const char *format, Transfer native, Access access) {
    int fd = 0;
    PyObject *buf = nullptr;
    int offset = 0;
    int nbytes = 0;
    if (!PyArg_ParseTuple(args, format, &fd, &buf, &offset, &nbytes))
        return nullptr;
    char *region = string_region(buf, "buf", offset, nbytes, access);
    if (region == nullptr)
        return nullptr;
    char *start = region - offset;
    int result;
    Py_BEGIN_ALLOW_THREADS result = native(fd, start, offset, nbytes);
    Py_END_ALLOW_THREADS return PyInt_FromLong(result);
}

PyObject *py_buf_recv(PyObject *, PyObject *args) {
    return transfer(args, "iOii:buf_recv", buf_recv, Access::store);
}
PyObject *py_buf_send_dontwait(PyObject *, PyObject *args) {
    return transfer(args, "iOii:buf_send_dontwait", buf_send_dontwait, Access::read);
}
PyObject *py_buf_send(PyObject *, PyObject *args) {
    return transfer(args, "iOii:buf_send", buf_send, Access::read);
}
PyObject *py_buf_write(PyObject *, PyObject *args) {
    return transfer(args, "iOii:buf_write", buf_write, Access::read);
}
PyObject *py_buf_read(PyObject *, PyObject *args) {
    return transfer(args, "iOii:buf_read", buf_read, Access::store);
}

PyObject *py_buf_read_string(PyObject *, PyObject *args) {
    PyObject *src = nullptr;
    PyObject *buf = nullptr;
    int offset = 0;
    int nbytes = 0;
    if (!PyArg_ParseTuple(args, "OOii:buf_read_string", &src, &buf, &offset, &nbytes))
        return nullptr;
    // The source is read up to its terminating zero byte, which every Python
    // string has, so only its type needs checking.
    char *source = string_region(src, "src", 0, 0, Access::read);
    if (source == nullptr)
        return nullptr;
    char *region = string_region(buf, "buf", offset, nbytes, Access::store);
    if (region == nullptr)
        return nullptr;
    char *start = region - offset;
    int result;
    Py_BEGIN_ALLOW_THREADS result = buf_read_string(source, start, offset, nbytes);
    Py_END_ALLOW_THREADS return PyInt_FromLong(result);
}

PyObject *get_errno() { return PyInt_FromLong(errno); }

int set_errno(PyObject *value) {
    if (value != nullptr && (PyInt_Check(value) || PyLong_Check(value))) {
        const long number = PyInt_AsLong(value);
        if (!(number == -1 && PyErr_Occurred()) && number >= INT_MIN && number <= INT_MAX) {
            errno = static_cast<int>(number);
            return 0;
        }
        PyErr_Clear();
    }
    PyErr_SetString(PyExc_TypeError, "C variable 'errno'(int )");
    return 1;
}

// clang-format off
PyMethodDef strbufferc_methods[] = {
  { "buf_recv",          py_buf_recv,          METH_VARARGS, nullptr },
  { "buf_send_dontwait", py_buf_send_dontwait, METH_VARARGS, nullptr },
  { "buf_send",          py_buf_send,          METH_VARARGS, nullptr },
  { "buf_write",         py_buf_write,         METH_VARARGS, nullptr },
  { "buf_read_string",   py_buf_read_string,   METH_VARARGS, nullptr },
  { "buf_read",          py_buf_read,          METH_VARARGS, nullptr },
  kro::py::kMethodTableEnd,
};
// clang-format on

} // namespace

KRO_MODULE_INIT initstrbufferc() {
    kro::py::ModuleFrame frame;
    if (!kro::py::init_module_frame("strbufferc", strbufferc_methods, frame))
        return;
    PyDict_SetItemString(frame.dict, "cvar", reinterpret_cast<PyObject *>(frame.link));
    kro::py::varlink_add(frame.link, "errno", get_errno, set_errno);
}
