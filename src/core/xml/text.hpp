#pragma once
// Byte-level helpers shared by the XML pull reader and the document tree: UTF-8 checks, names,
// character references and attribute-value normalisation.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/text/utf16.hpp"
#include "core/text/utf8_decode.hpp"

namespace tarnwhistle::core::xml {

// The XML white-space bytes: space, tab, line feed, carriage return.
constexpr bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

using text::valid_utf8_prefix;

// The length of the longest prefix of `bytes` that does not end inside a UTF-8 sequence.
std::size_t complete_utf8_prefix(std::string_view bytes);

// The part of a qualified name after its last ':' (the whole name when it has none).
std::string_view local_name(std::string_view qualified);
// The part before the last ':' (empty when there is none).
std::string_view name_prefix(std::string_view qualified);

// Whether `name` has the shape of an XML name (a name-start byte, then name bytes; bytes above
// 0x7F are taken as name characters without a table lookup).
bool is_xml_name(std::string_view name);

// Whether the code point may appear in an XML 1.0 document.
bool is_xml_char(char32_t c);

using text::append_utf8;

// The replacement of a predefined entity (lt, gt, amp, quot, apos); none for other names.
std::optional<char> predefined_entity(std::string_view name);

// The code point of a character reference body ("#65", "#x41"): none when the digits are
// malformed, the value is 0, a surrogate, past U+10FFFF or not an XML character.
std::optional<char32_t> character_reference(std::string_view body);

// An attribute value as written between its quotes, with references replaced and white space
// normalised as XML 1.0 prescribes (tab, line feed and carriage return each become a space, a
// carriage-return/line-feed pair one space). Only the predefined entities and character
// references are known; none when the value holds any other reference, a bad character
// reference or a stray '&'.
std::optional<std::string> normalize_attribute_value(std::string_view raw);

} // namespace tarnwhistle::core::xml
