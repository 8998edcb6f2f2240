#include "module/arguments.hpp"

#include <cstring>
#include <string>
#include <vector>

namespace tarnwhistle::native::py {

namespace {

std::string type_name(PyObject* value) {
    Ref name(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(value)), "__name__"));
    if (!name) {
        PyErr_Clear();
        return "object";
    }
    const char* text = PyUnicode_AsUTF8AndSize(name.get(), nullptr);
    if (text == nullptr) {
        PyErr_Clear();
        return "object";
    }
    return text;
}

} // namespace

void set_type_error(PyObject* value, const char* expected, const char* parameter) {
    if (value == Py_None) {
        PyErr_Format(PyExc_TypeError, "'None' is not an instance of '%s'", expected);
    } else {
        const std::string name = type_name(value);
        PyErr_Format(PyExc_TypeError, "'%s' object is not an instance of '%s'", name.c_str(),
                     expected);
    }
    add_parameter_note(parameter);
}

namespace {

std::string quoted_list(const std::vector<const char*>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
        out += '\'';
        out += names[i];
        out += '\'';
    }
    return out;
}

} // namespace

void add_parameter_note(const char* parameter) {
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (value != nullptr) {
        Ref note(PyUnicode_FromFormat("while processing '%s'", parameter));
        Ref result(note ? PyObject_CallMethod(value, "add_note", "O", note.get()) : nullptr);
        if (!result) PyErr_Clear();
        if (traceback != nullptr) PyException_SetTraceback(value, traceback);
    }
    PyErr_Restore(type, value, traceback);
}

bool bind_arguments(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, std::span<PyObject*> out) {
    const std::size_t count = sig.parameters.size();
    for (auto& slot : out)
        slot = nullptr;
    if (static_cast<std::size_t>(nargs) > count) {
        const auto given = static_cast<long long>(nargs);
        const char* verb = nargs == 1 ? "was" : "were";
        if (sig.required == count) {
            PyErr_Format(PyExc_TypeError, "%s() takes %zu positional argument%s but %lld %s given",
                         sig.function, count, count == 1 ? "" : "s", given, verb);
        } else {
            PyErr_Format(PyExc_TypeError,
                         "%s() takes from %zu to %zu positional arguments but %lld %s given",
                         sig.function, sig.required, count, given, verb);
        }
        return false;
    }
    std::vector<bool> given(count, false);
    for (Py_ssize_t i = 0; i < nargs; ++i) {
        out[static_cast<std::size_t>(i)] = args[i];
        given[static_cast<std::size_t>(i)] = true;
    }
    const Py_ssize_t nkw = kwnames ? PyTuple_Size(kwnames) : 0;
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* key = PyTuple_GetItem(kwnames, k);
        const char* name = key ? PyUnicode_AsUTF8AndSize(key, nullptr) : nullptr;
        if (name == nullptr) return false;
        std::size_t index = count;
        for (std::size_t p = 0; p < count; ++p) {
            if (std::strcmp(sig.parameters[p], name) == 0) {
                index = p;
                break;
            }
        }
        if (index == count) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%s'",
                         sig.function, name);
            return false;
        }
        if (given[index]) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'",
                         sig.function, name);
            return false;
        }
        out[index] = args[nargs + k];
        given[index] = true;
    }
    std::vector<const char*> missing;
    for (std::size_t p = 0; p < sig.required; ++p)
        if (!given[p]) missing.push_back(sig.parameters[p]);
    if (!missing.empty()) {
        const std::string names = quoted_list(missing);
        PyErr_Format(PyExc_TypeError, "%s() missing %zu required positional argument%s: %s",
                     sig.function, missing.size(), missing.size() == 1 ? "" : "s", names.c_str());
        return false;
    }
    return true;
}

std::optional<std::string> to_text(PyObject* value, const char* parameter) {
    if (value == nullptr || !PyUnicode_Check(value)) {
        set_type_error(value == nullptr ? Py_None : value, "str", parameter);
        return std::nullopt;
    }
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(value, &size);
    if (text == nullptr) {
        add_parameter_note(parameter);
        return std::nullopt;
    }
    return std::string(text, static_cast<std::size_t>(size));
}

std::optional<std::string> to_path(PyObject* value, const char* parameter) {
    auto text = to_text(value, parameter);
    if (text && text->find('\0') != std::string::npos) {
        PyErr_Format(PyExc_ValueError, "embedded null byte in %s %R", parameter, value);
        return std::nullopt;
    }
    return text;
}

std::optional<std::uint64_t> to_u64(PyObject* value, const char* parameter) {
    Ref index(PyNumber_Index(value));
    if (!index) {
        add_parameter_note(parameter);
        return std::nullopt;
    }
    const unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        add_parameter_note(parameter);
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(v);
}

std::optional<std::uint32_t> to_u32(PyObject* value, const char* parameter) {
    auto v = to_u64(value, parameter);
    if (!v) return std::nullopt;
    if (*v > UINT32_MAX) {
        PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
        add_parameter_note(parameter);
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*v);
}

std::optional<bool> to_bool(PyObject* value, const char* parameter) {
    if (PyBool_Check(value)) return value == Py_True;
    // NumPy's boolean scalar is accepted as well.
    const std::string name = type_name(value);
    if (name == "bool_" || name == "bool") {
        const int truth = PyObject_IsTrue(value);
        if (truth >= 0) return truth == 1;
        add_parameter_note(parameter);
        return std::nullopt;
    }
    set_type_error(value, "bool", parameter);
    return std::nullopt;
}

std::optional<std::vector<std::string>> to_text_list(PyObject* value, const char* parameter) {
    if (value == Py_None || PyUnicode_Check(value) || !PySequence_Check(value)) {
        set_type_error(value, "Sequence", parameter);
        return std::nullopt;
    }
    const Py_ssize_t n = PySequence_Size(value);
    if (n < 0) {
        add_parameter_note(parameter);
        return std::nullopt;
    }
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        Ref item(PySequence_GetItem(value, i));
        if (!item) {
            add_parameter_note(parameter);
            return std::nullopt;
        }
        auto text = to_text(item.get(), parameter);
        if (!text) return std::nullopt;
        out.push_back(std::move(*text));
    }
    return out;
}

bool to_region(PyObject* value, const char* parameter, std::optional<core::Region>& out) {
    out.reset();
    if (value == nullptr || value == Py_None) return true;
    if (!PyTuple_Check(value)) {
        const char* type = PyList_Check(value) ? "list" : "object";
        PyErr_Format(PyExc_TypeError, "'%s' object is not an instance of 'tuple'", type);
        add_parameter_note(parameter);
        return false;
    }
    const Py_ssize_t len = PyTuple_Size(value);
    if (len != 4) {
        PyErr_Format(PyExc_ValueError, "expected tuple of length 4, but got tuple of length %zd",
                     len);
        add_parameter_note(parameter);
        return false;
    }
    std::uint32_t parts[4];
    for (Py_ssize_t i = 0; i < 4; ++i) {
        auto n = to_u32(PyTuple_GetItem(value, i), parameter);
        if (!n) return false;
        parts[i] = *n;
    }
    out = core::Region{parts[0], parts[1], parts[2], parts[3]};
    return true;
}

} // namespace tarnwhistle::native::py
