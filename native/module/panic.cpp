#include "module/panic.hpp"

namespace tarnwhistle::native::py {

PyObject* raise_panic(const char* message) {
    // Created once per process, on the first fault.
    // Guarded by the interpreter lock rather than a C++ static guard (see array.cpp).
    static PyObject* panic_type = nullptr;
    if (panic_type == nullptr)
        panic_type = PyErr_NewException("tarnwhistle._native.PanicException", PyExc_BaseException,
                                         nullptr);
    if (panic_type == nullptr) {
        PyErr_SetString(PyExc_SystemError, message);
        return nullptr;
    }
    PyErr_SetString(panic_type, message != nullptr ? message : "internal fault");
    return nullptr;
}

} // namespace tarnwhistle::native::py
