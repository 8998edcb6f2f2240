#pragma once
// Per-channel summary rows of a trace window (minimum, maximum, mean, standard deviation, where
// the extremes lie), and the chunked read of selected channels of one sweep.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/dataset.hpp"

namespace tarnwhistle::core::trace {

struct TraceExtremum {
    double value = 0.0;
    std::optional<double> time{}; // when the trace supplies one per sample
    std::uint64_t index = 0;      // within the sweep
    std::optional<double> axis_position{};
};

// The accumulator of one channel over a window, filled by the caller one sample at a time. Sums
// are taken relative to `shift` (the first finite sample) to keep the variance precise.
struct TraceChannelStats {
    std::optional<double> shift{};
    std::optional<TraceExtremum> minimum{}; // first occurrence of the smallest finite sample
    std::optional<TraceExtremum> maximum{};
    std::uint64_t samples = 0; // finite or not
    std::uint64_t finite = 0;
    double sum = 0.0;
    double sum_of_squares = 0.0;
};

struct TimeBase {
    double start_s = 0.0;
    double rate_hz = 0.0;
};

struct Axis {
    double first = 0.0;
    double step = 0.0;
};

// How sample indices become times and axis positions.
struct TraceAbscissa {
    std::optional<TimeBase> time_base{};
    std::optional<Axis> axis{};
};

struct TraceChannelSummary {
    std::optional<double> minimum{};
    std::optional<double> maximum{};
    std::optional<double> mean{};
    std::optional<double> standard_deviation{}; // population
    std::optional<std::uint64_t> argmin{};
    std::optional<std::uint64_t> argmax{};
    std::optional<double> time_of_minimum{};
    std::optional<double> time_of_maximum{};
    std::optional<double> axis_of_minimum{};
    std::optional<double> axis_of_maximum{};
    std::uint64_t samples = 0;
    std::uint64_t finite = 0;
    std::string channel_name{};
    std::vector<double> values{};
    std::optional<std::string> unit{};
    std::uint32_t channel = 0;
};

// One row per position of the three lists (as many as the shortest has). Every channel index
// must be a channel of the trace.
std::vector<TraceChannelSummary> channel_summaries(std::span<const std::uint32_t> channels,
                                                   std::span<const TraceChannelStats> stats,
                                                   std::vector<std::vector<double>> values,
                                                   const TraceInfo& trace,
                                                   const TraceAbscissa& abscissa);

// The read_trace operation of some data set: (trace, sweep, first sample, most samples).
using TraceReader =
    std::function<Result<TraceSlice>(std::uint32_t, std::uint32_t, std::uint64_t, std::uint64_t)>;

// The first `total` samples of the listed channels of one sweep, read in growing chunks; fewer
// when the reader runs out. A listed channel the reader does not answer is an error.
[[nodiscard]] Result<std::vector<std::vector<double>>>
channel_index(const TraceReader& reader, std::uint32_t trace, std::uint32_t sweep,
              std::uint64_t total, std::span<const std::uint32_t> channels);
// The same over a data set's read_trace.
[[nodiscard]] Result<std::vector<std::vector<double>>>
channel_index(const Dataset& dataset, std::uint32_t trace, std::uint32_t sweep, std::uint64_t total,
              std::span<const std::uint32_t> channels);

} // namespace tarnwhistle::core::trace
