// The extension module tarnwhistle._native: multi-phase initialisation; the exec step adds the
// module's functions and nothing else runs at import.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

#include "lib/registry.hpp"
#include "lib/version.hpp"

namespace {

PyObject* formats_json(PyObject*, PyObject*) {
    std::string text;
    Py_BEGIN_ALLOW_THREADS;
    text = tarnwhistle::native::formats_json();
    Py_END_ALLOW_THREADS;
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyMethodDef formats_json_def = {"formats_json", formats_json, METH_NOARGS,
                                "formats_json() -> JSON list of the formats this module reads"};

int exec_module(PyObject* module) {
    if (PyModule_AddStringConstant(module, "__version__", tarnwhistle::native::kVersion) < 0)
        return -1;
    PyObject* name = PyModule_GetNameObject(module);
    if (name == nullptr) return -1;
    PyObject* fn = PyCFunction_NewEx(&formats_json_def, nullptr, name);
    Py_DECREF(name);
    if (fn == nullptr) return -1;
    if (PyModule_AddObject(module, "formats_json", fn) < 0) {
        Py_DECREF(fn);
        return -1;
    }
    return 0;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_native",
    "The native core of tarnwhistle: opens scientific-instrument data files.",
    0,
    nullptr,
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

} // namespace

PyMODINIT_FUNC PyInit__native() { return PyModuleDef_Init(&module_def); }
