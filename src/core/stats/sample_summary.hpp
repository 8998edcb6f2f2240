#pragma once
// The mergeable summary of samples of one pixel type: counts, running mean and squared
// deviations, extremes, zero and saturation counts, and the distribution of values by key.

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/pixel_type.hpp"

namespace tarnwhistle::core::stats {

// A saturation level an image declares below its pixel type's own (a 12-bit uint16 image declares
// 4095). `source` is static text naming the info field it came from.
struct DeclaredLevel {
    double level = 0.0;
    std::string_view source{};
};

// (value key, count) pairs in ascending key order, keys unique.
using Distribution = std::vector<std::pair<std::int64_t, std::uint64_t>>;

// Distributions hold at most this many exact keys before they are coarsened.
inline constexpr std::size_t kMaxExactKeys = 131'072;
// Coarse keys keep the sign, the exponent and the first 8 fraction bits.
inline constexpr int kCoarseShift = 44;

struct SampleSummary {
    std::optional<double> full_scale{}; // the largest value of an integer type
    std::uint64_t count = 0;            // finite samples
    std::uint64_t non_finite = 0;       // NaN and ±infinity; in no other field
    double mean = 0.0;
    double m2 = 0.0; // sum of squared deviations from the mean
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    std::uint64_t zero_count = 0;
    std::uint64_t full_scale_count = 0; // samples equal to full_scale
    std::optional<DeclaredLevel> declared{};
    std::uint64_t declared_count = 0;
    Distribution distribution{};
    bool conflict = false; // merged summaries disagreed about the declared level
    bool integer = false;
    bool exact = true; // false once the distribution keys were coarsened
};

// The key under which a finite value is counted: 0 for ±0, else the bits as a signed integer with
// all but the sign inverted for negative values, so keys order as the values do.
std::int64_t value_key(double value);

// The saturation level of a pixel type: its largest value as a double; none for float types.
std::optional<double> full_scale(PixelType type);
bool is_integer_type(PixelType type);

// The summary of no sample. A declared level is kept only when it lies strictly below the type's
// level.
SampleSummary empty_summary(PixelType type, const std::optional<DeclaredLevel>& declared);

// Adds `other` into `into`: counts, moments, extremes, the declared level (marking a mix) and the
// distributions (coarsened when either is coarse or the union grows past the exact limit).
void merge_summary(SampleSummary& into, const SampleSummary& other);

// Shifts every key to its coarse form, adding the counts of keys that meet, and clears exact.
void to_buckets(SampleSummary& summary);

} // namespace tarnwhistle::core::stats
