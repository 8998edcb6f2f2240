#pragma once
// ZVI tag streams: numbered, typed values (integers, floats, dates, texts, blobs) and the rules
// every consumer reads them by.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/json/value.hpp"

namespace tarnwhistle::zvi::tags {

struct Empty {};
struct Date {
    double days = 0; // since 1899-12-30
};
struct Blob {
    std::uint32_t bytes = 0;
};
struct Opaque {};
using TagValue = std::variant<Empty, std::int64_t, double, Date, bool, std::string, Blob, Opaque>;

struct Tag {
    TagValue value{};
    std::uint32_t id = 0;
    std::int64_t attribute = 0;
};

struct TagSet {
    std::vector<Tag> entries{};
    std::int64_t header = 0;
    std::int64_t unread = 0; // entries announced but not read
};

// One typed value at `pos`: the value and the position after it, or none.
std::optional<std::pair<TagValue, std::size_t>> read_variant(std::span<const std::uint8_t> bytes,
                                                             std::size_t pos);
// The tag set of a stream, or none when its header or count does not read.
std::optional<TagSet> parse_tags(std::span<const std::uint8_t> bytes);

// An integer, or a finite float without a fraction (saturated to 64 bits).
std::optional<std::int64_t> integer_of(const TagValue& v);
// Int, Float and Date as a float.
std::optional<double> number_of(const TagValue& v);

// The first entry with the id decides.
const Tag* first(const TagSet& set, std::uint32_t id);
std::optional<std::int64_t> tag_integer(const TagSet& set, std::uint32_t id);
std::optional<double> tag_number(const TagSet& set, std::uint32_t id);
// A Text whose trimmed form is not empty, trimmed.
std::optional<std::string> tag_text(const TagSet& set, std::uint32_t id);
// A Text kept as stored when its trimmed form is not empty.
std::optional<std::string> tag_text_as_stored(const TagSet& set, std::uint32_t id);

// One member per distinct id (the first entry), by ascending id.
core::json::Value tags_json(const TagSet& set);

} // namespace tarnwhistle::zvi::tags
