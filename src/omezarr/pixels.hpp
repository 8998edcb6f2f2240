#pragma once
// Interleaved planes split into one plane per sample and joined back, and the value range of a
// sample plane; each works in fixed pieces on the work pool, so results never depend on the
// number of threads.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "core/bytes.hpp"
#include "core/pixel_type.hpp"

namespace tarnwhistle::omezarr::pixels {

// (min, max) of the values seen; (+inf, -inf) when none was.
struct ChannelRange {
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
};

// Keeps the stored bound where the new one is NaN.
void merge_range(ChannelRange& into, const ChannelRange& from);

// One buffer per sample; with fewer than two samples a copy of the whole input. A trailing
// partial pixel is dropped.
std::vector<core::Bytes> split_samples(std::span<const std::uint8_t> plane, std::uint32_t samples,
                                       std::size_t sample_size);

// The interleaved plane of the given sample planes (as many pixels as the shortest holds); one
// plane is copied as it is.
core::Bytes join_samples(std::span<const core::Bytes> planes, std::size_t sample_size);

// Smallest and largest sample (NaN never enters); 64-bit integers and complex give (+inf, -inf).
ChannelRange sample_range(std::span<const std::uint8_t> plane, core::PixelType type);

} // namespace tarnwhistle::omezarr::pixels
