// hoproutec: changes to the host's routing and ARP tables. The calls keep
// the interpreter lock.
#include "frame/varlink.h"
#include "hoproute.h"

namespace {

// Returns the storage system's text for a result code, or None when errstr has none; a non-integer
// or out-of-range argument fails inside PyArg_ParseTuple with its exception set.
PyObject *py_errstr(PyObject *, PyObject *args) {
    int code = 0;
    if (!PyArg_ParseTuple(args, "i:errstr", &code))
        return nullptr;
    const char *text = kro::native::errstr(code);
    if (text == nullptr)
        Py_RETURN_NONE;
    return kro::py::text_result(text);
}

// The native result code is returned unchanged as a Python int; a parse failure returns null with
// the exception PyArg_ParseTuple set.
PyObject *py_arpAdd(PyObject *, PyObject *args) {
    const char *address = nullptr;
    const char *hardware = nullptr;
    if (!PyArg_ParseTuple(args, "ss:arpAdd", &address, &hardware))
        return nullptr;
    return kro::py::int_result(kro::native::arpAdd(address, hardware));
}

// All three arguments must be strings; the native call gets them as C strings and decides which of
// them may be empty.
PyObject *py_routeChange(PyObject *, PyObject *args) {
    const char *destination = nullptr;
    const char *gateway = nullptr;
    const char *interface = nullptr;
    if (!PyArg_ParseTuple(args, "sss:routeChange", &destination, &gateway, &interface))
        return nullptr;
    return kro::py::int_result(kro::native::routeChange(destination, gateway, interface));
}

PyObject *py_routeDel(PyObject *, PyObject *args) {
    const char *destination = nullptr;
    if (!PyArg_ParseTuple(args, "s:routeDel", &destination))
        return nullptr;
    return kro::py::int_result(kro::native::routeDel(destination));
}

PyObject *py_routeAdd(PyObject *, PyObject *args) {
    const char *destination = nullptr;
    const char *gateway = nullptr;
    const char *interface = nullptr;
    if (!PyArg_ParseTuple(args, "sss:routeAdd", &destination, &gateway, &interface))
        return nullptr;
    return kro::py::int_result(kro::native::routeAdd(destination, gateway, interface));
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

// The definition is static because under Python 3 the module refers to it for its whole life; the
// frame's link object is created, but this module registers no variables in it.
KRO_MODULE_INIT(hoproutec) {
    static kro::py::ModuleDefinition definition;
    kro::py::ModuleFrame frame;
    PyObject *module =
        kro::py::init_module_frame(definition, "hoproutec", hoproutec_methods, frame);
    if (module == nullptr)
        KRO_MODULE_RETURN(nullptr);
    // Adds each row of the constants table as an integer attribute until the row with a null name;
    // if one addition fails, the module is discarded and the import fails with that exception.
    for (const auto *row = kro::native::hoproute_constants; row->name != nullptr; ++row)
        if (PyModule_AddIntConstant(module, row->name, row->value) != 0)
            KRO_MODULE_RETURN(kro::py::discard_module(module));
    KRO_MODULE_RETURN(module);
}
