#include "omezarr/ngff.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "core/text/white_space.hpp"

namespace tarnwhistle::omezarr::ngff {
namespace {

using core::json::Array;
using core::json::Object;
using core::json::Value;

bool positive(const std::optional<double>& v) {
    return v && *v > 0; // NaN is not
}

// Whole values below 9e15 in magnitude as integers, other finite values as floats, else null.
Value window_number(double v) {
    if (!std::isfinite(v)) return Value();
    if (v == std::trunc(v) && std::fabs(v) < 9e15) return static_cast<std::int64_t>(v);
    return v;
}

std::optional<std::pair<double, double>> full_range(core::PixelType type) {
    using core::PixelType;
    switch (type) {
    case PixelType::Int8:
        return std::pair{-128.0, 127.0};
    case PixelType::Int16:
        return std::pair{-32768.0, 32767.0};
    case PixelType::Int32:
        return std::pair{-2147483648.0, 2147483647.0};
    case PixelType::Uint8:
        return std::pair{0.0, 255.0};
    case PixelType::Uint16:
        return std::pair{0.0, 65535.0};
    case PixelType::Uint32:
        return std::pair{0.0, 4294967295.0};
    default:
        return std::nullopt;
    }
}

std::optional<std::string> usable_color(const core::ChannelInfo* channel) {
    if (channel == nullptr || !channel->color) return std::nullopt;
    std::string_view text = core::text::trim_white_space(*channel->color);
    while (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    if (text.size() != 6) return std::nullopt;
    std::string out;
    for (const char ch : text) {
        if (!std::isxdigit(static_cast<unsigned char>(ch))) return std::nullopt;
        out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));
    }
    return out;
}

} // namespace

Value space_axis(char letter, std::optional<double> size) {
    Object o;
    o.push_back("name", std::string(1, letter));
    o.push_back("type", "space");
    if (positive(size)) o.push_back("unit", "micrometer");
    return o;
}

Value axes(const core::ImageInfo& image) {
    Array a;
    Object t;
    t.push_back("name", "t");
    t.push_back("type", "time");
    if (positive(image.time_increment_s)) t.push_back("unit", "second");
    a.emplace_back(std::move(t));
    Object c;
    c.push_back("name", "c");
    c.push_back("type", "channel");
    a.emplace_back(std::move(c));
    a.push_back(space_axis('z', image.physical_size.z));
    a.push_back(space_axis('y', image.physical_size.y));
    a.push_back(space_axis('x', image.physical_size.x));
    return a;
}

Value scale_array(std::span<const double, 5> scale) {
    Array a;
    for (const double v : scale) {
        if (std::isfinite(v))
            a.emplace_back(v);
        else
            a.emplace_back(nullptr);
    }
    return a;
}

std::array<double, 5> level_scale(const core::ImageInfo& image, double factor_x, double factor_y) {
    const auto& ps = image.physical_size;
    return {positive(image.time_increment_s) ? *image.time_increment_s : 1.0, 1.0,
            positive(ps.z) ? *ps.z : 1.0, positive(ps.y) ? factor_y * *ps.y : factor_y,
            positive(ps.x) ? factor_x * *ps.x : factor_x};
}

Value multiscale(const core::ImageInfo& image, std::size_t level_count,
                 std::span<const std::pair<double, double>> factors, PyramidMode mode) {
    const std::size_t n = std::min(level_count, factors.size());
    Array datasets;
    for (std::size_t i = 0; i < n; ++i) {
        const auto scale = level_scale(image, factors[i].first, factors[i].second);
        Object transform;
        transform.push_back("type", "scale");
        transform.push_back("scale", scale_array(scale));
        Object d;
        d.push_back("path", fmt::format("{}", i));
        d.push_back("coordinateTransformations", Array{Value(std::move(transform))});
        datasets.emplace_back(std::move(d));
    }
    const bool source = mode == PyramidMode::Source;
    Object m;
    m.push_back("axes", axes(image));
    m.push_back("datasets", std::move(datasets));
    m.push_back("type", source ? "source" : "mean");
    Object meta;
    meta.push_back("description", source ? kSourceDescription : kMeanDescription);
    meta.push_back("method", kMethod);
    m.push_back("metadata", std::move(meta));
    return with_image_name(std::move(m), image);
}

Value with_image_name(Value value, const core::ImageInfo& image) {
    if (auto* o = value.as_object(); o && image.name && !image.name->empty()) {
        o->push_back("name", *image.name);
    }
    return value;
}

Value image_attributes(Value multiscale, Value omero) {
    Object ome;
    ome.push_back("version", "0.5");
    ome.push_back("multiscales", Array{std::move(multiscale)});
    ome.push_back("omero", std::move(omero));
    Object out;
    out.push_back("ome", std::move(ome));
    return out;
}

Value omero(const core::ImageInfo& image, std::span<const std::uint32_t> channels,
            std::span<const pixels::ChannelRange> ranges, std::uint64_t default_z) {
    static constexpr const char* kPalette[] = {"00FF00", "FF00FF", "00FFFF",
                                               "FF0000", "0000FF", "FFFF00"};
    static constexpr const char* kRgb[] = {"FF0000", "00FF00", "0000FF"};
    const std::uint32_t spp = image.samples_per_pixel;
    const std::uint32_t s_count = std::max<std::uint32_t>(spp, 1);
    const auto full = full_range(image.pixel_type);
    Array entries;
    for (std::size_t p = 0; p < channels.size(); ++p) {
        const std::uint32_t c = channels[p];
        const core::ChannelInfo* info = nullptr;
        for (const auto& ch : image.channels)
            if (ch.index == c) {
                info = &ch;
                break;
            }
        const std::string label =
            info && info->name && !info->name->empty() ? *info->name : fmt::format("Channel {}", c);
        for (std::uint32_t s = 0; s < s_count; ++s) {
            std::string entry_label;
            std::string color;
            if (spp == 3) {
                entry_label = fmt::format("{} ({})", label, "RGB"[s]);
                color = kRgb[s];
            } else if (spp <= 1) {
                entry_label = label;
                if (auto own = usable_color(info))
                    color = *own;
                else if (channels.size() == 1)
                    color = "FFFFFF";
                else
                    color = kPalette[p % 6];
            } else {
                entry_label = fmt::format("{} (sample {})", label, s);
                color = "FFFFFF";
            }
            const std::size_t k = p * s_count + s;
            pixels::ChannelRange r = k < ranges.size() ? ranges[k] : pixels::ChannelRange{};
            double start = 0, end = 0;
            if (!(r.min > r.max)) {
                start = r.min;
                end = r.max;
            }
            Object window;
            window.push_back("start", window_number(start));
            window.push_back("end", window_number(end));
            window.push_back("min", window_number(full ? full->first : start));
            window.push_back("max", window_number(full ? full->second : end));
            Object e;
            e.push_back("active", true);
            e.push_back("coefficient", 1);
            e.push_back("color", color);
            e.push_back("family", "linear");
            e.push_back("inverted", false);
            e.push_back("label", entry_label);
            e.push_back("window", std::move(window));
            entries.emplace_back(std::move(e));
        }
    }
    const std::size_t count = entries.size();
    Object rdefs;
    rdefs.push_back("defaultT", 0);
    rdefs.push_back("defaultZ", default_z);
    rdefs.push_back("model", count == 1 ? "greyscale" : "color");
    Object o;
    o.push_back("channels", std::move(entries));
    o.push_back("rdefs", std::move(rdefs));
    return with_image_name(std::move(o), image);
}

} // namespace tarnwhistle::omezarr::ngff
