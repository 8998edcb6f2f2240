#pragma once
// English month abbreviations as vendors write them in dates ("12-Mar-2021").

#include <optional>
#include <string_view>

namespace tarnwhistle::core::experiment {

// 1-12 for exactly "jan" ... "dec" in any ASCII letter case; nothing for any other text.
std::optional<unsigned> is_month_name(std::string_view text);

} // namespace tarnwhistle::core::experiment
