#pragma once
// Running statistics of one sample component of a plane: 8- and 16-bit samples are counted in a
// fixed table, every other type in a running summary with a hash map of value keys.

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/stats/sample_summary.hpp"

namespace tarnwhistle::core::stats {

class SampleAccumulator {
public:
    SampleAccumulator(SampleAccumulator&&) = default;
    SampleAccumulator& operator=(SampleAccumulator&&) = default;

private:
    friend SampleAccumulator saturation(PixelType, const std::optional<DeclaredSaturation>&,
                                        std::uint64_t, std::uint64_t);
    friend void accumulate_plane(SampleAccumulator&, std::span<const std::uint8_t>);
    friend SampleSummary finish_accumulator(SampleAccumulator&&);

    SampleAccumulator() = default;

    SampleSummary template_{};
    std::uint64_t component_ = 0;
    std::uint64_t step_ = 1;
    PixelType type_ = PixelType::Uint8;
    std::vector<std::uint64_t> bins_{}; // int8, int16, uint8, uint16: count per value
    SampleSummary running_{};           // every other type
    std::unordered_map<std::int64_t, std::uint64_t> keys_{};
    bool exact_ = true;
};

// An accumulator taking the samples component, component + step, … of a plane, the step being the
// component count (1 when 0).
SampleAccumulator saturation(PixelType type, const std::optional<DeclaredSaturation>& declared,
                             std::uint64_t component, std::uint64_t component_count);

// Adds the accumulator's samples of the data (whole little-endian samples; a trailing partial
// sample is ignored).
void accumulate_plane(SampleAccumulator& accumulator, std::span<const std::uint8_t> data);

// The summary of everything accumulated, merged into the accumulator's template.
SampleSummary finish_accumulator(SampleAccumulator&& accumulator);

// Sample i of the data as a double: integers converted (64-bit ones rounded), floats widened,
// complex samples as their magnitude. The data must hold sample i.
double sample_as_f64(PixelType type, std::span<const std::uint8_t> data, std::uint64_t i);

} // namespace tarnwhistle::core::stats
