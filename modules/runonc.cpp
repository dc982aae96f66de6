// runonc: binding a process to a CPU.
#include "cpu_binding.h"
#include "frame/varlink.h"

namespace {

PyObject *py_pidrunon(PyObject *, PyObject *args) {
    int pid = 0;
    int cpu = 0;
    if (!PyArg_ParseTuple(args, "ii:pidrunon", &pid, &cpu))
        return nullptr;
    return PyInt_FromLong(kro::native::pidrunon(pid, cpu));
}

PyObject *py_runon(PyObject *, PyObject *args) {
    int cpu = 0;
    if (!PyArg_ParseTuple(args, "i:runon", &cpu))
        return nullptr;
    return PyInt_FromLong(kro::native::runon(cpu));
}

// clang-format off
PyMethodDef runonc_methods[] = {
  { "pidrunon", py_pidrunon, METH_VARARGS, nullptr },
  { "runon",    py_runon,    METH_VARARGS, nullptr },
  kro::py::kMethodTableEnd,
};
// clang-format on

} // namespace

KRO_MODULE_INIT initrunonc() {
    kro::py::ModuleFrame frame;
    if (!kro::py::init_module_frame("runonc", runonc_methods, frame))
        return;
    PyObject *value = PyInt_FromLong(kro::native::kRunonNotSupported);
    if (value == nullptr)
        return;
    PyDict_SetItemString(frame.dict, "ENOSYS", value);
    Py_DECREF(value);
}
