// The parts of the interpreter interface that differ between Python 2 and
// Python 3, behind one set of names, so that every module's source builds
// for both.
#pragma once

#include <Python.h>

#define KRO_PYTHON3 (PY_MAJOR_VERSION >= 3)

// Declares the function Python calls to import a module: initNAME returning
// nothing under Python 2, PyInit_NAME returning the new module under Python 3.
// Its body ends with KRO_MODULE_RETURN(module or null).
#if KRO_PYTHON3
#define KRO_MODULE_INIT(name)                                                                      \
    extern "C" __attribute__((visibility("default"))) PyObject *PyInit_##name()
#define KRO_MODULE_RETURN(module) return (module)
#else
#define KRO_MODULE_INIT(name) extern "C" __attribute__((visibility("default"))) void init##name()
#define KRO_MODULE_RETURN(module)                                                                  \
    do {                                                                                           \
        (void)(module);                                                                            \
        return;                                                                                    \
    } while (0)
#endif

// Declares a native function the module's object exports under its C name.
#define KRO_EXPORT extern "C" __attribute__((visibility("default")))

namespace kro::py {

// The interpreter interface version the modules are built against; both
// major versions still carry the same number.
inline constexpr int kPythonApiVersion = 1013;
static_assert(kPythonApiVersion == PYTHON_API_VERSION);

// The row that ends every method table.
inline constexpr PyMethodDef kMethodTableEnd = {nullptr, nullptr, 0, nullptr};

// A native int as a Python int.
inline PyObject *int_result(long value) {
#if KRO_PYTHON3
    return PyLong_FromLong(value);
#else
    return PyInt_FromLong(value);
#endif
}

// A native text as the interpreter's text type: str in both versions.
inline PyObject *text_result(const char *text) {
#if KRO_PYTHON3
    return PyUnicode_FromString(text);
#else
    return PyString_FromString(text);
#endif
}

// True for Python's integer types (int and long in Python 2, int in Python 3).
inline bool is_integer(PyObject *value) {
#if KRO_PYTHON3
    return PyLong_Check(value);
#else
    return PyInt_Check(value) || PyLong_Check(value);
#endif
}

// An integer's value as a C long, or -1 with OverflowError set.
inline long integer_as_long(PyObject *value) {
#if KRO_PYTHON3
    return PyLong_AsLong(value);
#else
    return PyInt_AsLong(value);
#endif
}

// Makes `module` the result of a failed import: under Python 3 the importer
// owns nothing yet, so the new module is released; under Python 2 the
// interpreter keeps it and the pending exception fails the import.
inline PyObject *discard_module(PyObject *module) {
#if KRO_PYTHON3
    Py_XDECREF(module);
#else
    (void)module;
#endif
    return nullptr;
}

// What a module is created from under Python 3; it must outlive the module,
// so each module keeps one in static storage. Python 2 needs none.
#if KRO_PYTHON3
using ModuleDefinition = PyModuleDef;
#else
struct ModuleDefinition {};
#endif

// Creates a module with its method table and documentation (null for none).
// Returns a new reference under Python 3 and a borrowed one under Python 2,
// or null with an exception set.
inline PyObject *create_module(ModuleDefinition &definition, const char *name, PyMethodDef *methods,
                               const char *doc) {
#if KRO_PYTHON3
    definition = {
        PyModuleDef_HEAD_INIT, name, doc, -1, methods, nullptr, nullptr, nullptr, nullptr};
    return PyModule_Create2(&definition, kPythonApiVersion);
#else
    (void)definition;
    return Py_InitModule4(name, methods, doc, nullptr, kPythonApiVersion);
#endif
}

// Runs `call` with the interpreter lock released, so that other Python
// threads run meanwhile; `call` must touch no Python object.
template <typename Call> auto without_interpreter_lock(Call &&call) {
    PyThreadState *state = PyEval_SaveThread();
    auto result = call();
    PyEval_RestoreThread(state);
    return result;
}

// Gives a statically allocated type object its header: one reference, the
// standard type object as its type.
inline void init_static_type_header(PyTypeObject &type) {
#if KRO_PYTHON3
    Py_SET_REFCNT(&type, 1);
    Py_SET_TYPE(&type, &PyType_Type);
#else
    Py_REFCNT(&type) = 1;
    Py_TYPE(&type) = &PyType_Type;
#endif
}

} // namespace kro::py
