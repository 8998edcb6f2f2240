#pragma once
// One image file directory of a TIFF file: its entries with their decoded values, and what the
// walk of the directory chain found wrong.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarnwhistle::tiff {

// A decoded tag value; every kind holds a list.
struct TagValue {
    enum class Kind : std::uint8_t { Unsigned, Signed, Float, Text, Bytes };
    std::variant<std::vector<std::uint64_t>, std::vector<std::int64_t>, std::vector<double>,
                 std::string, std::vector<std::uint8_t>>
        data;

    Kind kind() const { return static_cast<Kind>(data.index()); }
    const std::vector<std::uint64_t>* as_unsigned() const { return std::get_if<0>(&data); }
    const std::vector<std::int64_t>* as_signed() const { return std::get_if<1>(&data); }
    const std::vector<double>* as_float() const { return std::get_if<2>(&data); }
    const std::string* as_text() const { return std::get_if<3>(&data); }
    const std::vector<std::uint8_t>* as_bytes() const { return std::get_if<4>(&data); }
};

struct IfdEntry {
    std::uint16_t tag = 0;
    std::uint16_t field_type = 0;
    std::uint64_t count = 0;
    std::optional<std::uint64_t> value_offset; // absent for a value stored inside the entry
    TagValue value;
};

struct Ifd {
    std::vector<IfdEntry> entries; // sorted by tag, one per tag
    std::uint64_t offset = 0;      // of the entry count
    std::uint64_t next_offset = 0; // 0 ends the chain

    const IfdEntry* entry(std::uint16_t tag) const;
    // Unsigned as is, bytes widened, signed only when none is negative; none otherwise.
    std::optional<std::vector<std::uint64_t>> unsigned_values(std::uint16_t tag) const;
    // Unsigned converted, floats as they are; empty otherwise.
    std::vector<double> float_values(std::uint16_t tag) const;
};

struct ContainerIssue {
    std::string_view
        check; // "ifd_cycle", "bad_ifd_offset", "too_many_ifds", "bad_field", "truncated"
    std::string message;
    std::uint64_t offset = 0;
};

// The byte size of one element of a TIFF field type; 0 for a type that is not read.
std::uint32_t field_type_size(std::uint16_t field_type);

// The value of `count` elements of `field_type` held in `bytes` (exactly size × count bytes).
TagValue decode_tag_value(std::uint16_t field_type, const std::uint8_t* bytes, std::size_t size,
                          bool big_endian);

} // namespace tarnwhistle::tiff
