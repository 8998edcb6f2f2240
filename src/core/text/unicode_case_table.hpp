#pragma once
// The case-mapping table that the build generates from the Unicode Character Database
// (scripts/gen_unicode_case.py). Read it through core/text/unicode_case.hpp.

#include <cstdint>
#include <span>
#include <string_view>

namespace tarnwhistle::core::text::case_table {

// How one code point maps: per direction, a delta to add to the code point, or (when the
// sequence offset is not 0) the offset in `sequences` of a length followed by the code points.
struct CaseRecord {
    std::int32_t lower_delta;
    std::int32_t upper_delta;
    std::uint16_t lower_sequence;
    std::uint16_t upper_sequence;
};

struct CaseTables {
    std::span<const std::uint8_t> stage1;  // per block of 2^shift code points: its block number
    std::span<const std::uint16_t> stage2; // blocks of record indices; 0 maps to itself
    std::span<const CaseRecord> records;
    std::span<const char32_t> sequences;
    unsigned shift;
    std::string_view unicode_version;
};

extern const CaseTables kTables;

} // namespace tarnwhistle::core::text::case_table
