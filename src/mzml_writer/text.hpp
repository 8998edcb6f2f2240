#pragma once
// The small text writers of the mzML export: attribute escaping, cvParam elements, numbers,
// XML ids, unique ids, zlib and base64.

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tarnwhistle::mzml_writer {

// Quotes, ampersands, apostrophes and angle brackets as entities; control characters other than
// tab, line feed and carriage return dropped; everything else unchanged.
std::string escape_attribute(std::string_view text);
void append_escaped(std::string& out, std::string_view text);

// <cvParam cvRef="{prefix}" accession="{accession}" name="{name}" value="{value, escaped}"/>
std::string cv_param(std::string_view accession, std::string_view name, std::string_view value);
// The same with a unit; the cvRef is "MS", the unit's cvRef its accession's prefix.
std::string cv_param_with_unit(std::string_view accession, std::string_view name,
                               std::string_view value, std::string_view unit_accession,
                               std::string_view unit_name);

// Shortest round-trip decimal in plain notation, ".0" added to integers; "NaN", "inf", "-inf".
std::string number_text(double value);
// Shortest plain decimal that reads back as the same 32-bit float when the value is one, else as
// the same double; no ".0" added.
std::string compact_number_text(double value);

// Letters, digits, '-', '.', '_' kept, every other character '_'; a leading '_' when the result
// does not start with a letter or '_'.
std::string xml_id(std::string_view text);

// The candidate, or "{candidate} (2)", "(3)", … whichever is free; the answer joins `used`.
std::string unique_id(const std::string& candidate, std::set<std::string>& used);

[[nodiscard]] core::Result<std::vector<std::uint8_t>>
zlib_compress(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::span<const std::uint8_t> bytes);

// XXH3-128 of the bytes, low and high halves.
struct Digest {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    bool operator==(const Digest&) const = default;
};
Digest digest_of(std::span<const std::uint8_t> bytes);

} // namespace tarnwhistle::mzml_writer
