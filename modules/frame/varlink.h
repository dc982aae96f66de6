// The frame shared by the storage system's extension modules: module
// creation and the "varlink" object that exposes native variables as
// attributes.
#pragma once

#include <Python.h>

#include <cstdint>

// Declares a module's initialisation function, the one symbol Python looks
// up in the shared object.
#define KRO_MODULE_INIT extern "C" __attribute__((visibility("default"))) void

// Declares a native function the module's object exports under its C name.
#define KRO_EXPORT extern "C" __attribute__((visibility("default")))

namespace kro::py {

// The interpreter interface version the modules are built against.
inline constexpr int kPythonApiVersion = 1013;
static_assert(kPythonApiVersion == PYTHON_API_VERSION);

struct varlink_entry {
    char *name;                       // owned copy
    PyObject *(*get_attr)();          // returns a new reference
    int (*set_attr)(PyObject *value); // 0 ok, 1 error with a Python exception set
};

struct varlink_object {
    PyObject_HEAD varlink_entry **vars; // null-terminated
    std::int32_t nvars;
    std::int32_t maxvars;
};

// Adds a variable to the link object; ends the process when memory runs out.
void varlink_add(varlink_object *link, const char *name, PyObject *(*get_attr)(),
                 int (*set_attr)(PyObject *));

struct ModuleFrame {
    PyObject *module;     // borrowed, as the interpreter keeps it
    PyObject *dict;       // borrowed
    varlink_object *link; // lives for the rest of the process
};

// Creates the link object, then the module with `methods`, and takes its
// dictionary. Returns false with a Python exception set on failure.
bool init_module_frame(const char *name, PyMethodDef *methods, ModuleFrame &frame);

// The row that ends every method table.
inline constexpr PyMethodDef kMethodTableEnd = {nullptr, nullptr, 0, nullptr};

} // namespace kro::py
