// The curves of a qPCR file as traces: one trace per run, dye and kind of curve, its channels the
// wells that carry the curve, its samples the cycles or melt readings.

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <unordered_set>

#include <fmt/format.h>

#include "core/region/plane_limit.hpp"
#include "qpcr/dataset.hpp"

namespace tarnwhistle::qpcr::dataset {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::string_view kUnknownDye = "?";

std::string_view dye_of(const ReactionData& entry) {
    return entry.dye ? std::string_view(*entry.dye) : kUnknownDye;
}

// The length of an entry's channel in a trace of this kind; none when it gives no channel.
std::optional<std::uint64_t> channel_length(const ReactionData& entry, TraceKind kind) {
    switch (kind) {
    case TraceKind::Amplification:
        if (!entry.amplification) return std::nullopt;
        return entry.amplification->fluorescence.size();
    case TraceKind::AmplificationCorrected:
        if (!entry.amplification || !entry.amplification->corrected) return std::nullopt;
        return entry.amplification->corrected->size();
    case TraceKind::Melt:
        if (!entry.melt) return std::nullopt;
        return entry.melt->fluorescence.size();
    case TraceKind::MeltDerivative:
        if (!entry.melt) return std::nullopt;
        if (entry.melt->derivative) return entry.melt->derivative->values.size();
        return entry.melt->fluorescence.size();
    case TraceKind::Multicomponent:
        return std::nullopt;
    }
    return std::nullopt;
}

std::string_view kind_name(TraceKind kind) {
    switch (kind) {
    case TraceKind::Amplification:
        return "amplification";
    case TraceKind::AmplificationCorrected:
        return "amplification baseline-corrected";
    case TraceKind::Melt:
        return "melt";
    case TraceKind::MeltDerivative:
        return "melt derivative";
    case TraceKind::Multicomponent:
        return "multicomponent";
    }
    return "";
}

std::string trace_name(std::string_view prefix, TraceKind kind, std::string_view dye) {
    switch (kind) {
    case TraceKind::Amplification:
        return fmt::format("{}amplification {}", prefix, dye);
    case TraceKind::AmplificationCorrected:
        return fmt::format("{}amplification {} baseline-corrected", prefix, dye);
    case TraceKind::Melt:
        return fmt::format("{}melt {}", prefix, dye);
    case TraceKind::MeltDerivative:
        return fmt::format("{}melt {} -dF/dT", prefix, dye);
    case TraceKind::Multicomponent:
        return fmt::format("{}multicomponent {}", prefix, dye);
    }
    return {};
}

void add_run_traces(const Run& run, std::uint32_t run_index, std::string_view prefix,
                    std::vector<TraceGroup>& traces) {
    std::vector<std::string_view> dyes;
    std::unordered_set<std::string_view> seen_dyes;
    for (const auto& reaction : run.reactions) {
        for (const auto& entry : reaction.data) {
            if (seen_dyes.insert(dye_of(entry)).second) dyes.push_back(dye_of(entry));
        }
    }
    constexpr TraceKind kKinds[] = {TraceKind::Amplification, TraceKind::AmplificationCorrected,
                                    TraceKind::Melt, TraceKind::MeltDerivative};
    for (const auto dye : dyes) {
        for (const auto kind : kKinds) {
            TraceGroup group;
            std::uint64_t longest = 0;
            for (std::uint32_t r = 0; r < run.reactions.size(); ++r) {
                const auto& data = run.reactions[r].data;
                for (std::uint32_t e = 0; e < data.size(); ++e) {
                    if (dye_of(data[e]) != dye) continue;
                    const auto length = channel_length(data[e], kind);
                    if (!length) continue;
                    group.channels.emplace_back(r, e);
                    longest = std::max(longest, *length);
                }
            }
            if (group.channels.empty() || longest == 0) continue;
            group.name = trace_name(prefix, kind, dye);
            group.dye = std::string(dye);
            group.run = run_index;
            group.kind = kind;
            group.sample_count = longest;
            traces.push_back(std::move(group));
        }
    }
    std::vector<std::string_view> names;
    std::unordered_set<std::string_view> seen_names;
    for (const auto& reaction : run.reactions) {
        for (const auto& series : reaction.multicomponent) {
            if (seen_names.insert(series.name).second) names.push_back(series.name);
        }
    }
    for (const auto name : names) {
        TraceGroup group;
        std::uint64_t longest = 0;
        for (std::uint32_t r = 0; r < run.reactions.size(); ++r) {
            const auto& series = run.reactions[r].multicomponent;
            for (std::uint32_t s = 0; s < series.size(); ++s) {
                if (series[s].name != name) continue;
                group.channels.emplace_back(r, s);
                longest = std::max<std::uint64_t>(longest, series[s].values.size());
                break;
            }
        }
        if (group.channels.empty() || longest == 0) continue;
        group.name = trace_name(prefix, TraceKind::Multicomponent, name);
        group.dye = std::string(name);
        group.run = run_index;
        group.kind = TraceKind::Multicomponent;
        group.sample_count = longest;
        traces.push_back(std::move(group));
    }
}

bool vendor_derivative(const ReactionData& entry) {
    return entry.melt && entry.melt->derivative;
}

core::JsonValue melt_axis(const QpcrContent& content, const TraceGroup& group) {
    const auto& run = content.document.runs[group.run];
    double first = 0.0;
    double last = 0.0;
    std::uint64_t counted = 0;
    for (const auto& [r, e] : group.channels) {
        const auto& entry = run.reactions[r].data[e];
        if (!entry.melt) continue;
        const auto& temperatures =
            group.kind == TraceKind::MeltDerivative && vendor_derivative(entry)
                ? entry.melt->derivative->temperatures
                : entry.melt->temperatures;
        if (temperatures.empty() || !std::isfinite(temperatures.front()) ||
            !std::isfinite(temperatures.back())) {
            continue;
        }
        first += temperatures.front();
        last += temperatures.back();
        ++counted;
    }
    core::json::Object axis;
    axis.push_back("quantity", "temperature");
    axis.push_back("unit", "\u00B0C");
    if (counted == 0) {
        axis.push_back("first", nullptr);
        axis.push_back("last", nullptr);
    } else {
        axis.push_back("first", first / static_cast<double>(counted));
        axis.push_back("last", last / static_cast<double>(counted));
    }
    axis.push_back("note",
                   "nominal: each well has its own temperatures (table 2 `melt`); sample i is the "
                   "i-th read");
    return core::JsonValue(std::move(axis));
}

core::JsonValue cycle_axis() {
    core::json::Object axis;
    axis.push_back("quantity", "cycle");
    axis.push_back("unit", "");
    axis.push_back("first", 1.0);
    axis.push_back("step", 1.0);
    return core::JsonValue(std::move(axis));
}

// The whole value series of one channel (the computed derivative when the vendor stored none).
std::span<const double> channel_values(const Run& run, const TraceGroup& group, std::uint32_t r,
                                       std::uint32_t e, std::vector<double>& computed) {
    const auto& reaction = run.reactions[r];
    if (group.kind == TraceKind::Multicomponent) return reaction.multicomponent[e].values;
    const auto& entry = reaction.data[e];
    switch (group.kind) {
    case TraceKind::Amplification:
        return entry.amplification->fluorescence;
    case TraceKind::AmplificationCorrected:
        return *entry.amplification->corrected;
    case TraceKind::Melt:
        return entry.melt->fluorescence;
    case TraceKind::MeltDerivative:
        if (entry.melt->derivative) return entry.melt->derivative->values;
        computed = melt_derivative(entry.melt->temperatures, entry.melt->fluorescence);
        return computed;
    case TraceKind::Multicomponent:
        break;
    }
    return {};
}

} // namespace

