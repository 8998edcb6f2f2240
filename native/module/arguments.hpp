#pragma once
// Binding of fast-call arguments to a function's parameters, and conversion of each argument,
// with the interpreter's usual TypeError texts. A conversion failure carries the note
// "while processing '{parameter}'".

#include <vector>

#include "core/plane.hpp"
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "module/python.hpp"

namespace tarnwhistle::native::py {

struct Signature {
    const char* function;                    // the name used in messages
    std::span<const char* const> parameters; // in order
    std::size_t required;                    // the first `required` parameters must be given
};

// Fills `out` (one slot per parameter; nullptr where omitted or passed None) from a fast call.
// On failure a TypeError is set and false returned.
bool bind_arguments(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, std::span<PyObject*> out);

// Conversions; each sets the exception (with its note) and answers nothing on failure.
std::optional<std::string> to_text(PyObject* value, const char* parameter);
// A path of the local file system: a str without NUL characters (the operating system would end
// the path at the first one and open another file), refused with ValueError as Python's own
// open() refuses it.
std::optional<std::string> to_path(PyObject* value, const char* parameter);
std::optional<std::uint64_t> to_u64(PyObject* value, const char* parameter);
std::optional<std::uint32_t> to_u32(PyObject* value, const char* parameter);
std::optional<bool> to_bool(PyObject* value, const char* parameter);
// A sequence whose items are all str; a str itself and None are refused.
std::optional<std::vector<std::string>> to_text_list(PyObject* value, const char* parameter);
// None (absent) or a tuple of exactly four unsigned 32-bit ints (x, y, width, height).
bool to_region(PyObject* value, const char* parameter, std::optional<core::Region>& out);

// Sets TypeError "'{type}' object is not an instance of '{expected}'" with the parameter note.
void set_type_error(PyObject* value, const char* expected, const char* parameter);

// Adds "while processing '{parameter}'" to the exception currently set.
void add_parameter_note(const char* parameter);

// True for None.
inline bool is_none(PyObject* value) {
    return value == Py_None;
}

} // namespace tarnwhistle::native::py
