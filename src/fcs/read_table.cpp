#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "core/checked_math.hpp"
#include "core/error.hpp"
#include "core/parallel/parallel_map.hpp"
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

// Rows read and decoded together by one worker: the bytes stay in the worker's cache between
// the read and the decode.
constexpr std::uint64_t kReadBlockBytes = 256 * 1024;

bool is_free_format(const file::FcsDataSet& ds) {
    return ds.datatype == DataType::A &&
           std::any_of(ds.parameters.begin(), ds.parameters.end(),
                       [](const auto& p) { return p.bits.kind == FieldBits::Kind::Free; });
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

core::Error decode_error(const std::string& message, std::uint64_t offset) {
    if (is_unsupported_message(message)) {
        return unsupported_error(message, "See `tarnwhistle self formats` for known gaps.",
                                 kFormat);
    }
    return corrupt_error(kFormat, message, offset);
}

// Checks the data set, the window and, for fixed layouts, that the rows lie in the file.
core::Result<RowsPlan> plan_fixed(const file::FcsFile& file, RowsPlan plan) {
    const auto& ds = *plan.data_set;
    const auto event = file::event_size(ds);
    if (!event) {
        return tl::unexpected(unsupported_error(
            fmt::format("$P{}B that is not a whole number of bytes", first_bad_width(ds)),
            "Bit-packed integer fields are not decoded yet.", kFormat));
    }
    const auto first_row = plan.first_row;
    const auto n = plan.rows;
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
    auto layout = layout::fixed_layout(ds.datatype, *ds.byte_order, ds.parameters);
    if (!layout) return tl::unexpected(decode_error(layout.error(), *offset));
    plan.offset = *offset;
    plan.length = *length;
    plan.fixed = std::move(*layout);
    return plan;
}

core::Result<std::shared_ptr<const layout::Columns>>
free_columns(const RowsPlan& plan, const file::FcsFile& file, const core::Source& input,
             const std::string& name, FreeFormatCache* cache) {
    if (cache) {
        if (auto columns = cache->find(plan.table)) return columns;
    }
    const auto& ds = *plan.data_set;
    const auto [first, last] = *ds.data;
    if (last >= file.file_len) {
        return tl::unexpected(
            corrupt_error(kFormat, "DATA extends past the end of the file (truncated)", first));
    }
    TW_TRY(bytes, file::read_range(input, name, first, last - first + 1, file.file_len));
    auto decoded = layout::decode_free_ascii(bytes, *ds.tot, ds.parameters.size());
    if (!decoded) return tl::unexpected(corrupt_error(kFormat, decoded.error(), first));
    auto columns = std::make_shared<const layout::Columns>(std::move(*decoded));
    if (cache) cache->insert(plan.table, columns);
    return columns;
}

// Reads and decodes the fixed-layout rows in blocks on the work pool; the first failing block in
// file order decides the error, as a read from the start would.
core::Result<void> decode_fixed_rows(const RowsPlan& plan, const core::Source& input,
                                     const std::string& name, std::span<double* const> out) {
    const auto& layout = plan.fixed;
    const auto event = layout.event_bytes;
    const std::uint64_t block_rows = std::max<std::uint64_t>(1, kReadBlockBytes / event);
    const std::uint64_t blocks = (plan.rows + block_rows - 1) / block_rows;
    std::mutex mutex;
    std::optional<std::pair<std::uint64_t, core::Error>> failure;
    std::atomic<std::uint64_t> first_failed{UINT64_MAX};
    core::parallel::parallel_for(0, static_cast<std::size_t>(blocks), 1, [&](std::size_t b) {
        if (b > first_failed.load(std::memory_order_relaxed)) return;
        const std::uint64_t row = b * block_rows;
        const std::uint64_t rows = std::min(block_rows, plan.rows - row);
        const std::uint64_t at = plan.offset + row * event;
        thread_local std::vector<std::uint8_t> buffer;
        buffer.resize(static_cast<std::size_t>(rows * event));
        std::optional<core::Error> error;
        if (auto read = input.read_exact_at(at, buffer); !read) {
            error = core::error::io_error(name, read.error());
        } else {
            std::vector<double*> targets(out.size());
            for (std::size_t k = 0; k < out.size(); ++k)
                targets[k] = out[k] + row;
            auto decoded = layout::decode_events(buffer, rows, layout, targets);
            if (!decoded) error = decode_error(decoded.error(), plan.offset);
        }
        if (!error) return;
        const std::lock_guard lock(mutex);
        if (!failure || b < failure->first) {
            failure.emplace(b, std::move(*error));
            first_failed.store(b, std::memory_order_relaxed);
        }
    });
    if (failure) return tl::unexpected(std::move(failure->second));
    return {};
}

// Large blocks are handed to NumPy: huge pages spare most of the page faults of the first write.
void advise_huge_pages(void* data, std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHuge = 2 * 1024 * 1024;
    if (size < 2 * kHuge) return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
    if (end > begin) {
        (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#else
    (void)data;
    (void)size;
#endif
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

core::Result<RowsPlan> plan_rows(const file::FcsFile& file, std::uint32_t table,
                                 std::uint64_t first_row, std::uint64_t max_rows) {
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
    RowsPlan plan;
    plan.table = table;
    plan.first_row = first_row;
    plan.rows = std::min(max_rows, tot - first_row);
    plan.data_set = &ds;
    if (plan.rows == 0) return plan;
    if (!ds.data) {
        return tl::unexpected(
            corrupt_error(kFormat, fmt::format("data set {}: DATA segment not located", table)));
    }
    if (is_free_format(ds)) {
        plan.free_format = true;
        return plan;
    }
    return plan_fixed(file, std::move(plan));
}

core::Result<void> decode_rows(const RowsPlan& plan, const file::FcsFile& file,
                               const core::Source& input, const std::string& name,
                               std::span<double* const> out, FreeFormatCache* cache) {
    if (plan.rows == 0) return {};
    if (!plan.free_format) return decode_fixed_rows(plan, input, name, out);
    TW_TRY(columns, free_columns(plan, file, input, name, cache));
    for (std::size_t k = 0; k < out.size(); ++k) {
        std::memcpy(out[k], (*columns)[k].data() + plan.first_row, plan.rows * sizeof(double));
    }
    return {};
}

core::Result<core::TableSlice> read_table(const file::FcsFile& file, const core::Source& input,
                                          const std::string& name, std::uint32_t table,
                                          std::uint64_t first_row, std::uint64_t max_rows,
                                          FreeFormatCache* cache) {
    TW_TRY(plan, plan_rows(file, table, first_row, max_rows));
    core::TableSlice slice{table, first_row, {}};
    slice.columns.resize(plan.data_set->parameters.size());
    std::vector<double*> out;
    out.reserve(slice.columns.size());
    for (auto& column : slice.columns) {
        column.resize(plan.rows);
        out.push_back(column.data());
    }
    TW_CHECK(decode_rows(plan, file, input, name, out, cache));
    return slice;
}

core::Result<core::TableBlock> read_table_block(const file::FcsFile& file,
                                                const core::Source& input, const std::string& name,
                                                std::uint32_t table, std::uint64_t first_row,
                                                std::uint64_t max_rows, FreeFormatCache* cache) {
    TW_TRY(plan, plan_rows(file, table, first_row, max_rows));
    const std::uint64_t columns = plan.data_set->parameters.size();
    core::TableBlock block{plan.rows, columns, {}};
    // Each field takes at least one byte and the rows were checked against the file, so the
    // values are bounded by eight times the file size.
    const auto values = core::checked_mul(plan.rows, columns);
    const auto bytes =
        values ? core::checked_mul(*values, std::uint64_t{sizeof(double)}) : std::nullopt;
    if (!bytes || *bytes > SIZE_MAX) {
        return tl::unexpected(corrupt_error(kFormat, "DATA length overflow"));
    }
    auto storage = core::Bytes::for_overwrite(static_cast<std::size_t>(*bytes));
    if (!storage) {
        return tl::unexpected(core::error::other_error(
            fmt::format("cannot allocate {} bytes for {} rows", *bytes, plan.rows)));
    }
    advise_huge_pages(storage->data(), storage->size());
    auto* base = reinterpret_cast<double*>(storage->data());
    std::vector<double*> out(columns);
    for (std::uint64_t k = 0; k < columns; ++k)
        out[k] = base + k * plan.rows;
    TW_CHECK(decode_rows(plan, file, input, name, out, cache));
    block.values = std::move(*storage);
    return block;
}

} // namespace tarnwhistle::fcs::dataset
