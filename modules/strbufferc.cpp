// strbufferc: moving data between descriptors or sockets and a region of a
// Python buffer (a string under Python 2, a bytes-like object under
// Python 3), in place. The interpreter lock is released around every
// transfer; the native error number is exposed as cvar.errno.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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

namespace {

// Copies src up to its first zero byte, and at most `limit` bytes of it, to
// target, and fills the rest of nbytes with zero bytes. Like strncpy, but
// safe when src and the target overlap (the same buffer passed twice).
int copy_string(const char *src, std::size_t limit, char *target, int nbytes) {
    const std::size_t copied = ::strnlen(src, limit);
    std::memmove(target, src, copied);
    std::memset(target + copied, 0, static_cast<size_t>(nbytes) - copied);
    return nbytes;
}

} // namespace

KRO_EXPORT int buf_read_string(char *src, char *buf, int offset, int nbytes) {
    return copy_string(src, static_cast<std::size_t>(nbytes), buf + offset, nbytes);
}

KRO_EXPORT int buf_read(int fd, char *buf, int offset, int nbytes) {
    return static_cast<int>(::read(fd, buf + offset, static_cast<size_t>(nbytes)));
}

namespace {

using kro::py::Access;
using kro::py::Region;

using Transfer = int (*)(int, char *, int, int);

// The wrappers of the descriptor and socket functions differ only in their
// format, the native call and whether they store into the buffer.
PyObject *transfer(PyObject *args, const char *format, Transfer native, Access access) {
    int fd = 0;
    PyObject *buf = nullptr;
    int offset = 0;
    int nbytes = 0;
    if (!PyArg_ParseTuple(args, format, &fd, &buf, &offset, &nbytes))
        return nullptr;
    Region region;
    if (!region.take(buf, "buf", offset, nbytes, access))
        return nullptr;
    return kro::py::int_result(kro::py::without_interpreter_lock(
        [&] { return native(fd, region.start(), offset, nbytes); }));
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
    Region source;
    Region target;
    if (!source.take(src, "src", 0, 0, Access::read) ||
        !target.take(buf, "buf", offset, nbytes, Access::store))
        return nullptr;
#if KRO_PYTHON3
    // A bytes-like source need not end in a zero byte: the copy stops at its end.
    const std::size_t limit =
        std::min(static_cast<std::size_t>(source.size()), static_cast<std::size_t>(nbytes));
    return kro::py::int_result(kro::py::without_interpreter_lock(
        [&] { return copy_string(source.start(), limit, target.start() + offset, nbytes); }));
#else
    // Every Python 2 string ends in a zero byte, where the copy stops at the latest.
    return kro::py::int_result(kro::py::without_interpreter_lock(
        [&] { return buf_read_string(source.start(), target.start(), offset, nbytes); }));
#endif
}

PyObject *get_errno() { return kro::py::int_result(errno); }

int set_errno(PyObject *value) {
    if (value != nullptr && kro::py::is_integer(value)) {
        const long number = kro::py::integer_as_long(value);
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

KRO_MODULE_INIT(strbufferc) {
    static kro::py::ModuleDefinition definition;
    kro::py::ModuleFrame frame;
    PyObject *module =
        kro::py::init_module_frame(definition, "strbufferc", strbufferc_methods, frame);
    if (module == nullptr)
        KRO_MODULE_RETURN(nullptr);
    if (PyDict_SetItemString(frame.dict, "cvar", reinterpret_cast<PyObject *>(frame.link)) != 0)
        KRO_MODULE_RETURN(kro::py::discard_module(module));
    kro::py::varlink_add(frame.link, "errno", get_errno, set_errno);
    KRO_MODULE_RETURN(module);
}
