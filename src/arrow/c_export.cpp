#include "arrow/c_export.hpp"

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwhistle::arrow::c_export {

namespace {

using col::TypeId;

// A stand-in for buffers of no bytes: consumers may expect a non-null, aligned address.
alignas(64) const std::uint8_t kEmpty[64] = {};

const char* format_of(TypeId type) {
    switch (type) {
    case TypeId::Boolean:
        return "b";
    case TypeId::Int8:
        return "c";
    case TypeId::Int16:
        return "s";
    case TypeId::Int32:
    case TypeId::Dictionary: // the keys' type; the values are the dictionary's own schema
        return "i";
    case TypeId::Int64:
        return "l";
    case TypeId::UInt8:
        return "C";
    case TypeId::UInt16:
        return "S";
    case TypeId::UInt32:
        return "I";
    case TypeId::UInt64:
        return "L";
    case TypeId::Float32:
        return "f";
    case TypeId::Float64:
        return "g";
    case TypeId::Utf8:
        return "u";
    }
    return "n";
}

void append_i32(std::string& out, std::int32_t v) {
    char bytes[4];
    std::memcpy(bytes, &v, 4);
    out.append(bytes, 4);
}

// What an exported schema owns: its texts and its children.
struct SchemaHolder {
    std::string format;
    std::string name;
    std::string metadata;
    std::vector<ArrowSchema*> children;
    ArrowSchema* dictionary = nullptr;
};

// Releases what the structure holds, children and dictionary first, and marks it released. A
// child the consumer moved out has been marked released in place and is only freed here.
template <class Struct, class Holder> void release_tree(Struct* s) {
    if (s == nullptr || s->release == nullptr) return;
    auto* holder = static_cast<Holder*>(s->private_data);
    for (Struct* child : holder->children) {
        if (child->release != nullptr) child->release(child);
        delete child;
    }
    if (holder->dictionary != nullptr) {
        if (holder->dictionary->release != nullptr) holder->dictionary->release(holder->dictionary);
        delete holder->dictionary;
    }
    delete holder;
    s->release = nullptr;
}

void release_schema(ArrowSchema* schema) {
    release_tree<ArrowSchema, SchemaHolder>(schema);
}

void fill_schema(ArrowSchema* out, std::string format, std::string name,
                 const col::Metadata* metadata, std::int64_t flags) {
    auto* holder = new SchemaHolder();
    holder->format = std::move(format);
    holder->name = std::move(name);
    if (metadata != nullptr && !metadata->empty()) holder->metadata = encode_metadata(*metadata);
    out->format = holder->format.c_str();
    out->name = holder->name.c_str();
    out->metadata = holder->metadata.empty() ? nullptr : holder->metadata.data();
    out->flags = flags;
    out->n_children = 0;
    out->children = nullptr;
    out->dictionary = nullptr;
    out->release = &release_schema;
    out->private_data = holder;
}

void export_field(const col::Field& field, ArrowSchema* out) {
    fill_schema(out, format_of(field.type), field.name, &field.metadata,
                field.nullable ? ARROW_FLAG_NULLABLE : 0);
    if (field.type == TypeId::Dictionary) {
        auto* holder = static_cast<SchemaHolder*>(out->private_data);
        holder->dictionary = new ArrowSchema();
        fill_schema(holder->dictionary, "u", "", nullptr, ARROW_FLAG_NULLABLE);
        out->dictionary = holder->dictionary;
    }
}

// What an exported array owns: the pointers it hands out and references to the buffers behind
// them, which keep those buffers alive until the consumer releases the array.
struct ArrayHolder {
    std::vector<const void*> buffers;
    std::vector<col::BufferPtr> keep;
    std::vector<ArrowArray*> children;
    ArrowArray* dictionary = nullptr;
};

void release_array(ArrowArray* array) {
    release_tree<ArrowArray, ArrayHolder>(array);
}

const void* address(ArrayHolder& holder, const col::BufferPtr& buffer) {
    if (!buffer || buffer->size() == 0 || buffer->data() == nullptr) return kEmpty;
    holder.keep.push_back(buffer);
    return buffer->data();
}

void fill_array(ArrowArray* out, ArrayHolder* holder, std::int64_t length,
                std::int64_t null_count) {
    out->length = length;
    out->null_count = null_count;
    out->offset = 0;
    out->n_buffers = static_cast<std::int64_t>(holder->buffers.size());
    out->buffers = holder->buffers.data();
    out->n_children = static_cast<std::int64_t>(holder->children.size());
    out->children = holder->children.empty() ? nullptr : holder->children.data();
    out->dictionary = holder->dictionary;
    out->release = &release_array;
    out->private_data = holder;
}

void export_array(const col::Array& array, ArrowArray* out) {
    auto* holder = new ArrayHolder();
    // The validity bitmap may be absent only when nothing is null.
    holder->buffers.push_back(array.null_count > 0 ? address(*holder, array.validity) : nullptr);
    holder->buffers.push_back(address(*holder, array.values));
    if (array.type == TypeId::Utf8) holder->buffers.push_back(address(*holder, array.data));
    if (array.type == TypeId::Dictionary && array.dictionary) {
        holder->dictionary = new ArrowArray();
        export_array(*array.dictionary, holder->dictionary);
    }
    fill_array(out, holder, array.length, array.null_count);
}

struct StreamState {
    std::optional<col::RecordBatch> batch;
    col::SchemaPtr schema;
    std::string error;
};

int stream_get_schema(ArrowArrayStream* stream, ArrowSchema* out) {
    auto* state = static_cast<StreamState*>(stream->private_data);
    export_schema(*state->schema, out);
    return 0;
}

int stream_get_next(ArrowArrayStream* stream, ArrowArray* out) {
    auto* state = static_cast<StreamState*>(stream->private_data);
    if (state->batch) {
        export_batch(*state->batch, out);
        state->batch.reset();
    } else {
        std::memset(out, 0, sizeof(*out)); // the end of the stream: a released array
    }
    return 0;
}

const char* stream_last_error(ArrowArrayStream* stream) {
    auto* state = static_cast<StreamState*>(stream->private_data);
    return state->error.empty() ? nullptr : state->error.c_str();
}

void stream_release(ArrowArrayStream* stream) {
    if (stream == nullptr || stream->release == nullptr) return;
    delete static_cast<StreamState*>(stream->private_data);
    stream->release = nullptr;
}

} // namespace

std::string encode_metadata(const col::Metadata& metadata) {
    std::string out;
    if (metadata.empty()) return out;
    append_i32(out, static_cast<std::int32_t>(metadata.size()));
    for (const auto& [key, value] : metadata) {
        append_i32(out, static_cast<std::int32_t>(key.size()));
        out += key;
        append_i32(out, static_cast<std::int32_t>(value.size()));
        out += value;
    }
    return out;
}

void export_schema(const col::Schema& schema, ArrowSchema* out) {
    fill_schema(out, "+s", "", &schema.metadata, 0);
    auto* holder = static_cast<SchemaHolder*>(out->private_data);
    holder->children.reserve(schema.fields.size());
    for (const col::Field& field : schema.fields) {
        auto* child = new ArrowSchema();
        export_field(field, child);
        holder->children.push_back(child);
    }
    out->n_children = static_cast<std::int64_t>(holder->children.size());
    out->children = holder->children.empty() ? nullptr : holder->children.data();
}

void export_batch(const col::RecordBatch& batch, ArrowArray* out) {
    auto* holder = new ArrayHolder();
    holder->buffers.push_back(nullptr); // a struct's validity: no row is null
    holder->children.reserve(batch.columns.size());
    for (const col::ArrayPtr& column : batch.columns) {
        auto* child = new ArrowArray();
        export_array(*column, child);
        holder->children.push_back(child);
    }
    fill_array(out, holder, batch.rows, 0);
}

void export_stream(col::RecordBatch batch, ArrowArrayStream* out) {
    auto* state = new StreamState();
    state->schema = batch.schema;
    state->batch = std::move(batch);
    out->get_schema = &stream_get_schema;
    out->get_next = &stream_get_next;
    out->get_last_error = &stream_last_error;
    out->release = &stream_release;
    out->private_data = state;
}

} // namespace tarnwhistle::arrow::c_export
