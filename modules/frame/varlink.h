// The frame shared by the storage system's extension modules: module
// creation and the "varlink" object that exposes native variables as
// attributes.
#pragma once

#include "frame/python.h"

#include <cstdint>

namespace kro::py {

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
    PyObject *module;     // the result of create_module
    PyObject *dict;       // borrowed
    varlink_object *link; // lives for the rest of the process
};

// Creates the link object, then the module with `methods` and no
// documentation, and takes its dictionary. Returns the module (as
// create_module does), or null with a Python exception set.
PyObject *init_module_frame(ModuleDefinition &definition, const char *name, PyMethodDef *methods,
                            ModuleFrame &frame);

} // namespace kro::py
