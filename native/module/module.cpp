// The extension module tarnwhistle._native: multi-phase initialisation. The exec step adds the
// module's attributes in their fixed order, each also listed in __all__; nothing else runs at
// import (no thread, no environment read, no registry).

#include <string_view>

#include "lib/version.hpp"
#include "module/analyze.hpp"
#include "module/native_file.hpp"
#include "module/open.hpp"
#include "module/python.hpp"
#include "module/rdml_export.hpp"

namespace tarnwhistle::native {

namespace {

#define TW_DOC(sig, text) sig "\n--\n\n" text

PyCFunction fast(PyObject* (*f)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*)) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

PyMethodDef open_def = {"open", fast(open::open), METH_FASTCALL | METH_KEYWORDS,
                        TW_DOC("open(path)", "Open a file (format detected from its signature).")};
PyMethodDef open_bytes_def = {
    "open_bytes", fast(open::open_bytes), METH_FASTCALL | METH_KEYWORDS,
    TW_DOC("open_bytes(data, name)",
           "Open a file held in memory (`bytes` or `bytearray`); `name` stands in for the path "
           "(its\nextension helps detection).")};
PyMethodDef open_fileobj_def = {
    "open_fileobj", fast(open::open_fileobj), METH_FASTCALL | METH_KEYWORDS,
    TW_DOC("open_fileobj(fileobj, name, size=None)",
           "Open a binary file-like object (`seek` and `read`), read on demand through a block "
           "cache.")};
PyMethodDef detect_bytes_def = {
    "detect_bytes_json", fast(open::detect_bytes_json), METH_FASTCALL | METH_KEYWORDS,
    TW_DOC("detect_bytes_json(data, name)", "[`detect_json`] for bytes held in memory.")};
PyMethodDef detect_fileobj_def = {"detect_fileobj_json", fast(open::detect_fileobj_json),
                                  METH_FASTCALL | METH_KEYWORDS,
                                  TW_DOC("detect_fileobj_json(fileobj, name, size=None)",
                                         "[`detect_json`] for a binary file-like object.")};
PyMethodDef detect_def = {
    "detect_json", fast(open::detect_json), METH_FASTCALL | METH_KEYWORDS,
    TW_DOC("detect_json(path)",
           "Detect the format from the file's signature without opening it; `DetectOutput` as "
           "JSON.")};
PyMethodDef formats_def = {"formats_json", open::formats_json, METH_NOARGS,
                           TW_DOC("formats_json()", "Format identifiers this build supports.")};
PyMethodDef analyze_def = {
    "analyze_json", fast(analyze::analyze_json), METH_FASTCALL | METH_KEYWORDS,
    TW_DOC("analyze_json(path, kind, options)",
           "`analyze KIND FILE` (`options`: the JSON object of the arguments of that\nkind's MCP "
           "tool) → the analysis output as JSON and, for an assay with `\"plot\": true`, the "
           "curve as\nPNG bytes (`None` when nothing was fitted).")};
PyMethodDef export_rdml_def = {
    "export_rdml_json", fast(rdml_export::export_rdml_json), METH_FASTCALL | METH_KEYWORDS,
    TW_DOC("export_rdml_json(path, output=None, overwrite=False)",
           "Export a qPCR file (RDML, `.eds`, `.rex`) as RDML 1.3; the `RdmlExportReport` as "
           "JSON.")};

// Appends the name to __all__ (created when missing) and sets the attribute; steals `value`.
int add_attribute(PyObject* module, const char* name, PyObject* value) {
    if (value == nullptr) return -1;
    PyObject* all = PyObject_GetAttrString(module, "__all__");
    if (all == nullptr) {
        PyErr_Clear();
        all = PyList_New(0);
        if (all == nullptr || PyObject_SetAttrString(module, "__all__", all) < 0) {
            Py_XDECREF(all);
            Py_DECREF(value);
            return -1;
        }
    }
    py::Ref name_text(PyUnicode_FromString(name));
    const bool listed = name_text && PyList_Append(all, name_text.get()) == 0;
    Py_DECREF(all);
    if (!listed) {
        Py_DECREF(value);
        return -1;
    }
    const int rc = PyObject_SetAttrString(module, name, value);
    Py_DECREF(value);
    return rc;
}

int add_function(PyObject* module, PyMethodDef* def) {
    py::Ref module_name(PyModule_GetNameObject(module));
    if (!module_name) return -1;
    return add_attribute(module, def->ml_name, PyCFunction_NewEx(def, module, module_name.get()));
}

int module_exec(PyObject* module) {
    if (!PyModule_Check(module)) {
        PyErr_SetString(PyExc_TypeError, "expected a module");
        return -1;
    }
    PyObject* file_type = nativefile::type_object();
    Py_XINCREF(file_type);
    if (add_attribute(module, "NativeFile", file_type) < 0) return -1;
    for (PyMethodDef* def :
         {&open_def, &open_bytes_def, &open_fileobj_def, &detect_bytes_def, &detect_fileobj_def,
          &detect_def, &formats_def, &analyze_def, &export_rdml_def}) {
        if (add_function(module, def) < 0) return -1;
    }
    return add_attribute(module, "__version__", PyUnicode_FromString(kVersion));
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "_native", "", 0, nullptr, module_slots, nullptr, nullptr, nullptr,
};

} // namespace
} // namespace tarnwhistle::native

PyMODINIT_FUNC PyInit__native() {
    return PyModuleDef_Init(&tarnwhistle::native::module_def);
}
