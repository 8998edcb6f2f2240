#pragma once
// Running statistics of one sample component of a plane: 8- and 16-bit samples are counted in a
// fixed table, every other type in a running summary with a hash map of value keys.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/stats/key_counts.hpp"
#include "core/stats/sample_summary.hpp"

namespace tarnwhistle::core::stats {

// Made by saturation, fed by accumulate_plane, consumed by into_summary; callers read none
// of its fields.
struct SampleAccumulator {
    SampleSummary template_summary{}; // empty summary of the type and declared level
    std::uint64_t offset = 0;         // index of the first sample taken
    std::uint64_t step = 1;           // distance between the samples taken
    PixelType type = PixelType::Uint8;
    std::vector<std::uint64_t> bins{}; // int8, int16, uint8, uint16: count per value
    SampleSummary running{};           // every other type
    KeyCounts keys{};
    bool exact = true;
};

// An accumulator taking the samples component, component + step, … of a plane, the step being the
// component count (1 when 0).
SampleAccumulator saturation(PixelType type, const std::optional<DeclaredLevel>& declared,
                             std::uint64_t component, std::uint64_t component_count);

// Adds the accumulator's samples of the data (whole little-endian samples; a trailing partial
// sample is ignored).
void accumulate_plane(SampleAccumulator& accumulator, std::span<const std::uint8_t> data);

// The summary of everything accumulated, merged into the accumulator's template.
SampleSummary into_summary(SampleAccumulator&& accumulator);

// Sample i of the data as a double: integers converted (64-bit ones rounded), floats widened,
// complex samples as their magnitude. The data must hold sample i.
double sample_as_f64(PixelType type, std::span<const std::uint8_t> data, std::uint64_t i);

} // namespace tarnwhistle::core::stats
