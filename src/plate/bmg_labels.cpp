#include "plate/bmg_labels.hpp"

#include <cmath>

#include "core/text/ascii.hpp"
#include "core/text/utf8_decode.hpp"
#include "core/text/white_space.hpp"
#include "plate/text.hpp"

namespace tarnwhistle::plate::vendors {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool digits_and_points(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s) {
        if (!is_digit(c) && c != '.') return false;
    }
    return true;
}

bool contains(std::string_view s, std::string_view part) {
    return s.find(part) != std::string_view::npos;
}

} // namespace

std::vector<std::string_view> white_space_tokens(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t start = 0, i = 0;
    bool in_token = false;
    while (i < text.size()) {
        const auto d = core::text::decode_utf8_at(text, i);
        const std::size_t length = d ? d->length : 1;
        const bool space = d && core::text::is_white_space(d->code_point);
        if (space && in_token) tokens.push_back(text.substr(start, i - start));
        if (!space && !in_token) start = i;
        in_token = !space;
        i += length;
    }
    if (in_token) tokens.push_back(text.substr(start));
    return tokens;
}

core::JsonValue json_number(double x) {
    return std::isfinite(x) ? core::JsonValue(x) : core::JsonValue(nullptr);
}

FilterBand filter_band(std::string_view text) {
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos) return {text::leading_number(text), std::nullopt};
    std::string_view second = text.substr(dash + 1);
    second = second.substr(0, second.find('-'));
    return {text::leading_number(text.substr(0, dash)), text::leading_number(second)};
}

std::string_view strip_label_number(std::string_view label) {
    std::size_t i = 0;
    while (i < label.size() && (is_digit(label[i]) || label[i] == ' ' || label[i] == '.'))
        ++i;
    return text::trim(label.substr(i));
}

PlateRead read_from_label(std::string_view label, ReadMode mode) {
    PlateRead read;
    const std::string_view name = strip_label_number(label);
    read.label = std::string(name);
    read.mode = mode;
    read.mode_basis = mode == ReadMode::Unknown ? ModeBasis::Undetermined : ModeBasis::Stated;

    std::string_view inner;
    if (const std::size_t open = name.find('('); open != std::string_view::npos) {
        const std::size_t close = name.find(')', open + 1);
        if (close != std::string_view::npos)
            inner = text::trim(name.substr(open + 1, close - open - 1));
    }

    const std::string lower = core::text::to_ascii_lower(inner);
    if (contains(lower, "spectrum")) {
        const char* kind = contains(lower, "abs spectrum")  ? "absorbance"
                           : contains(lower, "ex spectrum") ? "excitation"
                           : contains(lower, "em spectrum") ? "emission"
                                                            : nullptr;
        if (kind) {
            read.settings["scanned_wavelength"] = kind;
            read.unit = mode == ReadMode::Absorbance ? "OD" : "RFU";
            return read;
        }
    }

    FilterBand excitation, emission;
    if (const std::size_t slash = inner.find('/'); slash != std::string_view::npos) {
        excitation = filter_band(inner.substr(0, slash));
        emission = filter_band(inner.substr(slash + 1));
    } else {
        // Two bare wavelengths ("485 520") are excitation and emission.
        const std::vector<std::string_view> tokens = white_space_tokens(inner);
        if (tokens.size() == 2 && digits_and_points(tokens[0]) && digits_and_points(tokens[1])) {
            excitation.wavelength_nm = text::leading_number(tokens[0]);
            emission.wavelength_nm = text::leading_number(tokens[1]);
        } else {
            emission = filter_band(inner);
        }
    }

    switch (mode) {
    case ReadMode::Absorbance:
        read.wavelength_nm = text::leading_number(inner);
        read.unit = "OD";
        break;
    case ReadMode::Luminescence:
        read.emission_nm = emission.wavelength_nm;
        read.unit = "RLU";
        break;
    case ReadMode::Fluorescence:
    case ReadMode::Alpha:
    case ReadMode::Unknown:
        read.excitation_nm = excitation.wavelength_nm;
        read.emission_nm = emission.wavelength_nm;
        read.unit = "RFU";
        if (excitation.bandwidth_nm)
            read.settings["excitation_bandwidth_nm"] = json_number(*excitation.bandwidth_nm);
        if (emission.bandwidth_nm)
            read.settings["emission_bandwidth_nm"] = json_number(*emission.bandwidth_nm);
        break;
    }
    return read;
}

} // namespace tarnwhistle::plate::vendors

namespace tarnwhistle::plate::vendors::bmg {

std::optional<std::string> cycle_time_text(std::string_view line) {
    std::string_view t = text::trim(line);
    if (!t.starts_with("Cycle ")) return std::nullopt;
    t.remove_prefix(6);
    const std::size_t space = t.find(' ');
    if (space == std::string_view::npos || space == 0) return std::nullopt;
    for (std::size_t i = 0; i < space; ++i) {
        if (!is_digit(t[i])) return std::nullopt;
    }
    const std::string_view rest = text::trim(t.substr(space + 1));
    if (rest.size() < 2 || rest.front() != '(' || rest.back() != ')') return std::nullopt;
    std::string_view inside = rest.substr(1, rest.size() - 2);
    inside = inside.substr(0, inside.find(" - "));
    return std::string(inside);
}

std::optional<double> duration_seconds(std::string_view text, bool bare_allowed, double scale) {
    const std::string_view t = text::trim(text);
    if (const auto bare = text::is_number(t)) {
        if (!bare_allowed) return std::nullopt;
        const double seconds = *bare * scale;
        if (!std::isfinite(seconds) || seconds < 0) return std::nullopt;
        return seconds;
    }
    const std::vector<std::string_view> tokens = white_space_tokens(t);
    if (tokens.empty() || tokens.size() % 2 != 0) return std::nullopt;
    double sum = 0;
    for (std::size_t k = 0; k < tokens.size(); k += 2) {
        const auto number = text::is_number(tokens[k]);
        if (!number || *number < 0) return std::nullopt;
        const std::string_view unit = tokens[k + 1];
        const double factor = unit == "h" ? 3600 : unit == "min" ? 60 : unit == "s" ? 1 : 0;
        if (factor == 0) return std::nullopt;
        sum += *number * factor;
    }
    // A sum that overflows is no time.
    if (!std::isfinite(sum)) return std::nullopt;
    return sum;
}

} // namespace tarnwhistle::plate::vendors::bmg
