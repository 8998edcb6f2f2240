#include "module/exceptions.hpp"

#include <string>

#include "lib/error_presentation.hpp"

namespace tarnwhistle::native::errors {

namespace {

PyObject* fallback_type(FallbackKind kind) {
    switch (kind) {
    case FallbackKind::ValueError: return PyExc_ValueError;
    case FallbackKind::OSError: return PyExc_OSError;
    case FallbackKind::RuntimeError: return PyExc_RuntimeError;
    }
    return PyExc_RuntimeError;
}

PyObject* text(std::string_view s) {
    return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
}

bool set_text_attr(PyObject* obj, const char* name, std::string_view value) {
    py::Ref v(text(value));
    return v && PyObject_SetAttrString(obj, name, v.get()) == 0;
}

// Builds the instance of the package's class; nothing (with an error set) when it cannot.
py::Ref package_exception(const ErrorPresentation& p) {
    py::Ref module(PyImport_ImportModule("tarnwhistle._errors"));
    if (!module) return {};
    py::Ref cls(PyObject_GetAttrString(module.get(), p.class_name.c_str()));
    if (!cls) return {};
    py::Ref message(text(p.message));
    if (!message) return {};
    py::Ref instance(PyObject_CallFunctionObjArgs(cls.get(), message.get(), nullptr));
    if (!instance) return {};
    if (!set_text_attr(instance.get(), "code", p.code)) return {};
    py::Ref exit_code(PyLong_FromLong(p.exit_code));
    if (!exit_code || PyObject_SetAttrString(instance.get(), "exit_code", exit_code.get()) != 0)
        return {};
    if (p.hint) {
        if (!set_text_attr(instance.get(), "hint", *p.hint)) return {};
    } else if (PyObject_SetAttrString(instance.get(), "hint", Py_None) != 0) {
        return {};
    }
    if (p.filename && !set_filename(instance.get(), *p.filename)) return {};
    return instance;
}

} // namespace

bool set_filename(PyObject* exception, std::string_view filename) {
    return set_text_attr(exception, "filename", filename);
}

PyObject* raise_core_error(const core::Error& error) {
    const ErrorPresentation p = present_error(error);
    py::Ref instance = package_exception(p);
    if (!instance) {
        PyErr_Clear();
        py::Ref message(text(p.message));
        PyErr_SetObject(fallback_type(p.fallback), message ? message.get() : Py_None);
        return nullptr;
    }
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(instance.get())), instance.get());
    return nullptr;
}

PyObject* json_error(std::string_view error) {
    const std::string message = "JSON serialization failed: " + std::string(error);
    PyErr_SetString(PyExc_RuntimeError, message.c_str());
    return nullptr;
}

} // namespace tarnwhistle::native::errors
