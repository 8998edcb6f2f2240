#include "lib/json/fields.hpp"

#include <charconv>
#include <cmath>

namespace tarnwhistle::native::json {

void write_extra(Writer& w, const core::ExtraMap& extra) {
    // std::less on std::string compares bytes as unsigned char: the map is already in output order.
    w.key("extra");
    w.begin_object();
    for (const auto& [key, value] : extra)
        w.field(key, value);
    w.end_object();
}

void write_float32(Writer& w, float value) {
    if (!std::isfinite(value)) {
        w.null();
        return;
    }
    // The float's own shortest digits, read as a double, are that double's shortest digits too
    // (nine significant digits at most), so the double writer reproduces them.
    char buf[32];
    const auto printed = std::to_chars(buf, buf + sizeof buf, value);
    double widened = static_cast<double>(value);
    std::from_chars(buf, printed.ptr, widened);
    w.value(widened);
}

void write_region(Writer& w, const std::optional<core::Region>& region) {
    w.key("region");
    if (!region) {
        w.null();
        return;
    }
    w.begin_object();
    w.field("x", region->x);
    w.field("y", region->y);
    w.field("width", region->width);
    w.field("height", region->height);
    w.end_object();
}

} // namespace tarnwhistle::native::json
