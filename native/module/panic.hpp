#pragma once
// The exception of a fatal internal fault. It derives from BaseException so that handlers of
// Exception do not swallow it.

#include "module/python.hpp"

namespace tarnwhistle::native::py {

// Sets the panic exception with the message and returns nullptr.
PyObject* raise_panic(const char* message);

} // namespace tarnwhistle::native::py
