#include "core/trace_table_dataset.hpp"

#include "core/assurance/inputs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/checked_math.hpp"

namespace tarnwhistle::core {

namespace {

std::uint32_t index_u32(std::size_t position) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(position, UINT32_MAX));
}

std::uint64_t sweep_samples(const SweepRecord& sweep) {
    return sweep.empty() ? 0 : sweep.front().size();
}

std::uint64_t row_count(const TableRecord& table) {
    std::uint64_t rows = 0;
    for (const ColumnRecord& column : table.columns)
        rows = std::max<std::uint64_t>(rows, column.values.size());
    return rows;
}

JsonValue text_array(const std::vector<std::string>& texts) {
    json::Array array;
    array.reserve(texts.size());
    for (const std::string& text : texts)
        array.emplace_back(text);
    return array;
}

TableInfo table_info(const TableRecord& table, std::size_t position) {
    TableInfo out;
    out.index = index_u32(position);
    out.name = table.name;
    out.row_count = row_count(table);
    out.extra = table.extra;
    out.columns.reserve(table.columns.size());
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        const ColumnRecord& record = table.columns[c];
        ColumnInfo column;
        column.index = index_u32(c);
        column.name = record.name;
        column.dtype = record.categories ? "uint32" : "float64";
        column.unit = record.unit;
        column.extra = record.extra;
        if (record.categories)
            column.extra.insert_or_assign("categories", text_array(*record.categories));
        out.columns.push_back(std::move(column));
    }
    return out;
}

TraceInfo trace_info(const TraceRecord& trace, std::size_t position) {
    TraceInfo out;
    out.index = index_u32(position);
    out.name = trace.name;
    out.sample_rate_hz = trace.sample_rate_hz;
    out.start_s = trace.start_s;
    out.sweep_count = index_u32(trace.sweeps.size());
    for (const SweepRecord& sweep : trace.sweeps)
        out.sample_count = std::max(out.sample_count, sweep_samples(sweep));
    out.channels.reserve(trace.channels.size());
    for (std::size_t c = 0; c < trace.channels.size(); ++c) {
        const ChannelRecord& record = trace.channels[c];
        SignalChannelInfo channel;
        channel.index = index_u32(c);
        channel.name = record.name;
        channel.unit = record.unit;
        channel.dtype = record.dtype.value_or("float64");
        channel.extra = record.extra;
        out.channels.push_back(std::move(channel));
    }
    out.extra = trace.extra;
    const bool uneven = std::any_of(trace.sweeps.begin(), trace.sweeps.end(), [&](const auto& s) {
        return sweep_samples(s) != out.sample_count;
    });
    if (uneven) {
        json::Array counts;
        counts.reserve(trace.sweeps.size());
        for (const SweepRecord& sweep : trace.sweeps)
            counts.emplace_back(sweep_samples(sweep));
        out.extra.insert_or_assign("sweep_sample_counts", JsonValue(std::move(counts)));
    }
    return out;
}

// "the file is damaged (...)" when the reader found errors while parsing.
std::optional<std::string> damage_note(const std::vector<Finding>& findings) {
    const Finding* first = nullptr;
    std::size_t errors = 0;
    for (const Finding& finding : findings) {
        if (finding.severity != Severity::Error) continue;
        if (first == nullptr) first = &finding;
        ++errors;
    }
    if (first == nullptr) return std::nullopt;
    std::string message = first->message;
    if (errors > 1) message += fmt::format(" and {} more", errors - 1);
    return fmt::format("the file is damaged ({}); run `check` for the list", message);
}

} // namespace

Result<FileInfo> TraceTableDataset::info() const {
    FileInfo info;
    info.path = content_.path;
    info.size_bytes = content_.size;
    info.format = content_.format;
    info.format_version = content_.format_version;
    info.tables.reserve(content_.tables.size());
    for (std::size_t t = 0; t < content_.tables.size(); ++t)
        info.tables.push_back(table_info(content_.tables[t], t));
    info.traces.reserve(content_.traces.size());
    for (std::size_t t = 0; t < content_.traces.size(); ++t)
        info.traces.push_back(trace_info(content_.traces[t], t));
    info.notes = content_.notes;
    if (auto note = damage_note(content_.findings)) info.notes.push_back(std::move(*note));
    return info;
}

