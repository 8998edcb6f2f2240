#pragma once
// Hands decoded buffers to NumPy without a copy: a small container object of ours takes over the
// buffer and exposes it through __array_interface__; numpy.asarray makes a 1-D array whose base
// is the container, so the buffer lives exactly as long as the array. No NumPy headers are used,
// so the module works with NumPy 1.x and 2.x alike.

#include <cstdint>
#include <vector>

#include "core/bytes.hpp"
#include "module/python.hpp"

namespace tarnwhistle::native::py {

// A writeable uint8 array over the bytes. On failure the buffer is freed and a panic is raised.
PyObject* bytes_to_numpy(core::Bytes bytes);
// A writeable float64 array over bytes that hold doubles (size a multiple of 8).
PyObject* f64_bytes_to_numpy(core::Bytes bytes);
// A writeable float64 / float32 array over the vector's own storage.
PyObject* f64_to_numpy(std::vector<double> values);
PyObject* f32_to_numpy(std::vector<float> values);

} // namespace tarnwhistle::native::py
