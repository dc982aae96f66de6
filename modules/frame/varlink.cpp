/*
 * Builds the varlink object, a Python object whose attribute reads and writes go to native getter
 * and setter functions registered by name, and creates each extension module together with one
 * such object. init_module_frame first makes the object, which readies the shared static type on
 * first use, then the module and its dictionary; modules then register variables with varlink_add.
 * Attribute lookups scan the registered entries by name, so the entry array, its count and its
 * capacity are the state that varlink_add grows and the type's slots read.
 */
#include "frame/varlink.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kro::py {

namespace {

// Starting capacity of the entry array; varlink_add doubles it while keeping one slot free for the
// null terminator, so 63 entries fit before the first growth.
constexpr std::int32_t kInitialVars = 64;

varlink_object *as_link(PyObject *self) { return reinterpret_cast<varlink_object *>(self); }

// Linear scan in insertion order; varlink_add does not reject duplicate names, so of two entries
// with the same name the first registered one wins.
varlink_entry *find_entry(varlink_object *link, const char *name) {
    for (std::int32_t i = 0; i < link->nvars; ++i) {
        if (std::strcmp(link->vars[i]->name, name) == 0)
            return link->vars[i];
    }
    return nullptr;
}

// Raises NameError, not AttributeError, for an unknown name; callers turn the null into their
// slot's own failure value.
PyObject *raise_not_found(const char *name) {
    PyErr_Format(PyExc_NameError, "C global variable %s not found.", name);
    return nullptr;
}

#if KRO_PYTHON3
// Python 3 prints through str(): the same text as the print function of
// Python 2 writes, so print(cvar) shows the same lines under both.
PyObject *varlink_str(PyObject *self) {
    varlink_object *link = as_link(self);
    std::string text = "Global variables { ";
    for (std::int32_t i = 0; i < link->nvars; ++i) {
        if (i > 0)
            text += ", ";
        text += link->vars[i]->name;
    }
    text += " }\n";
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}
#else
int varlink_print(PyObject *self, FILE *out, int /*flags*/) {
    varlink_object *link = as_link(self);
    std::fputs("Global variables { ", out);
    for (std::int32_t i = 0; i < link->nvars; ++i) {
        if (i > 0)
            std::fputs(", ", out);
        std::fputs(link->vars[i]->name, out);
    }
    std::fputs(" }\n", out);
    return 0;
}
#endif

PyObject *varlink_repr(PyObject * /*self*/) { return text_result("<Global variables>"); }

// The getter's new reference is handed straight to the interpreter as the attribute's value.
PyObject *varlink_getattr(PyObject *self, char *name) {
    varlink_entry *entry = find_entry(as_link(self), name);
    if (entry == nullptr)
        return raise_not_found(name);
    return entry->get_attr();
}

int varlink_setattr(PyObject *self, char *name, PyObject *value) {
    varlink_entry *entry = find_entry(as_link(self), name);
    if (entry == nullptr) {
        raise_not_found(name);
        return -1;
    }
    // Any nonzero setter result becomes -1, the slot's failure value, so a setter returning 1
    // still reports failure with its exception kept.
    return entry->set_attr(value) == 0 ? 0 : -1;
}

// Filled in at the first module initialisation; the type defines printing
// (str() under Python 3, which has no print slot), attribute access and repr
// only.
PyTypeObject varlink_type;

// tp_name doubles as the ready flag: a later call returns at once, and when PyType_Ready fails it
// is cleared so that the next module initialisation tries again.
bool ready_varlink_type() {
    if (varlink_type.tp_name != nullptr)
        return true;
    init_static_type_header(varlink_type);
    varlink_type.tp_name = "varlink";
    varlink_type.tp_basicsize = sizeof(varlink_object);
#if KRO_PYTHON3
    varlink_type.tp_str = varlink_str;
#else
    varlink_type.tp_print = varlink_print;
#endif
    varlink_type.tp_getattr = varlink_getattr;
    varlink_type.tp_setattr = varlink_setattr;
    varlink_type.tp_repr = varlink_repr;
    varlink_type.tp_flags = Py_TPFLAGS_DEFAULT;
    if (PyType_Ready(&varlink_type) != 0) {
        varlink_type.tp_name = nullptr;
        return false;
    }
    return true;
}

[[noreturn]] void fatal_out_of_memory() {
    std::fputs("Fatal error: out of memory while initialising a Python module\n", stderr);
    std::exit(1);
}

varlink_object *varlink_new() {
    if (!ready_varlink_type())
        return nullptr;
    // PyObject_NEW only allocates the object and sets its header; the three fields below are
    // filled in before the object is returned.
    varlink_object *link = PyObject_NEW(varlink_object, &varlink_type);
    if (link == nullptr)
        return nullptr;
    // calloc zeroes the array, so vars[0] is already the null terminator of an empty link.
    link->vars = static_cast<varlink_entry **>(std::calloc(kInitialVars, sizeof(varlink_entry *)));
    if (link->vars == nullptr)
        fatal_out_of_memory();
    link->nvars = 0;
    link->maxvars = kInitialVars;
    return link;
}

} // namespace

void varlink_add(varlink_object *link, const char *name, PyObject *(*get_attr)(),
                 int (*set_attr)(PyObject *)) {
    // Grows while one slot is still left for the terminator: with maxvars 64, adding at nvars 63
    // first doubles to 128, so vars[nvars + 1] below always lies inside the array.
    if (link->nvars >= link->maxvars - 1) {
        // Stops doubling before the int32 capacity could overflow.
        if (link->maxvars > INT32_MAX / 2)
            fatal_out_of_memory();
        const std::int32_t grown = link->maxvars * 2;
        auto *vars = static_cast<varlink_entry **>(
            std::realloc(link->vars, grown * sizeof(varlink_entry *)));
        if (vars == nullptr)
            fatal_out_of_memory();
        link->vars = vars;
        link->maxvars = grown;
    }
    auto *entry = static_cast<varlink_entry *>(std::malloc(sizeof(varlink_entry)));
    // The entry keeps its own copy of the name, so the caller's string need not outlive the call.
    char *copy = strdup(name);
    if (entry == nullptr || copy == nullptr)
        fatal_out_of_memory();
    entry->name = copy;
    entry->get_attr = get_attr;
    entry->set_attr = set_attr;
    link->vars[link->nvars] = entry;
    link->vars[link->nvars + 1] = nullptr;
    ++link->nvars;
}

PyObject *init_module_frame(ModuleDefinition &definition, const char *name, PyMethodDef *methods,
                            ModuleFrame &frame) {
    // Both pointers are cleared first, so a failing call leaves no stale values in the frame.
    frame.module = nullptr;
    frame.dict = nullptr;
    frame.link = varlink_new();
    if (frame.link == nullptr)
        return nullptr;
    frame.module = create_module(definition, name, methods, nullptr);
    if (frame.module == nullptr)
        return nullptr;
    frame.dict = PyModule_GetDict(frame.module);
    // A missing dictionary fails the import; discard_module releases the module under Python 3 and
    // returns null.
    if (frame.dict == nullptr)
        return discard_module(frame.module);
    return frame.module;
}

} // namespace kro::py
