#pragma once
// The points of one spectrum record of a ChemStation .uv (diode array) or .ms (mass spectrum)
// file.
//
//   .uv record, little-endian: 0 u16 tag (67 integer points, 70 doubles), 2 u16 length in bytes,
//     4 u32 time ms, 8/10/12 u16 first, last, step wavelength in 0.05 nm; points from 22 (i16
//     deltas with 00 80 + i32 absolute escapes, or doubles).
//   .ms record, big-endian: 0 u16 length in words, 2 u32 time ms, 12 u16 point count n,
//     18 + 4j u16 m/z × 20 and u16 intensity (2-bit exponent of 8, 14-bit mantissa),
//     24 + 4n u32 total ion current.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace tarnwhistle::chrom::chemstation_dataset {

struct MsScan {
    std::vector<double> mz{};
    std::vector<float> intensity{};
    std::uint32_t total_ion_current = 0;
};

// The raw points of a diode-array record, or the message of what is wrong with it.
tl::expected<std::vector<double>, std::string>
decode_uv_spectrum(std::span<const std::uint8_t> record, std::uint32_t point_count);

// The pairs and total ion current of a mass-spectrum record, or the message of what is wrong.
tl::expected<MsScan, std::string> decode_ms_scan(std::span<const std::uint8_t> record,
                                                 std::uint32_t point_count);

} // namespace tarnwhistle::chrom::chemstation_dataset
