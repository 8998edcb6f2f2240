#include <algorithm>

#include <fmt/format.h>

#include "core/checked_math.hpp"
#include "core/error.hpp"
#include "fcs/dataset.hpp"

namespace tarnwhistle::fcs::dataset {

using core::error::corrupt_error;
using core::error::unsupported_error;
using file::ByteOrder;
using file::DataMode;
using keywords::DataType;
using keywords::FieldBits;

namespace {

constexpr std::string_view kFormat = "fcs";

bool is_free_format(const file::FcsDataSet& ds) {
    return ds.datatype == DataType::A &&
           std::any_of(ds.parameters.begin(), ds.parameters.end(),
                       [](const auto& p) { return p.bits.kind == FieldBits::Kind::Free; });
}

core::TableSlice window(const layout::Columns& all, std::uint32_t table, std::uint64_t first_row,
                        std::uint64_t n) {
    core::TableSlice slice{table, first_row, {}};
    slice.columns.reserve(all.size());
    for (const auto& column : all) {
        slice.columns.emplace_back(column.begin() + static_cast<std::ptrdiff_t>(first_row),
                                   column.begin() + static_cast<std::ptrdiff_t>(first_row + n));
    }
    return slice;
}

core::Result<core::TableSlice> read_free(const file::FcsFile& file, const file::FcsDataSet& ds,
                                         const core::Source& input, const std::string& name,
                                         std::uint32_t table, std::uint64_t first_row,
                                         std::uint64_t n, FreeFormatCache* cache) {
    if (cache) {
        if (const auto columns = cache->find(table)) return window(*columns, table, first_row, n);
    }
    const auto [first, last] = *ds.data;
    if (last >= file.file_len) {
        return tl::unexpected(
            corrupt_error(kFormat, "DATA extends past the end of the file (truncated)", first));
    }
    TW_TRY(bytes, file::read_range(input, name, first, last - first + 1, file.file_len));
    auto decoded = layout::decode_free_ascii(bytes, *ds.tot, ds.parameters.size());
    if (!decoded) return tl::unexpected(corrupt_error(kFormat, decoded.error(), first));
    auto columns = std::make_shared<const layout::Columns>(std::move(*decoded));
    auto slice = window(*columns, table, first_row, n);
    if (cache) cache->insert(table, std::move(columns));
    return slice;
}

// The number of the first parameter whose width breaks the rule, or 0.
std::uint32_t first_bad_width(const file::FcsDataSet& ds) {
    for (const auto& p : ds.parameters) {
        if (!file::field_width(p, ds.datatype)) return p.index;
    }
    return 0;
}

bool is_unsupported_message(std::string_view message) {
    return message.find("not decoded") != std::string_view::npos ||
           message.find("byte-aligned") != std::string_view::npos ||
           message.find("wider than") != std::string_view::npos;
}

} // namespace

std::shared_ptr<const layout::Columns> FreeFormatCache::find(std::uint32_t table) const {
    const std::lock_guard lock(mutex_);
    const auto it = columns_.find(table);
    return it == columns_.end() ? nullptr : it->second;
}

void FreeFormatCache::insert(std::uint32_t table, std::shared_ptr<const layout::Columns> columns) {
    const std::lock_guard lock(mutex_);
    columns_.emplace(table, std::move(columns));
}

core::Result<core::TableSlice> read_table(const file::FcsFile& file, const core::Source& input,
                                          const std::string& name, std::uint32_t table,
                                          std::uint64_t first_row, std::uint64_t max_rows,
                                          FreeFormatCache* cache) {
    if (table >= file.data_sets.size()) {
        return tl::unexpected(core::error::usage_error(
            fmt::format("table index {} out of range (0..{})", table, file.data_sets.size())));
    }
    const auto& ds = file.data_sets[table];
    if (!ds.mode) {
        return tl::unexpected(
            corrupt_error(kFormat, fmt::format("data set {}: $MODE is missing or invalid", table)));
    }
    if (*ds.mode != DataMode::List) {
        return tl::unexpected(unsupported_error(
            fmt::format("$MODE/{}/ (histogram data)", *ds.mode == DataMode::Correlated ? 'C' : 'U'),
            "Only list-mode ($MODE/L/) DATA is decoded; histogram modes are deprecated in FCS 3.1.",
            kFormat));
    }
    if (!ds.datatype) {
        return tl::unexpected(corrupt_error(
            kFormat, fmt::format("data set {}: $DATATYPE is missing or invalid", table)));
    }
    if (!ds.byte_order) {
        return tl::unexpected(
            corrupt_error(kFormat, fmt::format("data set {}: $BYTEORD is missing", table)));
    }
    if (ds.byte_order->kind == ByteOrder::Kind::Mixed && ds.datatype != DataType::A) {
        return tl::unexpected(unsupported_error(
            fmt::format("$BYTEORD/{}/", ds.byte_order->text),
            "Only little-endian (1,2,3,4) and big-endian (4,3,2,1) byte orders are decoded.",
            kFormat));
    }
    if (!ds.tot) {
        return tl::unexpected(
            corrupt_error(kFormat, fmt::format("data set {}: $TOT is missing", table)));
    }
    const auto tot = *ds.tot;
    if (first_row > tot) {
        return tl::unexpected(core::error::usage_error(
            fmt::format("first row {} is past the last event ({} events)", first_row, tot)));
    }
    const auto n = std::min(max_rows, tot - first_row);
    if (n == 0) {
        return core::TableSlice{table, first_row,
                                std::vector<std::vector<double>>(ds.parameters.size())};
    }
    if (!ds.data) {
        return tl::unexpected(
            corrupt_error(kFormat, fmt::format("data set {}: DATA segment not located", table)));
    }
    if (is_free_format(ds)) return read_free(file, ds, input, name, table, first_row, n, cache);

    const auto event = file::event_size(ds);
    if (!event) {
        return tl::unexpected(unsupported_error(
            fmt::format("$P{}B that is not a whole number of bytes", first_bad_width(ds)),
            "Bit-packed integer fields are not decoded yet.", kFormat));
    }
    const auto skip = core::checked_mul(first_row, *event);
    const auto offset = skip ? core::checked_add(ds.data->first, *skip) : std::nullopt;
    if (!offset) return tl::unexpected(corrupt_error(kFormat, "DATA offset overflow"));
    const auto length = core::checked_mul(n, *event);
    if (!length) return tl::unexpected(corrupt_error(kFormat, "DATA length overflow"));
    const auto end_row = first_row + n;
    const auto need = core::checked_add(*offset, *length);
    if (!need || *need > file.file_len) {
        return tl::unexpected(corrupt_error(
            kFormat,
            fmt::format("events {}..{} need bytes up to {} but the file has {} bytes (truncated)",
                        first_row, end_row,
                        need ? fmt::format("{}", *need) : std::string("beyond 2^64"),
                        file.file_len),
            *offset));
    }
    if (*need > core::saturating_add(ds.data->second, 1)) {
        return tl::unexpected(corrupt_error(
            kFormat,
            fmt::format("events {}..{} run past the end of the DATA segment", first_row, end_row),
            *offset));
    }
    TW_TRY(bytes, file::read_range(input, name, *offset, *length, file.file_len));
    auto columns = layout::decode_fixed(bytes, n, ds.datatype, *ds.byte_order, ds.parameters);
    if (!columns) {
        if (is_unsupported_message(columns.error())) {
            return tl::unexpected(unsupported_error(
                columns.error(), "See `tarnwhistle self formats` for known gaps.", kFormat));
        }
        return tl::unexpected(corrupt_error(kFormat, columns.error(), *offset));
    }
    return core::TableSlice{table, first_row, std::move(*columns)};
}

} // namespace tarnwhistle::fcs::dataset