Result<Plane> TraceTableDataset::read_plane(std::uint32_t, PlaneIndex) const {
    return fail(error::usage_error(
        fmt::format("a {} file holds traces and tables, not images", content_.format.name)));
}

Result<CheckReport> TraceTableDataset::check_structure() const {
    CheckReport report;
    report.path = content_.path;
    report.format = content_.format.id;
    report.checks_performed.emplace_back(
        "file parsed; record sizes and counts checked against the data");
    for (const Finding& finding : content_.findings)
        report.push(finding);
    return report;
}

Result<CheckReport> TraceTableDataset::check() const {
    TW_TRY(report, check_structure());
    report.checks_performed.insert(report.checks_performed.end(), content_.checks_performed.begin(),
                                   content_.checks_performed.end());
    report.checks_performed.emplace_back(
        "every value decoded; values checked for non-finite numbers");
    std::uint64_t non_finite = 0;
    for (const TraceRecord& trace : content_.traces)
        for (const SweepRecord& sweep : trace.sweeps)
            for (const auto& samples : sweep)
                for (double v : samples)
                    non_finite += std::isfinite(v) ? 0 : 1;
    if (non_finite != 0) {
        report.push(Finding{Severity::Info, "non_finite_values",
                            fmt::format("{} samples are not finite numbers (NaN or infinite, as "
                                        "stored)",
                                        non_finite),
                            std::nullopt});
    }
    return report;
}

Result<TableSlice> TraceTableDataset::read_table(std::uint32_t table, std::uint64_t first_row,
                                                 std::uint64_t max_rows) const {
    if (table >= content_.tables.size()) {
        return fail(error::usage_error(fmt::format("table {} out of range (file has {} tables)",
                                                   table, content_.tables.size())));
    }
    const TableRecord& record = content_.tables[table];
    const std::uint64_t rows = row_count(record);
    const std::uint64_t end = std::min(rows, saturating_add(first_row, max_rows));
    const std::uint64_t start = std::min(first_row, rows);
    TableSlice slice;
    slice.table = table;
    slice.first_row = start;
    slice.columns.resize(record.columns.size());
    if (first_row < end) {
        for (std::size_t c = 0; c < record.columns.size(); ++c) {
            const std::vector<double>& values = record.columns[c].values;
            std::vector<double>& out = slice.columns[c];
            out.reserve(static_cast<std::size_t>(end - start));
            if (values.size() > start) {
                const std::uint64_t stored = std::min<std::uint64_t>(values.size(), end);
                out.insert(out.end(), values.begin() + static_cast<std::ptrdiff_t>(start),
                           values.begin() + static_cast<std::ptrdiff_t>(stored));
            }
            out.resize(static_cast<std::size_t>(end - start),
                       std::numeric_limits<double>::quiet_NaN());
        }
    }
    return slice;
}

Result<TraceSlice> TraceTableDataset::read_trace(std::uint32_t trace, std::uint32_t sweep,
                                                 std::uint64_t first_sample,
                                                 std::uint64_t max_samples) const {
    if (trace >= content_.traces.size()) {
        return fail(error::usage_error(fmt::format("trace {} out of range (file has {} traces)",
                                                   trace, content_.traces.size())));
    }
    const TraceRecord& record = content_.traces[trace];
    if (sweep >= record.sweeps.size()) {
        return fail(error::usage_error(fmt::format("sweep {} out of range (trace {} has {} sweeps)",
                                                   sweep, trace, record.sweeps.size())));
    }
    const SweepRecord& samples = record.sweeps[sweep];
    const std::uint64_t n = sweep_samples(samples);
    const std::uint64_t start = std::min(n, first_sample);
    const std::uint64_t end = std::min(n, saturating_add(first_sample, max_samples));
    TraceSlice slice;
    slice.trace = trace;
    slice.sweep = sweep;
    slice.first_sample = start;
    slice.channels.resize(samples.size());
    if (end != start) {
        for (std::size_t c = 0; c < samples.size(); ++c) {
            const std::vector<double>& values = samples[c];
            if (values.size() < end) continue;
            slice.channels[c].assign(values.begin() + static_cast<std::ptrdiff_t>(start),
                                     values.begin() + static_cast<std::ptrdiff_t>(end));
        }
    }
    return slice;
}

std::optional<Assurance> TraceTableDataset::assurance() const {
    if (!assurance_) return assurance::dataset_assurance(*this);
    return assurance_(*this);
}

} // namespace tarnwhistle::core
