#include "core/trace/channel_summary.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/trace/trace_keys.hpp"

namespace tarnwhistle::core::trace {

namespace {

std::optional<double> time_of(const TraceExtremum& e, const TraceAbscissa& abscissa) {
    if (e.time) return decimal_exponent(e.time);
    if (!abscissa.time_base) return std::nullopt;
    const TimeBase& base = *abscissa.time_base;
    return decimal_exponent(static_cast<double>(e.index) / base.rate_hz + base.start_s);
}

std::optional<double> axis_of(const TraceExtremum& e, const TraceAbscissa& abscissa) {
    if (e.axis_position) return decimal_exponent(e.axis_position);
    if (!abscissa.axis) return std::nullopt;
    return decimal_exponent(abscissa.axis->first +
                            static_cast<double>(e.index) * abscissa.axis->step);
}

constexpr std::uint64_t kFirstChunk = 4'096;
constexpr std::uint64_t kMaxChunk = 1'048'576;
constexpr std::uint64_t kValuesPerChunk = 8'388'608;

} // namespace

std::vector<TraceChannelSummary> channel_summaries(std::span<const std::uint32_t> channels,
                                                   std::span<const TraceChannelStats> stats,
                                                   std::vector<std::vector<double>> values,
                                                   const TraceInfo& trace,
                                                   const TraceAbscissa& abscissa) {
    const std::size_t rows = std::min({channels.size(), stats.size(), values.size()});
    std::vector<TraceChannelSummary> out;
    out.reserve(rows);
    for (std::size_t j = 0; j < rows; ++j) {
        const TraceChannelStats& s = stats[j];
        TraceChannelSummary row;
        if (s.finite > 0) {
            const double n = static_cast<double>(s.finite);
            const double m1 = s.sum / n;
            const double m2 = s.sum_of_squares / n;
            row.mean = s.shift.value_or(0.0) + m1;
            row.standard_deviation = std::sqrt(std::max(m2 - m1 * m1, 0.0));
        }
        if (s.minimum) {
            row.minimum = s.minimum->value;
            row.argmin = s.minimum->index;
            row.time_of_minimum = time_of(*s.minimum, abscissa);
            row.axis_of_minimum = axis_of(*s.minimum, abscissa);
        }
        if (s.maximum) {
            row.maximum = s.maximum->value;
            row.argmax = s.maximum->index;
            row.time_of_maximum = time_of(*s.maximum, abscissa);
            row.axis_of_maximum = axis_of(*s.maximum, abscissa);
        }
        row.samples = s.samples;
        row.finite = s.finite;
        const SignalChannelInfo& channel = trace.channels[channels[j]];
        row.channel_name = channel.name;
        row.unit = channel.unit;
        row.values = std::move(values[j]);
        row.channel = channels[j];
        out.push_back(std::move(row));
    }
    return out;
}

Result<std::vector<std::vector<double>>> channel_index(const TraceReader& reader,
                                                       std::uint32_t trace, std::uint32_t sweep,
                                                       std::uint64_t total,
                                                       std::span<const std::uint32_t> channels) {
    // Lists grow by appending: `total` may be a count declared by the file.
    std::vector<std::vector<double>> lists(channels.size());
    std::uint64_t done = 0;
    std::uint64_t chunk = kFirstChunk;
    while (done < total) {
        TW_TRY(slice, reader(trace, sweep, done, std::min(chunk, total - done)));
        if (slice.channels.empty() || slice.channels.front().empty()) break;
        const std::uint64_t k = slice.channels.size();
        chunk = std::max(chunk, std::clamp(kValuesPerChunk / k, kFirstChunk, kMaxChunk));
        for (std::size_t i = 0; i < channels.size(); ++i) {
            if (channels[i] >= k) {
                return fail(
                    error::other_error(fmt::format("reader returned no channel {}", channels[i])));
            }
            const std::vector<double>& part = slice.channels[channels[i]];
            lists[i].insert(lists[i].end(), part.begin(), part.end());
        }
        done += slice.channels.front().size();
    }
    return lists;
}

Result<std::vector<std::vector<double>>> channel_index(const Dataset& dataset, std::uint32_t trace,
                                                       std::uint32_t sweep, std::uint64_t total,
                                                       std::span<const std::uint32_t> channels) {
    return channel_index(
        [&dataset](std::uint32_t t, std::uint32_t s, std::uint64_t first, std::uint64_t most) {
            return dataset.read_trace(t, s, first, most);
        },
        trace, sweep, total, channels);
}

} // namespace tarnwhistle::core::trace
