#include "arrow/columnar.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace tarnwhistle::arrow::col {

namespace {

constexpr std::size_t kAlignment = 64;

constexpr std::array<std::string_view, 13> kTypeNames = {"bool",
                                                         "int8",
                                                         "int16",
                                                         "int32",
                                                         "int64",
                                                         "uint8",
                                                         "uint16",
                                                         "uint32",
                                                         "uint64",
                                                         "float32",
                                                         "float64",
                                                         "utf8",
                                                         "dictionary<int32, utf8>"};

} // namespace

std::string_view type_name(TypeId type) {
    return kTypeNames[static_cast<std::size_t>(type)];
}

void set_metadata(Metadata& metadata, std::string key, std::string value) {
    for (auto& [k, v] : metadata) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    metadata.emplace_back(std::move(key), std::move(value));
}

const std::string* find_metadata(const Metadata& metadata, std::string_view key) {
    for (const auto& [k, v] : metadata) {
        if (k == key) return &v;
    }
    return nullptr;
}

std::shared_ptr<Buffer> Buffer::allocate(std::size_t size) {
    // Rounded up to whole cache lines so vectorised consumers may read a line past the end.
    const std::size_t rounded = (size + kAlignment - 1) / kAlignment * kAlignment;
    void* memory = std::aligned_alloc(kAlignment, rounded == 0 ? kAlignment : rounded);
    if (memory == nullptr) throw std::bad_alloc();
    std::memset(memory, 0, rounded == 0 ? kAlignment : rounded);
    auto b = std::shared_ptr<Buffer>(new Buffer());
    b->data_ = static_cast<std::uint8_t*>(memory);
    b->size_ = size;
    b->owner_ = std::shared_ptr<void>(memory, [](void* p) { std::free(p); });
    return b;
}

bool is_valid(const Array& array, std::int64_t row) {
    if (!array.validity) return true;
    const auto i = static_cast<std::size_t>(row);
    return (array.validity->data()[i / 8] >> (i % 8) & 1) != 0;
}

tl::expected<RecordBatch, std::string> make_record_batch(SchemaPtr schema,
                                                         std::vector<ArrayPtr> columns) {
    if (columns.size() != schema->fields.size())
        return tl::unexpected(fmt::format("the schema has {} fields but {} arrays were given",
                                          schema->fields.size(), columns.size()));
    std::int64_t rows = columns.empty() ? 0 : columns.front()->length;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Field& f = schema->fields[i];
        const Array& a = *columns[i];
        if (a.type != f.type)
            return tl::unexpected(
                fmt::format("column {} ({}): array of type {} for a field of type {}", i, f.name,
                            type_name(a.type), type_name(f.type)));
        if (a.length != rows)
            return tl::unexpected(fmt::format("column {} ({}) has {} rows where column 0 has {}", i,
                                              f.name, a.length, rows));
        if (!f.nullable && a.null_count > 0)
            return tl::unexpected(fmt::format("column {} ({}) is not nullable but holds {} nulls",
                                              i, f.name, a.null_count));
    }
    return RecordBatch{std::move(schema), std::move(columns), rows};
}

ArrayPtr boolean_array(const std::vector<bool>& values) {
    auto a = std::make_shared<Array>();
    a->type = TypeId::Boolean;
    a->length = static_cast<std::int64_t>(values.size());
    a->values = Buffer::allocate((values.size() + 7) / 8);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i]) a->values->data()[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
    }
    return a;
}

tl::expected<ArrayPtr, std::string>
utf8_array(const std::vector<std::optional<std::string>>& values) {
    std::size_t total = 0;
    for (const auto& v : values) {
        if (v) total += v->size();
    }
    if (total > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return tl::unexpected(fmt::format(
            "the texts of one column hold {} bytes, more than 32-bit offsets address", total));
    auto a = std::make_shared<Array>();
    a->type = TypeId::Utf8;
    a->length = static_cast<std::int64_t>(values.size());
    a->values = Buffer::allocate((values.size() + 1) * sizeof(std::int32_t));
    a->data = Buffer::allocate(total);
    auto* offsets = a->values->as<std::int32_t>();
    std::size_t at = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        offsets[i] = static_cast<std::int32_t>(at);
        if (values[i]) {
            if (!values[i]->empty())
                std::memcpy(a->data->data() + at, values[i]->data(), values[i]->size());
            at += values[i]->size();
        } else {
            if (!a->validity) {
                a->validity = Buffer::allocate((values.size() + 7) / 8);
                std::memset(a->validity->data(), 0xFF, a->validity->size());
            }
            a->validity->data()[i / 8] &= static_cast<std::uint8_t>(~(1u << (i % 8)));
            ++a->null_count;
        }
    }
    offsets[values.size()] = static_cast<std::int32_t>(at);
    return ArrayPtr(std::move(a));
}

ArrayPtr dictionary_array(ArrayPtr keys, ArrayPtr dictionary) {
    auto a = std::make_shared<Array>(*keys);
    a->type = TypeId::Dictionary;
    a->dictionary = std::move(dictionary);
    return a;
}

} // namespace tarnwhistle::arrow::col
