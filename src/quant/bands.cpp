#include "quant/bands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/error.hpp"
#include "core/text/ascii.hpp"
#include "core/trace/trace_keys.hpp"
#include "quant/detect.hpp"
#include "quant/numbers.hpp"

namespace tarnwhistle::quant::bands {

namespace {

constexpr std::uint64_t kChunk = 1u << 20;
constexpr std::uint64_t kMaxPoints = 67'108'864;

const core::json::Object* axis_object(const core::ExtraMap& extra) {
    const core::JsonValue* axis = core::trace::axis_entry(extra);
    return axis ? axis->as_object() : nullptr;
}

struct Axis {
    bool irregular = false;
    std::size_t channel = 0;
    double first = 0;
    double step = 0;
};

core::Result<Axis> read_axis(const core::json::Object& axis, const core::TraceInfo& t) {
    Axis out;
    const core::JsonValue* irregular = axis.find("irregular");
    if (irregular && irregular->as_bool() && *irregular->as_bool()) {
        std::uint64_t channel = 0;
        const core::JsonValue* c = axis.find("channel");
        if (!c || !c->get_u64(channel) || channel >= t.channels.size())
            return core::fail(core::error::corrupt_error(
                "bands", fmt::format("trace {}: irregular axis without a valid channel", t.index)));
        out.irregular = true;
        out.channel = channel;
        return out;
    }
    const core::JsonValue* first = axis.find("first");
    const core::JsonValue* step = axis.find("step");
    if (!first || !step || !first->get_f64(out.first) || !step->get_f64(out.step) ||
        !std::isfinite(out.first) || !std::isfinite(out.step) || out.step == 0)
        return core::fail(core::error::unsupported_error(
            fmt::format("trace {}: an axis without first and step", t.index),
            "See `info` → traces[].extra.axis.", "bands"));
    return out;
}

std::optional<std::string> nonempty_text(const core::json::Object& o, std::string_view key) {
    if (const core::JsonValue* v = o.find(key))
        if (const std::string* s = v->as_string(); s && !s->empty()) return *s;
    return std::nullopt;
}

} // namespace

std::optional<std::string> axis_quantity(const core::ExtraMap& extra) {
    const core::json::Object* axis = axis_object(extra);
    if (!axis) return std::nullopt;
    const core::JsonValue* q = axis->find("quantity");
    const std::string* text = q ? q->as_string() : nullptr;
    if (!text || text->empty() || *text == "time" || *text == "retention_time" ||
        *text == "retention_volume")
        return std::nullopt;
    return *text;
}

bool bands_are_minima(std::string_view channel_name, std::string_view unit,
                      std::string_view y_quantity) {
    for (std::string_view text : {channel_name, unit, y_quantity}) {
        const std::string lower = core::text::to_ascii_lower(text);
        if (lower.find("transmittance") != std::string::npos ||
            lower.find("reflectance") != std::string::npos || lower == "%t" || lower == "%r")
            return true;
    }
    return false;
}

std::string y_quantity(const core::ExtraMap& extra, std::string_view channel_name) {
    if (auto it = extra.find("y_quantity"); it != extra.end())
        if (const std::string* s = it->second.as_string()) return *s;
    return std::string(channel_name);
}

core::Result<TraceSpectrum>
read_trace_spectrum(const core::Dataset& dataset, const std::vector<core::TraceInfo>& traces,
                    std::uint32_t ti, std::optional<std::uint32_t> channel, std::uint32_t sweep) {
    const core::TraceInfo* t = nullptr;
    for (const auto& candidate : traces)
        if (candidate.index == ti) t = &candidate;
    if (!t)
        return core::fail(core::error::usage_error(
            fmt::format("trace {} out of range (file has {} traces)", ti, traces.size())));
    const auto quantity = axis_quantity(t->extra);
    if (!quantity)
        return core::fail(core::error::unsupported_error(
            fmt::format("trace {} ({}) as a spectrum: its axis is time", ti,
                        t->name.value_or("unnamed")),
            "Time signals and chromatograms are integrated by retention time (`analyze peaks "
            "--integrate A-B`).",
            "bands"));
    if (sweep >= t->sweep_count)
        return core::fail(core::error::usage_error(fmt::format(
            "sweep {} out of range (trace {} has {} sweeps)", sweep, ti, t->sweep_count)));
    const core::json::Object& axis_o = *axis_object(t->extra);
    TW_TRY(axis, read_axis(axis_o, *t));
    const std::size_t n_channels = t->channels.size();
    std::size_t signal = 0;
    if (channel) {
        if (*channel >= n_channels || (axis.irregular && *channel == axis.channel))
            return core::fail(core::error::usage_error(fmt::format(
                "channel {} is not a signal channel of trace {} ({} channels{})", *channel, ti,
                n_channels,
                axis.irregular ? fmt::format(", {} is the axis", axis.channel) : std::string())));
        signal = *channel;
    } else {
        while (signal < n_channels && axis.irregular && signal == axis.channel)
            ++signal;
        if (signal >= n_channels)
            return core::fail(
                core::error::usage_error(fmt::format("trace {} has no signal channel", ti)));
    }
    const std::uint64_t count = core::trace::sweep_fields(*t, sweep);
    if (count > kMaxPoints)
        return core::fail(core::error::unsupported_error(
            fmt::format("a spectrum of {} points", count),
            "Narrow the data first (`trace --x-range`), or analyse fewer points.", "bands"));
    std::vector<std::pair<double, double>> pairs;
    pairs.reserve(std::min(count, kChunk));
    std::uint64_t pos = 0;
    while (pos < count) {
        const std::uint64_t want = std::min(kChunk, count - pos);
        TW_TRY(slice, dataset.read_trace(ti, sweep, pos, want));
        if (slice.channels.size() <= signal)
            return core::fail(
                core::error::other_error(fmt::format("reader returned no channel {}", signal)));
        const auto& values = slice.channels[signal];
        const std::vector<double>* xs = axis.irregular && axis.channel < slice.channels.size()
                                            ? &slice.channels[axis.channel]
                                            : nullptr;
        for (std::size_t i = 0; i < values.size(); ++i) {
            double x = std::numeric_limits<double>::quiet_NaN();
            if (!axis.irregular)
                x = axis.first + axis.step * static_cast<double>(pos + i);
            else if (xs && i < xs->size())
                x = (*xs)[i];
            if (std::isfinite(x) && std::isfinite(values[i])) pairs.emplace_back(x, values[i]);
        }
        pos += values.size();
        if (values.empty() || values.size() < want) break;
    }
    const auto by_x = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(pairs.begin(), pairs.end(), by_x))
        std::stable_sort(pairs.begin(), pairs.end(), by_x);
    TraceSpectrum out;
    out.x.reserve(pairs.size());
    out.y.reserve(pairs.size());
    for (const auto& [x, y] : pairs) {
        out.x.push_back(x);
        out.y.push_back(y);
    }
    const core::SignalChannelInfo& ch = t->channels[signal];
    const std::size_t signal_channels = n_channels - (axis.irregular ? 1 : 0);
    out.label = t->name.value_or(fmt::format("trace {}", ti));
    if (signal_channels > 1) out.label += ": " + ch.name;
    out.x_quantity = *quantity;
    out.x_unit = nonempty_text(axis_o, "unit");
    out.y_quantity = y_quantity(t->extra, ch.name);
    if (ch.unit && !ch.unit->empty()) out.intensity_unit = ch.unit;
    out.trace = ti;
    out.sweep = sweep;
    out.channel = static_cast<std::uint32_t>(signal);
    out.bands_are_minima = bands_are_minima(ch.name, ch.unit.value_or(""), out.y_quantity);
    return out;
}

