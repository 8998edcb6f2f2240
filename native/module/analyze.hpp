#pragma once
// analyze_json: the module function (a path) and the checks it shares with the NativeFile method.

#include <optional>
#include <string>

#include "core/json/value.hpp"
#include "lib/analyze.hpp"
#include "module/python.hpp"

namespace tarnwhistle::native::analyze {

// analyze_json(path, kind, options) → (JSON text, PNG bytes or None).
PyObject* analyze_json(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kw);

// The kind and the options of a call, checked before any file is touched; nothing with the
// Python exception set (UsageError for an unknown kind, ValueError for options that are not JSON).
struct CheckedCall {
    AnalysisKind kind;
    core::json::Value options;
};
std::optional<CheckedCall> check_call(const std::string& kind, const std::string& options);

} // namespace tarnwhistle::native::analyze
