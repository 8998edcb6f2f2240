#pragma once
// Unicode lower and upper case of UTF-8 text, as Python's str.lower and str.upper map each code
// point: the unconditional full mappings (ß → SS, İ → i̇, ﬁ → FI), else the simple ones. The
// context-dependent final sigma and language-specific mappings are not applied. Bytes that are
// not well-formed UTF-8 pass unchanged.

#include <string>
#include <string_view>

namespace tarnwhistle::core::text {

std::string to_lower(std::string_view utf8);
std::string to_upper(std::string_view utf8);

// The Unicode version of the table, e.g. "15.0.0".
std::string_view case_table_unicode_version();

} // namespace tarnwhistle::core::text
