#include "tiff/ome_units.hpp"

#include <array>
#include <utility>

#include "core/text/white_space.hpp"

namespace tarnwhistle::tiff {
namespace {

using UnitFactor = std::pair<std::string_view, double>;

constexpr std::array<UnitFactor, 25> length_units{{
    {"m", 1e6},
    {"meter", 1e6},
    {"metre", 1e6},
    {"km", 1e9},
    {"dm", 1e5},
    {"cm", 1e4},
    {"centimeter", 1e4},
    {"mm", 1e3},
    {"millimeter", 1e3},
    {"um", 1.0},
    {"micron", 1.0},
    {"microns", 1.0},
    {"micrometer", 1.0},
    {"micrometre", 1.0},
    {"\xC2\xB5m", 1.0}, // micro sign
    {"\xCE\xBCm", 1.0}, // Greek mu
    {"nm", 1e-3},
    {"nanometer", 1e-3},
    {"pm", 1e-6},
    {"angstrom", 1e-4},
    {"\xC3\x85", 1e-4},     // Latin capital A with ring
    {"\xE2\x84\xAB", 1e-4}, // angstrom sign
    {"in", 25400.0},
    {"inch", 25400.0},
    {"ft", 304800.0},
}};

constexpr std::array<UnitFactor, 13> time_units{{
    {"s", 1.0},
    {"sec", 1.0},
    {"second", 1.0},
    {"seconds", 1.0},
    {"min", 60.0},
    {"h", 3600.0},
    {"d", 86400.0},
    {"ms", 1e-3},
    {"us", 1e-6},
    {"\xC2\xB5s", 1e-6},
    {"\xCE\xBCs", 1e-6},
    {"ns", 1e-9},
    {"ps", 1e-12},
}};

template <std::size_t N>
std::optional<double> look_up(const std::array<UnitFactor, N>& table,
                              std::optional<std::string_view> unit) {
    if (!unit) return 1.0;
    const std::string_view text = core::text::trim_white_space(*unit);
    for (const auto& [name, factor] : table)
        if (name == text) return factor;
    return std::nullopt;
}

} // namespace

std::optional<double> length_unit_scale(std::optional<std::string_view> unit) {
    return look_up(length_units, unit);
}

std::optional<double> time_unit_scale(std::optional<std::string_view> unit) {
    return look_up(time_units, unit);
}

} // namespace tarnwhistle::tiff