std::vector<double> melt_derivative(const std::vector<double>& temperatures,
                                    const std::vector<double>& fluorescence) {
    const std::size_t n = std::min(temperatures.size(), fluorescence.size());
    std::vector<double> out(n, kNaN);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t lo = k == 0 ? 0 : k - 1;
        const std::size_t hi = std::min(k + 1, n - 1);
        if (lo == hi) continue;
        const double dt = temperatures[hi] - temperatures[lo];
        if (!(dt > 0.0)) continue;
        out[k] = -(fluorescence[hi] - fluorescence[lo]) / dt;
    }
    return out;
}

std::vector<TraceGroup> build_traces(const QpcrDocument& document) {
    std::vector<TraceGroup> traces;
    const bool prefixed = document.runs.size() > 1;
    for (std::uint32_t r = 0; r < document.runs.size(); ++r) {
        const auto& run = document.runs[r];
        const std::string prefix = prefixed ? run.name + ": " : std::string{};
        add_run_traces(run, r, prefix, traces);
    }
    return traces;
}

core::TraceInfo trace_info(const QpcrContent& content, std::uint32_t index) {
    const auto& group = content.traces[index];
    const auto& run = content.document.runs[group.run];
    const auto& wells = content.well_names[group.run];
    core::TraceInfo info;
    info.index = index;
    info.name = group.name;
    info.sample_rate_hz = 0.0;
    info.sample_count = group.sample_count;
    info.sweep_count = 1;
    bool any_vendor = false;
    bool any_computed = false;
    for (std::uint32_t c = 0; c < group.channels.size(); ++c) {
        const auto [r, e] = group.channels[c];
        const auto& reaction = run.reactions[r];
        core::SignalChannelInfo channel;
        channel.index = c;
        channel.dtype = "float64";
        const std::string& well = wells[r];
        channel.extra.emplace("well", core::JsonValue(well));
        if (reaction.sample) channel.extra.emplace("sample", core::JsonValue(*reaction.sample));
        channel.name = well;
        if (group.kind != TraceKind::Multicomponent) {
            const auto& entry = reaction.data[e];
            if (entry.target) {
                channel.name = fmt::format("{} {}", well, *entry.target);
                channel.extra.emplace("target", core::JsonValue(*entry.target));
            }
            if (group.kind == TraceKind::MeltDerivative) {
                const bool vendor = vendor_derivative(entry);
                (vendor ? any_vendor : any_computed) = true;
                channel.extra.emplace("derivative", vendor ? "vendor" : "computed");
            }
        }
        info.channels.push_back(std::move(channel));
    }
    info.extra.emplace("kind", core::JsonValue(kind_name(group.kind)));
    info.extra.emplace("dye", core::JsonValue(group.dye));
    info.extra.emplace("run", core::JsonValue(run.name));
    info.extra.emplace("plot", "overlay");
    const bool melt = group.kind == TraceKind::Melt || group.kind == TraceKind::MeltDerivative;
    info.extra.emplace("axis", melt ? melt_axis(content, group) : cycle_axis());
    if (group.kind == TraceKind::MeltDerivative) {
        info.extra.emplace("derivative", any_vendor && any_computed ? "mixed"
                                         : any_vendor               ? "vendor"
                                                                    : "computed");
    }
    if (group.kind == TraceKind::AmplificationCorrected) {
        info.extra.emplace("quantity", "\u0394Rn");
    } else if (group.kind == TraceKind::Multicomponent) {
        info.extra.emplace("quantity", "multicomponent");
    } else if (group.kind == TraceKind::Amplification && !group.channels.empty()) {
        const auto [r, e] = group.channels.front();
        const auto& amplification = run.reactions[r].data[e].amplification;
        if (amplification && amplification->fluorescence_label) {
            info.extra.emplace("quantity", core::JsonValue(*amplification->fluorescence_label));
        }
    }
    return info;
}

