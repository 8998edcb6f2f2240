#pragma once
// The Python class NativeFile: an opened input and its pool of data-set handles.

#include <memory>

#include "lib/handle_pool.hpp"
#include "module/py_source.hpp"
#include "module/python.hpp"

namespace tarnwhistle::native::nativefile {

// The type object, created once per process; nullptr with an error set when it cannot be.
PyObject* type_object();

// A new NativeFile around the pool. `fileobj` is the Python file object the input is read from,
// when there is one (the garbage collector must see it).
PyObject* create(std::unique_ptr<pool::HandlePool> pool,
                 std::shared_ptr<source::FileObject> fileobj = nullptr);

} // namespace tarnwhistle::native::nativefile
