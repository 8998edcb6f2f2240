#pragma once
// Small text helpers shared by the gating files: numbers in messages, trimming, display paths.

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "core/number_text.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::fcs::gating {

// A number as messages show it: the fewest digits that read back, never an exponent; NaN, inf
// and -inf for the non-finite values.
inline std::string number_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    return core::plain_decimal(value);
}

inline std::string_view trim_ws(std::string_view text) {
    return core::text::trim_white_space(text);
}

// "/" followed by the names joined with "/".
inline std::string display_path(const std::vector<std::string>& path) {
    std::string out = "/";
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0) out += '/';
        out += path[i];
    }
    return out;
}

inline std::string join_path(const std::vector<std::string>& path) {
    return display_path(path).substr(1);
}

} // namespace tarnwhistle::fcs::gating
