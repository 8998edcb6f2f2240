#pragma once
// The name of a piece of software without its version.

#include <string>
#include <string_view>

namespace tarnwhistle::core::text {

// The words before the first version word (one starting with a digit, or with v/V letters then a
// digit), without trailing "-", "," or "version"; the whole text trimmed when no word remains.
// "ZEN blue 3.6" → "ZEN blue", "Clampex version 10.7" → "Clampex", "3.2" → "3.2".
std::string name_before_version(std::string_view text);

} // namespace tarnwhistle::core::text
