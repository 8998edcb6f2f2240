#include "tiff/units_metamorph.hpp"

#include <algorithm>
#include <cmath>

#include "core/info/values.hpp"

namespace tarnwhistle::tiff::metamorph {

std::string_view stk_plane_axis(const StkMetadata& stk) {
    if (stk.plane_count < 2) return "Z";
    // NaN compares unequal to 0, so it counts as a usable distance.
    const auto& z = stk.z_distances;
    if (!z.empty() && std::none_of(z.begin(), z.end(), [](double d) { return d == 0.0; }))
        return "Z";
    const auto& times = stk.creation_times;
    if (times.size() < 2) return "Z";
    const auto seconds = [](const std::pair<std::uint32_t, std::uint32_t>& t) {
        return static_cast<double>(t.first) * 86400.0 + static_cast<double>(t.second) / 1000.0;
    };
    for (std::size_t i = 1; i < times.size(); ++i)
        if (!(std::fabs(seconds(times[i]) - seconds(times[i - 1])) > 0.000001)) return "Z";
    return "T";
}

core::json::Object stk_vendor_map(const StkMetadata& stk) {
    using core::info::json_number;
    core::json::Object map;
    map.push_back("plane_count", stk.plane_count);
    map.push_back("calibrated", stk.calibrated);
    if (stk.calibration_units) map.push_back("calibration_units", *stk.calibration_units);
    if (stk.x_calibration) map.push_back("x_calibration", json_number(*stk.x_calibration));
    if (stk.y_calibration) map.push_back("y_calibration", json_number(*stk.y_calibration));
    if (stk.name) map.push_back("name", *stk.name);
    if (!stk.wavelengths.empty())
        map.push_back("wavelength_nm", json_number(stk.wavelengths.front()));
    if (stk.exposure_ms) map.push_back("exposure_ms", json_number(*stk.exposure_ms));
    if (stk.plane_text) map.push_back("plane_text", *stk.plane_text);
    return map;
}

} // namespace tarnwhistle::tiff::metamorph
