// Nodenums: the major and minor numbers of the device holding a file. A
// plain module, without the varlink frame.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "frame/varlink.h"

namespace {

PyObject *py_MajMin(PyObject *, PyObject *args) {
    const char *path = nullptr;
    if (!PyArg_ParseTuple(args, "s", &path))
        return nullptr;
    long major_number = 0;
    long minor_number = 0;
    struct stat64 status;
    if (::stat64(path, &status) == 0) {
        major_number = static_cast<long>(major(status.st_dev));
        minor_number = static_cast<long>(minor(status.st_dev));
    }
    return Py_BuildValue("{s:l,s:l}", "Major", major_number, "Minor", minor_number);
}

// clang-format off
PyMethodDef nodenums_methods[] = {
  { "MajMin", py_MajMin, METH_VARARGS, "Get major and minor device codes" },
  kro::py::kMethodTableEnd,
};
// clang-format on

} // namespace

KRO_MODULE_INIT initNodenums() {
    Py_InitModule4("Nodenums", nodenums_methods, "Get major and  minor device codes", nullptr,
                   kro::py::kPythonApiVersion);
}
