#include "lib/json/detect_output.hpp"

namespace tarnwhistle::native::json {

void write_detect_output(Writer& w, std::string_view path, const core::FormatMatch& match,
                         std::string_view name) {
    w.begin_object();
    w.field("path", path);
    w.field("format", match.format);
    w.field("name", name);
    w.field("confidence", core::detect_confidence_name(match.confidence));
    w.optional_field("note", match.note);
    w.end_object();
}

} // namespace tarnwhistle::native::json
