#pragma once
// A small columnar model in the Arrow layout: typed arrays over shared buffers, fields and schemas
// with text metadata, and record batches that check their arrays against their schema. The
// buffers are laid out exactly as the Arrow C data interface hands them over (validity bitmaps,
// 32-bit text offsets, Int32 dictionary keys), so export shares them instead of copying.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace tarnwhistle::arrow::col {

// Dictionary arrays have Int32 keys over Utf8 values and are unordered.
enum class TypeId : std::uint8_t {
    Boolean,
    Int8,
    Int16,
    Int32,
    Int64,
    UInt8,
    UInt16,
    UInt32,
    UInt64,
    Float32,
    Float64,
    Utf8,
    Dictionary,
};

// "bool", "int8" … "float64", "utf8", "dictionary<int32, utf8>".
std::string_view type_name(TypeId type);

// Text key → text value; a key occurs once. The order of entries carries no meaning.
using Metadata = std::vector<std::pair<std::string, std::string>>;
void set_metadata(Metadata& metadata, std::string key, std::string value);
const std::string* find_metadata(const Metadata& metadata, std::string_view key);

struct Field {
    std::string name{};
    TypeId type = TypeId::Float64;
    bool nullable = true;
    Metadata metadata{};
};

struct Schema {
    std::vector<Field> fields{};
    Metadata metadata{};
};
using SchemaPtr = std::shared_ptr<const Schema>;

// Bytes that stay valid while any holder keeps the buffer: memory of our own (64-byte aligned) or
// a vector adopted without a copy.
class Buffer {
public:
    // size zeroed bytes.
    static std::shared_ptr<Buffer> allocate(std::size_t size);
    // Takes the vector's storage over.
    template <class T> static std::shared_ptr<Buffer> adopt(std::vector<T> values) {
        auto owner = std::make_shared<std::vector<T>>(std::move(values));
        auto b = std::shared_ptr<Buffer>(new Buffer());
        b->data_ = reinterpret_cast<std::uint8_t*>(owner->data());
        b->size_ = owner->size() * sizeof(T);
        b->owner_ = std::move(owner);
        return b;
    }
    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    template <class T> T* as() const { return reinterpret_cast<T*>(data_); }

private:
    Buffer() = default;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::shared_ptr<void> owner_;
};
using BufferPtr = std::shared_ptr<Buffer>;

struct Array;
using ArrayPtr = std::shared_ptr<const Array>;

struct Array {
    TypeId type = TypeId::Float64;
    std::int64_t length = 0;
    std::int64_t null_count = 0;
    BufferPtr validity{}; // one bit per row, set when valid; none when null_count is 0
    BufferPtr values{};   // fixed-width values, Boolean bits, Utf8 offsets, dictionary keys
    BufferPtr data{};     // the bytes of Utf8 texts
    ArrayPtr dictionary{};
};

struct RecordBatch {
    SchemaPtr schema{};
    std::vector<ArrayPtr> columns{};
    std::int64_t rows = 0;
};

// A batch of the arrays under the schema, refused when the array count, a type or a length
// disagrees with the schema or a field that is not nullable holds a null; the text says which.
[[nodiscard]] tl::expected<RecordBatch, std::string>
make_record_batch(SchemaPtr schema, std::vector<ArrayPtr> columns);

// Fixed-width columns filled by row, with nulls where asked.
template <class T> class PrimitiveBuilder {
public:
    PrimitiveBuilder(TypeId type, std::size_t length)
        : type_(type), length_(length), values_(Buffer::allocate(length * sizeof(T))) {}
    void set(std::size_t row, T value) { values_->as<T>()[row] = value; }
    void set_null(std::size_t row) {
        if (!validity_) {
            validity_ = Buffer::allocate((length_ + 7) / 8);
            for (std::size_t i = 0; i < validity_->size(); ++i)
                validity_->data()[i] = 0xFF;
        }
        validity_->data()[row / 8] &= static_cast<std::uint8_t>(~(1u << (row % 8)));
        ++nulls_;
    }
    void set_optional(std::size_t row, const std::optional<T>& value) {
        if (value)
            set(row, *value);
        else
            set_null(row);
    }
    ArrayPtr finish() {
        auto a = std::make_shared<Array>();
        a->type = type_;
        a->length = static_cast<std::int64_t>(length_);
        a->null_count = static_cast<std::int64_t>(nulls_);
        a->values = std::move(values_);
        a->validity = std::move(validity_);
        return a;
    }

private:
    TypeId type_;
    std::size_t length_;
    BufferPtr values_;
    BufferPtr validity_{};
    std::size_t nulls_ = 0;
};

// A fixed-width array over the vector's own storage.
template <class T> ArrayPtr adopted_array(TypeId type, std::vector<T> values) {
    auto a = std::make_shared<Array>();
    a->type = type;
    a->length = static_cast<std::int64_t>(values.size());
    a->values = Buffer::adopt(std::move(values));
    return a;
}

// n copies of one value.
template <class T> ArrayPtr repeated_array(TypeId type, T value, std::size_t n) {
    PrimitiveBuilder<T> b(type, n);
    for (std::size_t i = 0; i < n; ++i)
        b.set(i, value);
    return b.finish();
}

ArrayPtr boolean_array(const std::vector<bool>& values);
// Texts with nulls; refused when the texts together exceed what 32-bit offsets can address.
[[nodiscard]] tl::expected<ArrayPtr, std::string>
utf8_array(const std::vector<std::optional<std::string>>& values);
// Int32 keys (with their nulls) over a shared Utf8 dictionary.
ArrayPtr dictionary_array(ArrayPtr keys, ArrayPtr dictionary);

// Whether row i of an array is valid (not null).
bool is_valid(const Array& array, std::int64_t row);

} // namespace tarnwhistle::arrow::col
