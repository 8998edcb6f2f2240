#pragma once
// The acquisition and processing facts of a Bruker experiment shared by its summary, reads and
// checks: parameter lookups as JSON, the chemical-shift axis, the digital-filter group delay, the
// software named by the acquisition title, and the decoding of stored samples.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/extra_map.hpp"
#include "nmr/bruker_params.hpp"

namespace tarnwhistle::nmr::bruker {

// The first parameter of that name as a JSON number (Int as integer, finite Float as float).
std::optional<core::JsonValue> param_number(const ParameterFile& file, std::string_view name);
// The first parameter of that name when it is a non-blank Text, trimmed.
std::optional<core::JsonValue> param_text(const ParameterFile& file, std::string_view name);
// Sets the key only when a value is present.
void put_extra(core::ExtraMap& map, std::string key, std::optional<core::JsonValue> value);

// The ppm axis of a processing file for n points; none without OFFSET, SW_p and SF, or for n or
// SF of 0.
std::optional<core::JsonValue> chemical_shift_axis(const ParameterFile& file, std::uint64_t n);

struct GroupDelay {
    std::optional<double> points{};
    std::string source{}; // where the points came from, or why there are none
};
GroupDelay group_delay(const ParameterFile& acqus);

struct Software {
    std::string name{};
    std::optional<std::string> version{};
};
std::optional<Software> software_from_title(const ParameterFile& file);

// 2^NC of a parameter file (NC clamped to -1000…1000; 0 when absent).
std::int64_t normalization_exponent(const ParameterFile& file, std::string_view name);

// Stored int32 or float64 values in either byte order, appended to `out` unscaled; trailing bytes
// that do not fill a value are ignored.
void decode_samples(std::span<const std::uint8_t> bytes, bool float64, bool big_endian,
                    std::vector<double>& out);

} // namespace tarnwhistle::nmr::bruker
