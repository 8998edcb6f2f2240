#include "quant/stored.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/error.hpp"
#include "core/trace/trace_keys.hpp"

namespace tarnwhistle::quant::extract {

namespace {

constexpr std::uint64_t kChunk = 1u << 20;

const core::TraceInfo* find_trace(const std::vector<core::TraceInfo>& traces, std::uint32_t i) {
    for (const auto& t : traces)
        if (t.index == i) return &t;
    return nullptr;
}

const std::string* extra_text(const core::json::Object& o, std::string_view key) {
    const core::JsonValue* v = o.find(key);
    return v ? v->as_string() : nullptr;
}

std::optional<double> object_number(const core::json::Object& o, std::string_view key) {
    double x = 0;
    if (const core::JsonValue* v = o.find(key); v && v->get_f64(x)) return x;
    return std::nullopt;
}

// How sample k of the sweep maps to minutes.
struct TimeAxis {
    enum class Kind { Linear, Channel } kind = Kind::Linear;
    double first = 0;  // Linear: minutes at k = 0 (before the factor for an axis)
    double step = 0;   // Linear
    double factor = 1; // Linear: applied to first + k × step
    double channel_factor = 1.0 / 60;
};

std::optional<double> unit_factor(const std::string* unit) {
    if (unit == nullptr) return std::nullopt;
    if (*unit == "h") return 60.0;
    if (*unit == "min") return 1.0;
    if (*unit == "s") return 1.0 / 60;
    if (*unit == "ms") return 1.0 / 60000;
    return std::nullopt;
}

std::optional<TimeAxis> time_axis(const core::TraceInfo& t, const core::SignalChannelInfo* time) {
    const core::JsonValue* axis_value = core::trace::axis_entry(t.extra);
    const core::json::Object* axis = axis_value ? axis_value->as_object() : nullptr;
    const std::string* quantity = axis ? extra_text(*axis, "quantity") : nullptr;
    bool by_rate = axis == nullptr || quantity == nullptr || quantity->empty() ||
                   *quantity == "retention_volume";
    if (quantity && (*quantity == "time" || *quantity == "retention_time")) {
        const auto first = object_number(*axis, "first");
        const auto step = object_number(*axis, "step");
        if (first && step) {
            if (const auto factor = unit_factor(extra_text(*axis, "unit")))
                return TimeAxis{TimeAxis::Kind::Linear, *first, *step, *factor};
        } else {
            by_rate = true;
        }
    }
    if (by_rate && std::isfinite(t.sample_rate_hz) && t.sample_rate_hz > 0)
        return TimeAxis{TimeAxis::Kind::Linear, t.start_s.value_or(0) / 60,
                        1 / t.sample_rate_hz / 60, 1};
    if (time != nullptr) {
        TimeAxis a;
        a.kind = TimeAxis::Kind::Channel;
        a.channel_factor = time->unit && *time->unit == "min" ? 1.0 : 1.0 / 60;
        return a;
    }
    return std::nullopt;
}

bool in_range(const ExtractionPlan& plan, double t) {
    if (!std::isfinite(t)) return false;
    return !plan.rt_range || (plan.rt_range->first <= t && t <= plan.rt_range->second);
}

} // namespace

std::optional<double> extra_number(const core::ExtraMap& extra, std::string_view key) {
    double x = 0;
    if (auto it = extra.find(key); it != extra.end() && it->second.get_f64(x)) return x;
    return std::nullopt;
}

core::Result<Chromatogram> trace_chromatogram(const core::Dataset& dataset,
                                              const core::FileInfo& info, std::uint32_t i,
                                              std::optional<std::uint32_t> channel,
                                              const ExtractionPlan& plan) {
    const core::TraceInfo* t = find_trace(info.traces, i);
    if (t == nullptr) {
        if (!info.traces.empty())
            return core::fail(core::error::usage_error(
                fmt::format("trace {} out of range (file has {} traces)", i, info.traces.size())));
        return core::fail(core::error::unsupported_error(
            fmt::format("stored chromatograms of a {} file", info.format.name),
            "This file holds no traces; see `tarnwhistle info`.", "chromatogram"));
    }
    const std::uint32_t sweep = plan.sweep;
    if (sweep >= t->sweep_count)
        return core::fail(core::error::usage_error(fmt::format(
            "sweep {} out of range (trace {} has {} sweeps)", sweep, i, t->sweep_count)));
    std::optional<std::size_t> time_index;
    if (t->sample_rate_hz == 0)
        for (std::size_t k = 0; k < t->channels.size(); ++k)
            if (t->channels[k].name == "time") {
                time_index = k;
                break;
            }
    std::size_t signal = 0;
    if (channel) {
        if (*channel >= t->channels.size())
            return core::fail(core::error::usage_error(
                fmt::format("channel {} out of range (trace {} has {} channels)", *channel, i,
                            t->channels.size())));
        signal = *channel;
    } else {
        if (time_index && *time_index == 0) signal = 1;
        if (signal >= t->channels.size())
            return core::fail(
                core::error::usage_error(fmt::format("trace {} has no signal channel", i)));
    }
    const core::SignalChannelInfo* time = time_index ? &t->channels[*time_index] : nullptr;
    const auto axis = time_axis(*t, time);
    if (!axis)
        return core::fail(core::error::unsupported_error(
            fmt::format("trace {} ({}) as a chromatogram: it has no time axis", i,
                        t->name.value_or("unnamed")),
            "Only chromatograms and time signals can be integrated; see `info` → "
            "traces[].extra.axis.",
            "chromatogram"));

    Chromatogram c;
    const std::size_t signal_channels = t->channels.size() - (time_index ? 1 : 0);
    c.label = t->name.value_or(fmt::format("trace {}", i));
    if (signal_channels > 1) c.label += ": " + t->channels[signal].name;
    c.kind = "trace";
    c.source = fmt::format("trace {}", i);
    c.precursor_mz = extra_number(t->extra, "precursor_mz");
    c.product_mz = extra_number(t->extra, "product_mz");
    c.intensity_unit = t->channels[signal].unit;

    const std::uint64_t count = core::trace::sweep_fields(*t, sweep);
    std::uint64_t pos = 0;
    while (pos < count) {
        const std::uint64_t want = std::min(kChunk, count - pos);
        TW_TRY(slice, dataset.read_trace(i, sweep, pos, want));
        if (slice.channels.size() <= signal)
            return core::fail(
                core::error::other_error(fmt::format("reader returned no channel {}", signal)));
        const std::vector<double>& values = slice.channels[signal];
        if (values.empty()) break;
        const std::vector<double>* times = time_index && *time_index < slice.channels.size()
                                               ? &slice.channels[*time_index]
                                               : nullptr;
        // Grows with what the reader returned, never with the count the header declares.
        c.rt_min.reserve(c.rt_min.size() + values.size());
        c.intensity.reserve(c.intensity.size() + values.size());
        for (std::size_t k = 0; k < values.size(); ++k) {
            double minutes = std::numeric_limits<double>::quiet_NaN();
            if (axis->kind == TimeAxis::Kind::Linear) {
                const double n = static_cast<double>(pos + k);
                minutes = (axis->first + n * axis->step) * axis->factor;
            } else if (times != nullptr && k < times->size()) {
                minutes = (*times)[k] * axis->channel_factor;
            }
            if (!in_range(plan, minutes)) continue;
            c.rt_min.push_back(minutes);
            c.intensity.push_back(values[k]);
        }
        pos += values.size();
        if (values.size() < want) break;
    }
    return c;
}

core::Result<Chromatogram> table_chromatogram(const core::Dataset& dataset, std::uint32_t table,
                                              std::uint64_t row_count, std::size_t x, std::size_t y,
                                              const ExtractionPlan& plan) {
    TW_TRY(slice, dataset.read_table(table, 0, row_count));
    if (x >= slice.columns.size() || y >= slice.columns.size())
        return core::fail(
            core::error::other_error(fmt::format("table {}: missing columns", table)));
    const auto& times = slice.columns[x];
    const auto& values = slice.columns[y];
    Chromatogram c;
    c.source = fmt::format("table {}", table);
    c.intensity_unit = "counts";
    const std::size_t n = std::min(times.size(), values.size());
    for (std::size_t r = 0; r < n; ++r)
        if (in_range(plan, times[r])) {
            c.rt_min.push_back(times[r]);
            c.intensity.push_back(values[r]);
        }
    return c;
}

std::vector<SrmTrace> matching_srm_traces(const std::vector<core::TraceInfo>& traces, double q1,
                                          double q3, double tolerance) {
    std::vector<SrmTrace> out;
    for (const auto& t : traces) {
        const auto p = extra_number(t.extra, "precursor_mz");
        const auto q = extra_number(t.extra, "product_mz");
        if (!p || !q) continue;
        const double distance = std::fmax(std::fabs(*p - q1), std::fabs(*q - q3));
        if (tolerance >= distance) out.push_back({t.index, *p, *q});
    }
    return out;
}

namespace {

std::optional<Transition> column_transition(std::string_view name) {
    const std::size_t sep = name.find('>');
    if (sep == std::string_view::npos) return std::nullopt;
    return parse_transition(name);
}

} // namespace

std::vector<std::string> stored_transition_examples(std::size_t count,
                                                    const std::vector<core::TraceInfo>& traces,
                                                    const std::vector<core::TableInfo>& tables) {
    std::vector<std::string> out;
    for (const auto& t : traces) {
        if (out.size() >= count) return out;
        const auto p = extra_number(t.extra, "precursor_mz");
        const auto q = extra_number(t.extra, "product_mz");
        if (p && q) out.push_back(format_number(*p) + ">" + format_number(*q));
    }
    for (const auto& table : tables)
        for (const auto& column : table.columns) {
            if (out.size() >= count) return out;
            if (const auto tr = column_transition(column.name))
                out.push_back(format_number(tr->q1) + ">" + format_number(tr->q3));
        }
    return out;
}

} // namespace tarnwhistle::quant::extract