namespace {

double half_mid(double p, double q) {
    if (std::fabs(p) > kHalfMax || std::fabs(q) > kHalfMax) return p / 2 + q / 2;
    return (p + q) / 2;
}

// Trapezoid sums over [a, b] of g(k), from 0 in axis order.
template <class G>
double region_sum(const std::vector<double>& x, std::size_t a, std::size_t b, G&& g) {
    double sum = 0;
    for (std::size_t k = a; k < b; ++k)
        sum += (x[k + 1] - x[k]) * half_mid(g(k), g(k + 1));
    return sum;
}

core::Result<SpectralRegion> region_of(const TraceSpectrum& sp, double sign, double a, double b,
                                       std::uint32_t number, peaks::RegionBaseline baseline,
                                       const std::vector<peaks::Peak>& detected) {
    double lo = std::fmin(a, b);
    double hi = std::fmax(a, b);
    if (lo == hi || !std::isfinite(lo) || !std::isfinite(hi))
        return core::fail(core::error::usage_error(
            fmt::format("region {}:{} needs two different finite axis values", short_number(a),
                        short_number(b))));
    const auto& x = sp.x;
    const auto first = std::lower_bound(x.begin(), x.end(), lo);
    const auto last = std::upper_bound(x.begin(), x.end(), hi);
    const auto k = last > first ? static_cast<std::size_t>(last - first) : 0;
    if (k < 2)
        return core::fail(core::error::usage_error(fmt::format(
            "region {}:{} holds {} sample(s); at least 2 are needed (the spectrum spans {}..{})",
            short_number(lo), short_number(hi), k, short_number(x.front()),
            short_number(x.back()))));
    const auto i0 = static_cast<std::size_t>(first - x.begin());
    const std::size_t i1 = i0 + k - 1;
    SpectralRegion r;
    r.number = number;
    r.from = lo;
    r.to = hi;
    r.x_first = x[i0];
    r.x_last = x[i1];
    r.points = static_cast<std::uint32_t>(k);
    r.baseline = peaks::region_baseline_name(baseline);
    if (baseline == peaks::RegionBaseline::Linear) {
        r.baseline_start = sp.y[i0];
        r.baseline_end = sp.y[i1];
    }
    const auto base = [&](std::size_t i) {
        if (r.x_last == r.x_first) return r.baseline_start;
        return r.baseline_start +
               (r.baseline_end - r.baseline_start) * (x[i] - r.x_first) / (r.x_last - r.x_first);
    };
    r.area = region_sum(x, i0, i1, [&](std::size_t i) { return sp.y[i] - base(i); });
    r.area_no_baseline = region_sum(x, i0, i1, [&](std::size_t i) { return sp.y[i]; });
    std::size_t best = i0;
    for (std::size_t i = i0 + 1; i <= i1; ++i)
        if (sign * (sp.y[i] - base(i)) > sign * (sp.y[best] - base(best))) best = i;
    r.max_x = x[best];
    r.max_height = sign * (sp.y[best] - base(best));
    r.max_value = sp.y[best];
    const double area =
        region_sum(x, i0, i1, [&](std::size_t i) { return sign * (sp.y[i] - base(i)); });
    if (area > 0) {
        const double moment =
            region_sum(x, i0, i1, [&](std::size_t i) { return x[i] * sign * (sp.y[i] - base(i)); });
        const double centroid = moment / area;
        if (std::isfinite(centroid)) r.centroid = centroid;
    }
    for (const peaks::Peak& p : detected)
        if (lo <= p.rt_min && p.rt_min <= hi) {
            r.peaks.push_back(p.number);
            r.peaks_area += p.area;
        }
    return r;
}

Band band_from_peak(const peaks::Peak& p, const TraceSpectrum& sp, double sign) {
    Band b;
    b.number = p.number;
    b.points = p.points;
    b.x = p.rt_min;
    b.start = p.start_min;
    b.end = p.end_min;
    b.height = p.height;
    b.area = p.area;
    b.area_percent = p.area_percent;
    b.width_half = p.width_half_min;
    b.snr = p.snr;
    b.baseline_code = p.baseline_code;
    b.baseline_reason = p.baseline_reason;
    b.baseline_start = sign * p.baseline_start;
    b.baseline_end = sign * p.baseline_end;
    const auto& x = sp.x;
    const auto first = std::lower_bound(x.begin(), x.end(), b.start);
    const auto last = std::upper_bound(x.begin(), x.end(), b.end);
    if (last - first >= 2) {
        const auto i0 = static_cast<std::size_t>(first - x.begin());
        const auto i1 = static_cast<std::size_t>(last - x.begin()) - 1;
        // The peak's own baseline in the flipped signal, from start to end.
        const double s0 = p.baseline_start;
        const double s1 = p.baseline_end;
        const auto base = [&](std::size_t i) {
            if (!(b.end > b.start)) return s0;
            return s0 + (s1 - s0) * (x[i] - b.start) / (b.end - b.start);
        };
        const auto above = [&](std::size_t i) { return sign * sp.y[i] - base(i); };
        const double area = region_sum(x, i0, i1, above);
        if (area > 0) {
            const double moment =
                region_sum(x, i0, i1, [&](std::size_t i) { return x[i] * above(i); });
            const double centroid = moment / area;
            if (std::isfinite(centroid)) b.centroid = centroid;
        }
    }
    return b;
}

} // namespace

