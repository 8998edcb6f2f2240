#pragma once
// Base64 text (the standard alphabet) as bytes. ASCII white space between characters is ignored;
// '=' may only pad the last group.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace tarnwhistle::core::text {

struct Base64 {
    std::vector<std::uint8_t> bytes;
    std::uint64_t significant = 0; // characters other than white space, '=' included
};

// The bytes, or what is wrong ("invalid character 'x'", "truncated base64 quantum", …).
tl::expected<Base64, std::string> decode_base64(std::string_view text);

} // namespace tarnwhistle::core::text
