// runonc: binding a process to a CPU.
#include "cpu_binding.h"
#include "frame/varlink.h"

namespace {

// If the arguments are not two ints, PyArg_ParseTuple has already set a Python exception, and the
// null return raises it. Otherwise the native result goes back unchanged as an int.
PyObject *py_pidrunon(PyObject *, PyObject *args) {
    int pid = 0;
    int cpu = 0;
    if (!PyArg_ParseTuple(args, "ii:pidrunon", &pid, &cpu))
        return nullptr;
    return kro::py::int_result(kro::native::pidrunon(pid, cpu));
}

PyObject *py_runon(PyObject *, PyObject *args) {
    int cpu = 0;
    if (!PyArg_ParseTuple(args, "i:runon", &cpu))
        return nullptr;
    return kro::py::int_result(kro::native::runon(cpu));
}

// clang-format off
PyMethodDef runonc_methods[] = {
  { "pidrunon", py_pidrunon, METH_VARARGS, nullptr },
  { "runon",    py_runon,    METH_VARARGS, nullptr },
  kro::py::kMethodTableEnd,
};
// clang-format on

} // namespace

KRO_MODULE_INIT(runonc) {
    static kro::py::ModuleDefinition definition;
    kro::py::ModuleFrame frame;
    PyObject *module = kro::py::init_module_frame(definition, "runonc", runonc_methods, frame);
    // The module constant ENOSYS carries kRunonNotSupported. If adding it fails, the module is
    // discarded and null is returned, so the import fails rather than yield a module without it.
    if (module != nullptr &&
        PyModule_AddIntConstant(module, "ENOSYS", kro::native::kRunonNotSupported) != 0)
        module = kro::py::discard_module(module);
    KRO_MODULE_RETURN(module);
}
