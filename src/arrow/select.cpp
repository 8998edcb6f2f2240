#include <fmt/format.h>

#include <algorithm>

#include "arrow/source.hpp"

namespace tarnwhistle::arrow::source {

namespace {

using Kind = ExportRequest::Kind;
using Rows = ExportRequest::Rows;

core::Error usage(std::string message) {
    return core::error::usage_error(message);
}

core::Error refusal(std::string_view what, const core::InfoOutput& info) {
    return core::error::unsupported_error(
        fmt::format("{} of a {} file", what, info.format.name),
        "Parquet/Arrow export writes tables, traces and mass spectra; this file holds images: use "
        "`--format ome-tiff` or `--format ome-zarr`.",
        "export");
}

// Tables, traces and runs are found by their own index, never by their place in the list.
template <class T> const T* by_index(const std::vector<T>& list, std::uint32_t index) {
    for (const T& r : list) {
        if (r.index == index) return &r;
    }
    return nullptr;
}

core::Result<BatchSource> table_export(const ExportFacts& facts, const ExportRequest& r,
                                       const core::TableInfo& table) {
    if (r.sweep)
        return core::fail(
            usage("--sweep applies to traces; a table is selected with --table and --rows"));
    const std::uint64_t rows = table.row_count;
    const std::uint64_t first = r.rows == Rows::None ? 0 : r.first_row;
    if (first > rows || (first == rows && rows > 0))
        return core::fail(usage(
            fmt::format("--rows starts at {} but table {} has {} rows", first, table.index, rows)));
    std::uint64_t end = rows;
    if (r.rows == Rows::FirstAndLast) {
        const std::uint64_t after = r.last_row == UINT64_MAX ? UINT64_MAX : r.last_row + 1;
        end = std::min(rows, after);
    }
    end = std::max(end, first);
    return BatchSource(std::in_place_type<TableSource>, facts, table, first, end);
}

core::Result<BatchSource> trace_export(const ExportFacts& facts, const ExportRequest& r,
                                       const core::TraceInfo& trace) {
    const std::uint64_t first = r.rows == Rows::None ? 0 : r.first_row;
    std::optional<std::uint64_t> last;
    if (r.rows == Rows::FirstAndLast) last = r.last_row;
    TW_TRY(source, TraceSource::create(facts, trace, r.sweep, first, last));
    return BatchSource(std::move(source));
}

core::Result<BatchSource> spectra_export(const ExportFacts& facts, const ExportRequest& r,
                                         const core::SpectraInfo& run) {
    return BatchSource(std::in_place_type<SpectraSource>, facts, run, r.centroid);
}

} // namespace

core::Result<BatchSource> select_export(const ExportFacts& facts, const ExportRequest& r) {
    const core::InfoOutput& info = facts.info;
    switch (r.kind) {
    case Kind::Default:
        if (info.images.empty() && !info.spectra.empty())
            return spectra_export(facts, r, info.spectra.front());
        if (!info.tables.empty()) return table_export(facts, r, info.tables.front());
        if (!info.traces.empty()) return trace_export(facts, r, info.traces.front());
        if (!info.spectra.empty()) return spectra_export(facts, r, info.spectra.front());
        return core::fail(refusal("Parquet/Arrow export", info));
    case Kind::Table:
        if (const auto* t = by_index(info.tables, r.index)) return table_export(facts, r, *t);
        if (!info.tables.empty())
            return core::fail(usage(fmt::format("--table {} out of range (file has {} tables)",
                                                r.index, info.tables.size())));
        if (!info.traces.empty())
            return core::fail(usage("this file has no tables; it holds traces (use --trace N)"));
        if (!info.spectra.empty())
            return core::fail(usage("this file has no tables; it holds spectra (use --spectra)"));
        return core::fail(refusal("table export", info));
    case Kind::Trace:
        if (const auto* t = by_index(info.traces, r.index)) return trace_export(facts, r, *t);
        if (!info.traces.empty())
            return core::fail(usage(fmt::format("--trace {} out of range (file has {} traces)",
                                                r.index, info.traces.size())));
        if (!info.tables.empty())
            return core::fail(usage("this file has no traces; it holds tables (use --table N)"));
        if (!info.spectra.empty())
            return core::fail(usage("this file has no traces; it holds spectra (use --spectra)"));
        return core::fail(refusal("trace export", info));
    case Kind::Spectra:
        if (info.spectra.empty()) {
            if (!info.images.empty()) return core::fail(refusal("spectra export", info));
            return core::fail(usage("this file holds no mass spectra; export a table (--table N) "
                                    "or a trace (--trace N)"));
        }
        if (r.sweep || r.rows != Rows::None)
            return core::fail(usage(
                "--sweep and --rows do not apply to spectra; every scan of the run is written"));
        if (const auto* run = by_index(info.spectra, r.index))
            return spectra_export(facts, r, *run);
        return core::fail(usage(fmt::format("--run {} out of range (file has {} spectra runs)",
                                            r.index, info.spectra.size())));
    }
    return core::fail(refusal("Parquet/Arrow export", info));
}

col::SchemaPtr schema_of(const BatchSource& source) {
    return std::visit([](const auto& s) { return s.schema(); }, source);
}

std::uint64_t total_rows(const BatchSource& source) {
    return std::visit([](const auto& s) { return s.total_rows(); }, source);
}

core::Result<std::optional<col::RecordBatch>> next_batch(BatchSource& source,
                                                         const core::Dataset& d) {
    return std::visit([&](auto& s) { return s.next_batch(d); }, source);
}

} // namespace tarnwhistle::arrow::source
