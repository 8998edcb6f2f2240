#pragma once
// What every function and method does on entry and exit: C++ exceptions never cross into the
// interpreter (they become the panic exception), and work runs with the interpreter lock released.

#include <exception>
#include <new>
#include <utility>

#include "module/panic.hpp"
#include "module/python.hpp"

namespace tarnwhistle::native::py {

// Runs a call body; a C++ exception that escapes it becomes the panic exception.
template <class Body>
PyObject* guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        return raise_panic(e.what());
    } catch (...) {
        return raise_panic("internal fault");
    }
}

// Runs f with the interpreter lock released; the lock is taken back even if f throws.
template <class F>
auto without_gil(F&& f) -> decltype(f()) {
    struct Restore {
        PyThreadState* state;
        ~Restore() { PyEval_RestoreThread(state); }
    } restore{PyEval_SaveThread()};
    return f();
}

inline PyObject* new_text(std::string_view s) {
    return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
}

} // namespace tarnwhistle::native::py
