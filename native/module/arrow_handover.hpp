#pragma once
// Hands record batches to pyarrow through the Arrow C stream and schema interfaces: the column
// buffers are shared, not copied, and pyarrow releases them when it drops the arrays.

#include <vector>

#include "arrow/columnar.hpp"
#include "module/python.hpp"

namespace tarnwhistle::native::py {

// A pyarrow.Table of the batches under the schema; nullptr with the Python exception set.
PyObject* to_pyarrow_table(const arrow::col::SchemaPtr& schema,
                           std::vector<arrow::col::RecordBatch> batches);

} // namespace tarnwhistle::native::py
