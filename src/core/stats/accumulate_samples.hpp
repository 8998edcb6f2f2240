#pragma once
// Finishing a summary into the reported statistics: extremes, moments, percentiles, zero and
// saturation figures and an optional histogram, all read from the summary's value distribution.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/stats/sample_summary.hpp"

namespace tarnwhistle::core::stats {

// The histogram bins a caller may ask for.
inline constexpr std::uint32_t kMaxBins = 65'536;

struct Percentiles {
    double p1 = 0.0;
    double p5 = 0.0;
    double p50 = 0.0;
    double p95 = 0.0;
    double p99 = 0.0;
};

struct Histogram {
    bool log = false;
    std::vector<double> edges{};                // one more than the bins
    std::vector<std::uint64_t> counts{};        // one per bin
    std::optional<std::uint64_t> nonpositive{}; // log scale only: samples ≤ 0, left out
};

struct PixelStats {
    std::uint64_t count = 0;
    std::uint64_t non_finite = 0;
    std::optional<double> min{};
    std::optional<double> max{};
    std::optional<double> mean{};
    std::optional<double> std{}; // population deviation
    std::optional<Percentiles> percentiles{};
    bool exact = true;
    double zero_fraction = 0.0;
    // Present for pixel types with a full scale (the integer types).
    std::optional<double> saturated_fraction{};
    std::optional<std::uint64_t> saturated_count{};
    std::optional<double> saturation_level{};
    std::optional<std::string_view> saturation_basis{};  // "pixel_type" or "significant_bits"
    std::optional<std::string_view> saturation_source{}; // with "significant_bits" only
    std::optional<Histogram> histogram{};
};

struct ComponentStats {
    std::uint32_t sample = 0;
    std::optional<std::string_view> name{}; // red, green, blue, alpha for 3- and 4-sample pixels
    PixelStats stats{};
};

// The value a distribution key stands for: the exact value, or the middle of its bucket clamped
// to the summary's extremes.
double key_value(const SampleSummary& summary, std::int64_t key);

// Finishes a summary; bins 0 asks for no histogram. The summary is only read.
PixelStats accumulate_samples(const SampleSummary& summary, std::uint32_t bins, bool log);

// The finished statistics of each component summary, named by colour for 3- and 4-sample pixels.
std::vector<ComponentStats> component_name(std::span<const SampleSummary> components,
                                           std::uint32_t samples_per_pixel, std::uint32_t bins,
                                           bool log);

} // namespace tarnwhistle::core::stats
