#include "ometiff/omexml_rois.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "ometiff/omexml_values.hpp"

namespace tarnwhistle::ometiff::omexml {
namespace {

const core::json::Array kEmpty{};

const core::json::Array& array_at(const core::json::Object* object, std::string_view key) {
    if (!object) {
        return kEmpty;
    }
    const auto* v = object->find(key);
    const auto* a = v ? v->as_array() : nullptr;
    return a ? *a : kEmpty;
}

std::optional<double> number_at(const core::json::Array& a, std::size_t i) {
    double d = 0;
    if (i < a.size() && a[i].is_number() && a[i].get_f64(d)) {
        return d;
    }
    return std::nullopt;
}

bool one_of(std::string_view word, std::initializer_list<std::string_view> words) {
    for (const auto w : words) {
        if (word == w) {
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<std::pair<double, double>> base_points(const core::json::Array& points) {
    std::vector<std::pair<double, double>> out;
    for (const auto& p : points) {
        const auto* a = p.as_array();
        if (!a) {
            continue;
        }
        const auto x = number_at(*a, 0);
        const auto y = number_at(*a, 1);
        if (x && y) {
            out.emplace_back(*x, *y);
        }
    }
    return out;
}

std::string format_points(const std::vector<std::pair<double, double>>& points) {
    std::string out;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0) {
            out += ' ';
        }
        out += format_number(points[i].first);
        out += ',';
        out += format_number(points[i].second);
    }
    return out;
}

std::optional<RoiRecord> convert_roi(const core::JsonValue& region, std::uint32_t image,
                                     std::uint64_t& count) {
    const auto* object = region.as_object();
    if (!object) {
        return std::nullopt;
    }
    const auto* frames_value = object->find("keyframes");
    const auto* frames = frames_value ? frames_value->as_array() : nullptr;
    if (!frames || frames->empty()) {
        return std::nullopt;
    }
    const auto* frame = (*frames)[0].as_object();
    const auto& center = array_at(frame, "center");
    const auto& box = array_at(frame, "box_size");
    const auto points = base_points(array_at(frame, "base_points"));
    const auto cx = number_at(center, 0);
    const auto cy = number_at(center, 1);
    const auto w = number_at(box, 0);
    const auto h = number_at(box, 1);
    const bool centre = cx && cy;
    const bool sized = w && h;

    std::string word = "any";
    if (const auto* s = object->find("shape"); s && s->as_string()) {
        word = *s->as_string();
    }
    RoiRecord record;
    auto attr = [&](std::string_view name, double v) {
        record.attributes.emplace_back(std::string(name), format_number(v));
    };
    if (one_of(word, {"rectangle", "square"}) && centre && sized) {
        record.shape = "Rectangle";
        attr("X", *cx - *w / 2);
        attr("Y", *cy - *h / 2);
        attr("Width", *w);
        attr("Height", *h);
    } else if (one_of(word, {"ellipse", "circle"}) && centre && sized) {
        record.shape = "Ellipse";
        attr("X", *cx);
        attr("Y", *cy);
        attr("RadiusX", *w / 2);
        attr("RadiusY", *h / 2);
    } else if (word == "line" && points.size() >= 2) {
        record.shape = "Line";
        attr("X1", points[0].first);
        attr("Y1", points[0].second);
        attr("X2", points[1].first);
        attr("Y2", points[1].second);
    } else if (word == "polyline" && points.size() >= 2) {
        record.shape = "Polyline";
        record.attributes.emplace_back("Points", format_points(points));
    } else if (one_of(word, {"any", "ring", "polygon", "bezier", "spiral", "raster"}) &&
               points.size() >= 3) {
        record.shape = "Polygon";
        record.attributes.emplace_back("Points", format_points(points));
    } else if (centre) {
        record.shape = "Point";
        attr("X", *cx);
        attr("Y", *cy);
    } else {
        return std::nullopt;
    }
    if (const auto* label = object->find("label"); label && label->as_string()) {
        record.name = *label->as_string();
    } else if (const auto* id = object->find("id"); id && id->is_integer()) {
        std::int64_t n = 0;
        if (id->get_i64(n)) {
            record.name = fmt::format("ROI {}", n);
        }
    }
    if (const auto* color = object->find("color"); color && color->as_string()) {
        record.color = parse_color(*color->as_string());
    }
    record.id = fmt::format("ROI:{}:{}", image, count++);
    return record;
}

std::vector<RoiRecord> collect_rois(const core::ExtraMap& extra, std::uint32_t image) {
    std::vector<RoiRecord> out;
    const auto it = extra.find("rois");
    const auto* list = it == extra.end() ? nullptr : it->second.as_array();
    if (!list) {
        return out;
    }
    std::uint64_t count = 0;
    for (const auto& region : *list) {
        if (auto record = convert_roi(region, image, count)) {
            out.push_back(std::move(*record));
        }
    }
    return out;
}

} // namespace tarnwhistle::ometiff::omexml
