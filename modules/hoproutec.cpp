// hoproutec: changes to the host's routing and ARP tables. The calls keep
// the interpreter lock.
#include "frame/varlink.h"
#include "hoproute.h"

namespace {

PyObject *py_errstr(PyObject *, PyObject *args) {
    int code = 0;
    if (!PyArg_ParseTuple(args, "i:errstr", &code))
        return nullptr;
    const char *text = kro::native::errstr(code);
    if (text == nullptr)
        Py_RETURN_NONE;
    return PyString_FromString(text);
}

PyObject *py_arpAdd(PyObject *, PyObject *args) {
    const char *address = nullptr;
    const char *hardware = nullptr;
    if (!PyArg_ParseTuple(args, "ss:arpAdd", &address, &hardware))
        return nullptr;
    return PyInt_FromLong(kro::native::arpAdd(address, hardware));
}

PyObject *py_routeChange(PyObject *, PyObject *args) {
    const char *destination = nullptr;
    const char *gateway = nullptr;
    const char *interface = nullptr;
    if (!PyArg_ParseTuple(args, "sss:routeChange", &destination, &gateway, &interface))
        return nullptr;
    return PyInt_FromLong(kro::native::routeChange(destination, gateway, interface));
}

PyObject *py_routeDel(PyObject *, PyObject *args) {
    const char *destination = nullptr;
    if (!PyArg_ParseTuple(args, "s:routeDel", &destination))
        return nullptr;
    return PyInt_FromLong(kro::native::routeDel(destination));
}

PyObject *py_routeAdd(PyObject *, PyObject *args) {
    const char *destination = nullptr;
    const char *gateway = nullptr;
    const char *interface = nullptr;
    if (!PyArg_ParseTuple(args, "sss:routeAdd", &destination, &gateway, &interface))
        return nullptr;
    return PyInt_FromLong(kro::native::routeAdd(destination, gateway, interface));
}

// clang-format off
PyMethodDef hoproutec_methods[] = {
  { "errstr",      py_errstr,      METH_VARARGS, nullptr },
  { "arpAdd",      py_arpAdd,      METH_VARARGS, nullptr },
  { "routeChange", py_routeChange, METH_VARARGS, nullptr },
  { "routeDel",    py_routeDel,    METH_VARARGS, nullptr },
  { "routeAdd",    py_routeAdd,    METH_VARARGS, nullptr },
  kro::py::kMethodTableEnd,
};
// clang-format on

} // namespace

KRO_MODULE_INIT inithoproutec() {
    kro::py::ModuleFrame frame;
    if (!kro::py::init_module_frame("hoproutec", hoproutec_methods, frame))
        return;
    for (const auto *row = kro::native::hoproute_constants; row->name != nullptr; ++row) {
        PyObject *value = PyInt_FromLong(row->value);
        if (value == nullptr)
            return;
        PyDict_SetItemString(frame.dict, row->name, value);
        Py_DECREF(value);
    }
}