core::Result<SpectrumAnalysis>
analyze_spectrum(const TraceSpectrum& sp, const peaks::PeakDetectionOptions& options,
                 const std::vector<std::pair<double, double>>& windows,
                 peaks::RegionBaseline baseline) {
    if (sp.x.empty())
        return core::fail(core::error::usage_error(
            fmt::format("{}: the spectrum has no finite samples", sp.label)));
    const double sign = sp.bands_are_minima ? -1.0 : 1.0;
    std::vector<double> flipped(sp.y.size());
    for (std::size_t i = 0; i < sp.y.size(); ++i)
        flipped[i] = sign * sp.y[i];
    peaks::PeakDetectionOptions o = options;
    o.rt_range.reset();
    TW_TRY(detection, peaks::detect_peaks(sp.x, flipped, o));
    SpectrumAnalysis out;
    for (std::size_t w = 0; w < windows.size(); ++w) {
        TW_TRY(region, region_of(sp, sign, windows[w].first, windows[w].second,
                                 static_cast<std::uint32_t>(w + 1), baseline, detection.peaks));
        out.regions.push_back(std::move(region));
    }
    for (const peaks::Peak& p : detection.peaks) {
        const bool inside = out.regions.empty() ||
                            std::any_of(out.regions.begin(), out.regions.end(), [&](const auto& r) {
                                return r.from <= p.rt_min && p.rt_min <= r.to;
                            });
        if (inside) out.peaks.push_back(band_from_peak(p, sp, sign));
    }
    if (sp.bands_are_minima)
        out.notes.push_back(fmt::format(
            "{}: bands are minima; band heights and areas are depths below the baseline, region "
            "areas are signed (negative over an absorption band). Convert to absorbance for "
            "quantitative band areas.",
            sp.y_quantity));
    out.label = sp.label;
    out.source = fmt::format("trace {} sweep {}", sp.trace, sp.sweep);
    out.trace = sp.trace;
    out.sweep = sp.sweep;
    out.channel = sp.channel;
    out.x_quantity = sp.x_quantity;
    out.x_unit = sp.x_unit;
    out.y_quantity = sp.y_quantity;
    out.intensity_unit = sp.intensity_unit;
    out.area_unit = fmt::format("{}\u00b7{}", sp.intensity_unit.value_or(sp.y_quantity),
                                sp.x_unit.value_or("x"));
    out.points = sp.x.size();
    out.x_min = sp.x.front();
    out.x_max = sp.x.back();
    out.bands_are_minima = sp.bands_are_minima;
    const peaks::DetectionMethod& m = detection.method;
    out.method.smoothing = m.smoothing;
    out.method.smooth_window_points = m.smooth_window_points;
    out.method.noise = m.noise;
    out.method.noise_method = m.noise_method;
    out.method.min_snr = m.min_snr;
    out.method.min_height = m.min_height;
    out.method.min_width = m.min_width_min;
    out.method.baseline = m.baseline;
    out.method.region_baseline = peaks::region_baseline_name(baseline);
    out.peak_count = static_cast<std::uint32_t>(out.peaks.size());
    return out;
}

} // namespace tarnwhistle::quant::bands
