#include "core/info/finish_image.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

#include "core/info/acquisition_mode_label.hpp"
#include "core/number_parse.hpp"
#include "core/text/ascii.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::core::info {
namespace {

std::uint64_t plane_count(const ImageInfo& image) {
    std::uint64_t n = image.size_z;
    for (std::uint64_t factor : {std::uint64_t{image.size_c}, std::uint64_t{image.size_t}}) {
        if (factor != 0 && n > std::numeric_limits<std::uint64_t>::max() / factor)
            return std::numeric_limits<std::uint64_t>::max();
        n *= factor;
    }
    return n;
}

// Halves of both values, so that the sum cannot overflow near the largest double.
double midpoint(double lo, double hi) {
    constexpr double kHalfMax = 8.988465674311579e307;
    if (std::fabs(lo) <= kHalfMax && std::fabs(hi) <= kHalfMax) return (lo + hi) / 2;
    return lo / 2 + hi / 2;
}

void complete_channel(ChannelInfo& c) {
    if (!c.emission_band_start_nm && c.emission_range_nm) {
        const double lo = std::min(c.emission_range_nm->first, c.emission_range_nm->second);
        const double hi = std::max(c.emission_range_nm->first, c.emission_range_nm->second);
        if (std::isfinite(c.emission_range_nm->first) &&
            std::isfinite(c.emission_range_nm->second)) {
            c.emission_band_start_nm = lo;
            c.emission_band_end_nm = hi;
            c.emission_band_center_nm = midpoint(lo, hi);
        }
    }
    if (c.acquisition_mode) c.acquisition_mode = acquisition_mode_label(*c.acquisition_mode);
}

void round_in_place(std::optional<double>& v) {
    if (v) *v = round_15_digits(*v);
}

std::optional<std::string> immersion_name(const std::string& text) {
    const std::string_view trimmed = text::trim_white_space(text);
    if (trimmed.empty()) return std::nullopt;
    const std::string lower = text::to_ascii_lower(trimmed);
    if (lower == "oil") return "Oil";
    if (lower == "water") return "Water";
    if (lower == "glycerol" || lower == "glycerin" || lower == "glycerine") return "Glycerol";
    if (lower == "air" || lower == "dry") return "Air";
    if (lower == "multi") return "Multi";
    if (lower == "other") return "Other";
    return std::string(trimmed);
}

} // namespace

ImageInfo new_image(std::uint32_t index, std::uint32_t size_x, std::uint32_t size_y,
                    PixelType pixel_type) {
    ImageInfo image;
    image.index = index;
    image.size_x = size_x;
    image.size_y = size_y;
    image.size_z = 1;
    image.size_c = 1;
    image.size_t = 1;
    image.dimension_order = "XYCZT";
    image.pixel_type = pixel_type;
    image.samples_per_pixel = 1;
    image.physical_size.unit = "\u00B5m";
    image.pyramid_levels = 1;
    image.plane_count = 1;
    return image;
}

double round_15_digits(double value) {
    if (value == 0 || !std::isfinite(value)) return value;
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, "%.14e", value);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return value;
    const auto parsed = parse_double(std::string_view(buffer, static_cast<std::size_t>(n)));
    return parsed ? *parsed : value;
}

std::optional<std::string> tidy_text(std::optional<std::string> text) {
    if (!text) return text;
    const std::string_view trimmed = text::trim_white_space(*text);
    if (trimmed.empty()) return std::nullopt;
    if (trimmed.size() == text->size()) return text;
    return std::string(trimmed);
}

ImageInfo finish_image(ImageInfo image) {
    image.plane_count = plane_count(image);
    for (ChannelInfo& c : image.channels)
        complete_channel(c);
    round_in_place(image.physical_size.x);
    round_in_place(image.physical_size.y);
    round_in_place(image.physical_size.z);
    round_in_place(image.time_increment_s);
    if (auto& objective = image.objective) {
        round_in_place(objective->lens_na);
        round_in_place(objective->nominal_magnification);
        objective->model = tidy_text(std::move(objective->model));
        if (objective->immersion) objective->immersion = immersion_name(*objective->immersion);
    }
    if (auto& instrument = image.instrument) {
        instrument->manufacturer = tidy_text(std::move(instrument->manufacturer));
        instrument->model = tidy_text(std::move(instrument->model));
        instrument->software = tidy_text(std::move(instrument->software));
        instrument->software_version = tidy_text(std::move(instrument->software_version));
        instrument->detector = tidy_text(std::move(instrument->detector));
    }
    return image;
}

} // namespace tarnwhistle::core::info
