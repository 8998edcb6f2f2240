#include "tiff/units.hpp"

#include <array>
#include <string>
#include <utility>

#include "core/text/ascii.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::tiff::flavors {

std::optional<double> parse_length_unit(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, double>, 12> units{{
        {"m", 1e6},
        {"cm", 1e4},
        {"mm", 1e3},
        {"millimeter", 1e3},
        {"um", 1.0},
        {"\xC2\xB5m", 1.0}, // micro sign
        {"\xCE\xBCm", 1.0}, // Greek mu
        {"micron", 1.0},
        {"microns", 1.0},
        {"micrometer", 1.0},
        {"nm", 1e-3},
        {"nanometer", 1e-3},
    }};
    const std::string key = core::text::to_ascii_lower(core::text::trim_white_space(text));
    for (const auto& [name, factor] : units)
        if (name == key) return factor;
    return std::nullopt;
}

} // namespace tarnwhistle::tiff::flavors
