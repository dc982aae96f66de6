// Nodenums: the major and minor numbers of the device holding a file. A
// plain module, without the varlink frame.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "frame/python.h"

namespace {

// The path argument: a string under Python 2; under Python 3 a str, bytes or
// path-like object, encoded as the file system's names are, so that any name
// the system can hold can be asked about.
#if KRO_PYTHON3
class PathArgument {
  public:
    ~PathArgument() { Py_XDECREF(encoded_); }
    bool parse(PyObject *args) {
        return PyArg_ParseTuple(args, "O&", PyUnicode_FSConverter, &encoded_);
    }
    const char *path() const { return PyBytes_AS_STRING(encoded_); }

  private:
    PyObject *encoded_ = nullptr;
};
#else
class PathArgument {
  public:
    bool parse(PyObject *args) { return PyArg_ParseTuple(args, "s", &path_); }
    const char *path() const { return path_; }

  private:
    const char *path_ = nullptr;
};
#endif

PyObject *py_MajMin(PyObject *, PyObject *args) {
    PathArgument argument;
    if (!argument.parse(args))
        return nullptr;
    long major_number = 0;
    long minor_number = 0;
    struct stat64 status;
    if (::stat64(argument.path(), &status) == 0) {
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

KRO_MODULE_INIT(Nodenums) {
    static kro::py::ModuleDefinition definition;
    KRO_MODULE_RETURN(kro::py::create_module(definition, "Nodenums", nodenums_methods,
                                             "Get major and  minor device codes"));
}
