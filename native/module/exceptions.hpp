#pragma once
// Raising core errors as the exception classes of tarnwhistle._errors.

#include <string_view>

#include "core/error.hpp"
#include "module/python.hpp"

namespace tarnwhistle::native::errors {

// Sets the Python exception for a core error and returns nullptr, for `return raise_core_error(e);`.
PyObject* raise_core_error(const core::Error& error);

// Sets `filename` on an exception instance; false with the interpreter's error set on failure.
bool set_filename(PyObject* exception, std::string_view filename);

// RuntimeError "JSON serialization failed: {error}".
PyObject* json_error(std::string_view error);

} // namespace tarnwhistle::native::errors
