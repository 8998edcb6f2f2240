#pragma once
// Hand-over of schemas and record batches through the Arrow C data and stream interfaces. The
// exported structures share our buffers: each one's release callback lets go of what it holds,
// once, and the buffers live on for as long as any consumer keeps them.

#include <string>

#include "arrow/c_data.hpp"
#include "arrow/columnar.hpp"

namespace tarnwhistle::arrow::c_export {

// The binary form of a metadata map in the C interface: an int32 count, then each key and value
// as an int32 length and its bytes (native byte order). Empty for an empty map.
std::string encode_metadata(const col::Metadata& metadata);

// The schema as a struct type ("+s") whose children are the fields.
void export_schema(const col::Schema& schema, ArrowSchema* out);
// The batch as a struct array whose children are the columns.
void export_batch(const col::RecordBatch& batch, ArrowArray* out);
// A stream that yields this one batch, then ends.
void export_stream(col::RecordBatch batch, ArrowArrayStream* out);

} // namespace tarnwhistle::arrow::c_export
