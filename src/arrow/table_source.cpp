#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "arrow/source.hpp"
#include "core/number_text.hpp"

namespace tarnwhistle::arrow::source {

namespace cj = core::json;
using col::TypeId;

namespace {

constexpr std::uint64_t kBatchRows = 65'536;
// Wide tables get fewer rows per batch, so one batch's values stay near this many bytes.
constexpr std::uint64_t kBatchBytes = 64u << 20;
constexpr std::size_t kMaxCategories = std::size_t{1} << 31;

struct IntegerKind {
    std::string_view name;
    TypeId type;
    double lowest;
    double highest;
};

// The highest bounds are the largest doubles below 2^63 and 2^64, so the comparison on the
// double itself is exact.
constexpr IntegerKind kIntegerKinds[] = {
    {"int8", TypeId::Int8, -128.0, 127.0},
    {"int16", TypeId::Int16, -32768.0, 32767.0},
    {"int32", TypeId::Int32, -2147483648.0, 2147483647.0},
    {"int64", TypeId::Int64, -9223372036854775808.0, 9223372036854774784.0},
    {"uint8", TypeId::UInt8, 0.0, 255.0},
    {"uint16", TypeId::UInt16, 0.0, 65535.0},
    {"uint32", TypeId::UInt32, 0.0, 4294967295.0},
    {"uint64", TypeId::UInt64, 0.0, 18446744073709549568.0},
};

const IntegerKind* integer_kind(TypeId type) {
    for (const IntegerKind& k : kIntegerKinds) {
        if (k.type == type) return &k;
    }
    return nullptr;
}

std::string value_text(double v) {
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    return core::plain_decimal(v);
}

core::Error not_lossless(std::string_view name, double v, std::string_view kind) {
    return core::error::other_error(
        fmt::format("column {}: value {} is not a {}; the column cannot be written losslessly",
                    name, value_text(v), kind));
}

bool whole(double v) {
    return v - std::trunc(v) == 0.0;
}

template <class T>
core::Result<col::ArrayPtr> integers(const std::vector<double>& values, const IntegerKind& kind,
                                     std::string_view name) {
    col::PrimitiveBuilder<T> b(kind.type, values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double v = values[i];
        if (std::isnan(v)) {
            b.set_null(i);
            continue;
        }
        if (!(v >= kind.lowest && v <= kind.highest) || !whole(v))
            return core::fail(not_lossless(name, v, kind.name));
        b.set(i, static_cast<T>(v));
    }
    return b.finish();
}

TableSource::ColumnKind column_kind(const core::ColumnInfo& column) {
    TableSource::ColumnKind kind;
    if (auto it = column.extra.find("categories"); it != column.extra.end()) {
        if (const cj::Array* list = it->second.as_array(); list && list->size() < kMaxCategories) {
            std::vector<std::optional<std::string>> texts;
            texts.reserve(list->size());
            for (const cj::Value& v : *list)
                texts.emplace_back(v.as_string() ? *v.as_string() : meta::compact(v));
            if (auto dict = col::utf8_array(texts)) {
                kind.type = TypeId::Dictionary;
                kind.dictionary = *dict;
                kind.categories = list->size();
                return kind;
            }
        }
    }
    static constexpr std::pair<std::string_view, TypeId> kDtypes[] = {
        {"int8", TypeId::Int8},     {"int16", TypeId::Int16},   {"int32", TypeId::Int32},
        {"int64", TypeId::Int64},   {"uint8", TypeId::UInt8},   {"uint16", TypeId::UInt16},
        {"uint32", TypeId::UInt32}, {"uint64", TypeId::UInt64}, {"float32", TypeId::Float32},
    };
    for (const auto& [dtype, type] : kDtypes) {
        if (column.dtype == dtype) kind.type = type;
    }
    return kind;
}

std::optional<std::string> column_extra_text(const core::ColumnInfo& column) {
    core::ExtraMap extra = column.extra;
    if (column.range)
        extra["range"] =
            cj::Value(cj::Array{cj::Value(column.range->first), cj::Value(column.range->second)});
    if (extra.empty()) return std::nullopt;
    return meta::compact(cj::Value(meta::extra_object(extra)));
}

} // namespace

core::Result<col::ArrayPtr> convert_table_column(std::vector<double> values,
                                                 const TableSource::ColumnKind& kind,
                                                 std::string_view name) {
    switch (kind.type) {
    case TypeId::Float64:
        return col::adopted_array(TypeId::Float64, std::move(values));
    case TypeId::Float32: {
        col::PrimitiveBuilder<float> b(TypeId::Float32, values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            const double v = values[i];
            const auto f = static_cast<float>(v);
            if (!std::isnan(v) && static_cast<double>(f) != v)
                return core::fail(not_lossless(name, v, "float32"));
            b.set(i, f);
        }
        return b.finish();
    }
    case TypeId::Dictionary: {
        col::PrimitiveBuilder<std::int32_t> keys(TypeId::Int32, values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            const double v = values[i];
            if (std::isnan(v)) {
                keys.set_null(i);
                continue;
            }
            if (!(v >= 0 && v < static_cast<double>(kind.categories)) || !whole(v))
                return core::fail(core::error::other_error(
                    fmt::format("column {}: value {} indexes no entry of extra.categories", name,
                                value_text(v))));
            keys.set(i, static_cast<std::int32_t>(v));
        }
        return col::dictionary_array(keys.finish(), kind.dictionary);
    }
    case TypeId::Int8:
        return integers<std::int8_t>(values, *integer_kind(kind.type), name);
    case TypeId::Int16:
        return integers<std::int16_t>(values, *integer_kind(kind.type), name);
    case TypeId::Int32:
        return integers<std::int32_t>(values, *integer_kind(kind.type), name);
    case TypeId::Int64:
        return integers<std::int64_t>(values, *integer_kind(kind.type), name);
    case TypeId::UInt8:
        return integers<std::uint8_t>(values, *integer_kind(kind.type), name);
    case TypeId::UInt16:
        return integers<std::uint16_t>(values, *integer_kind(kind.type), name);
    case TypeId::UInt32:
        return integers<std::uint32_t>(values, *integer_kind(kind.type), name);
    case TypeId::UInt64:
        return integers<std::uint64_t>(values, *integer_kind(kind.type), name);
    case TypeId::Boolean:
    case TypeId::Utf8:
        break;
    }
    return col::adopted_array(TypeId::Float64, std::move(values));
}

TableSource::TableSource(const ExportFacts& facts, const core::TableInfo& table,
                         std::uint64_t first, std::uint64_t end)
    : first_(first), next_(first), end_(end), table_(table.index) {
    kinds_.reserve(table.columns.size());
    for (const core::ColumnInfo& c : table.columns) {
        kinds_.push_back(column_kind(c));
        names_.push_back(c.name);
    }
    meta::unique_field_names(names_);
    const meta::ProvenanceSelector selector{"tables", std::nullopt, table.index};
    static constexpr std::string_view kSuffixes[] = {".columns"};
    const auto provenance = meta::column_provenance(facts.provenance, selector, kSuffixes);

    auto schema = std::make_shared<col::Schema>();
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        const core::ColumnInfo& c = table.columns[i];
        col::Field f{names_[i], kinds_[i].type, true, {}};
        meta::set_metadata_text(f.metadata, "unit", c.unit);
        meta::set_metadata_text(f.metadata, "label", c.label);
        meta::set_metadata_text(f.metadata, "tarnwhistle.dtype", c.dtype);
        meta::set_metadata_text(f.metadata, "tarnwhistle.extra", column_extra_text(c));
        meta::set_metadata_text(f.metadata, "tarnwhistle.provenance", provenance);
        schema->fields.push_back(std::move(f));
    }
    cj::Object object = meta::table_object(table);
    object.push_back("first_row", cj::Value(first));
    object.push_back("rows_written", cj::Value(end - first));
    schema->metadata = schema_metadata(facts, selector, "table", object);
    schema_ = std::move(schema);
    const std::uint64_t row_bytes = 8 * std::max<std::uint64_t>(1, table.columns.size());
    batch_rows_ = std::clamp<std::uint64_t>(kBatchBytes / row_bytes, 1, kBatchRows);
}

core::Result<std::optional<col::RecordBatch>> TableSource::next_batch(const core::Dataset& d) {
    if (next_ >= end_) return std::optional<col::RecordBatch>();
    const std::uint64_t n = std::min(batch_rows_, end_ - next_);
    TW_TRY(slice, d.read_table(table_, next_, n));
    const std::size_t got = slice.columns.empty() ? 0 : slice.columns.front().size();
    if (slice.columns.size() != kinds_.size() || got != n)
        return core::fail(core::error::other_error(
            fmt::format("reader returned {} rows x {} columns for a request of {} x {}", got,
                        slice.columns.size(), n, kinds_.size())));
    std::vector<col::ArrayPtr> arrays;
    arrays.reserve(kinds_.size());
    for (std::size_t i = 0; i < kinds_.size(); ++i) {
        TW_TRY(array, convert_table_column(std::move(slice.columns[i]), kinds_[i], names_[i]));
        arrays.push_back(std::move(array));
    }
    next_ += n;
    auto batch = col::make_record_batch(schema_, std::move(arrays));
    if (!batch) return core::fail(batch_error(batch.error()));
    return std::optional<col::RecordBatch>(std::move(*batch));
}

} // namespace tarnwhistle::arrow::source