core::Result<core::TraceSlice> QpcrDataset::read_trace(std::uint32_t trace, std::uint32_t sweep,
                                                       std::uint64_t first_sample,
                                                       std::uint64_t max_samples) const {
    const auto& traces = content_->traces;
    if (trace >= traces.size()) {
        return core::fail(core::error::usage_error(
            fmt::format("trace {} out of range (file has {} traces)", trace, traces.size())));
    }
    if (sweep != 0) {
        return core::fail(core::error::usage_error(
            fmt::format("sweep {} out of range (qPCR traces have one sweep)", sweep)));
    }
    const auto& group = traces[trace];
    const std::uint64_t n = group.sample_count;
    const std::uint64_t start = std::min(first_sample, n);
    const std::uint64_t sum =
        max_samples > UINT64_MAX - first_sample ? UINT64_MAX : first_sample + max_samples;
    const std::uint64_t end = std::min(n, sum);
    const std::uint64_t length = end > start ? end - start : 0;
    // Every channel is padded to the window, so the whole answer is checked before allocating.
    TW_CHECK(core::region::check_plane_bytes(format_, length, group.channels.size(), 1,
                                             sizeof(double), size_));
    core::TraceSlice slice;
    slice.trace = trace;
    slice.sweep = 0;
    slice.first_sample = start;
    slice.channels.reserve(group.channels.size());
    const auto& run = content_->document.runs[group.run];
    std::vector<double> computed;
    for (const auto& [r, e] : group.channels) {
        const auto values = channel_values(run, group, r, e, computed);
        std::vector<double> window(static_cast<std::size_t>(length), kNaN);
        for (std::uint64_t i = start; i < end && i < values.size(); ++i) {
            window[static_cast<std::size_t>(i - start)] = values[static_cast<std::size_t>(i)];
        }
        slice.channels.push_back(std::move(window));
    }
    return slice;
}

} // namespace tarnwhistle::qpcr::dataset
