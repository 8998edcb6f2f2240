#pragma once
// export_rdml_json(path, output=None, overwrite=False): a qPCR file written as RDML 1.3.

#include "module/python.hpp"

namespace tarnwhistle::native::rdml_export {

PyObject* export_rdml_json(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kw);

} // namespace tarnwhistle::native::rdml_export
