#pragma once
// The small text rules of BMG LABTECH exports: the read a label such as "Raw Data (485-12/520-10)"
// names, filter notations such as "485-12", the cycle lines above kinetic grids and the duration
// texts of cycle lines and time axes. All pure; none fails.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plate/model.hpp"

namespace tarnwhistle::plate::vendors {

struct FilterBand {
    std::optional<double> wavelength_nm{};
    std::optional<double> bandwidth_nm{};
};

// "485-12" gives (485, 12), "450" (450, none), "-12" (none, 12).
FilterBand filter_band(std::string_view text);
// The label without its leading run of ASCII digits, spaces and points, trimmed.
std::string_view strip_label_number(std::string_view label);
// The read a BMG read label names for the export's detection mode.
PlateRead read_from_label(std::string_view label, ReadMode mode);

// The runs of the text between Unicode white space.
std::vector<std::string_view> white_space_tokens(std::string_view text);
// A JSON number, or null when it is not finite.
core::JsonValue json_number(double x);

} // namespace tarnwhistle::plate::vendors

namespace tarnwhistle::plate::vendors::bmg {

// The time part of a line such as "Cycle 3 (60 s)": "60 s"; "1 min" of "Cycle 3 (1 min - 2 min)".
std::optional<std::string> cycle_time_text(std::string_view line);
// Seconds of "1 h 30 min", "90 s" and the like. A bare number counts only when allowed, scaled by
// `scale`; negative, unknown-unit and unit-less texts give none.
std::optional<double> duration_seconds(std::string_view text, bool bare_allowed, double scale);

} // namespace tarnwhistle::plate::vendors::bmg
