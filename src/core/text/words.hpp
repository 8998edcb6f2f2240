#pragma once
// Words of a UTF-8 text: the non-empty pieces between runs of Unicode white space.

#include <string>
#include <string_view>
#include <vector>

namespace tarnwhistle::core::text {

// Views into `utf8`, in order. Bytes that are not well-formed UTF-8 belong to words.
std::vector<std::string_view> white_space_words(std::string_view utf8);

// The words joined with single blanks: no white space at the ends, inner runs made one blank.
std::string collapse_white_space(std::string_view utf8);

} // namespace tarnwhistle::core::text
