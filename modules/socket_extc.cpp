// socket_extc: binding a socket to a network interface.
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "frame/varlink.h"

// Exported by the module's object. Returns 0, or the error number.
KRO_EXPORT int bindtodev(int fd, char *dev) {
    errno = 0;
    const socklen_t size = static_cast<socklen_t>(std::strlen(dev) + 1);
    if (::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, dev, size) == 0)
        return 0;
    return errno;
}

namespace {

PyObject *py_bindtodev(PyObject *, PyObject *args) {
    int fd = 0;
    char *dev = nullptr;
    if (!PyArg_ParseTuple(args, "is:bindtodev", &fd, &dev))
        return nullptr;
    return kro::py::int_result(bindtodev(fd, dev));
}

// clang-format off
PyMethodDef socket_extc_methods[] = {
  { "bindtodev", py_bindtodev, METH_VARARGS, nullptr },
  kro::py::kMethodTableEnd,
};
// clang-format on

} // namespace

KRO_MODULE_INIT(socket_extc) {
    static kro::py::ModuleDefinition definition;
    kro::py::ModuleFrame frame;
    KRO_MODULE_RETURN(
        kro::py::init_module_frame(definition, "socket_extc", socket_extc_methods, frame));
}
