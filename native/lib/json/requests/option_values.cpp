#include "lib/json/requests/option_values.hpp"

#include <fmt/format.h>

#include "lib/json/requests/assay_request_reader.hpp"

namespace tarnwhistle::native::json::option_values {

namespace cj = core::json;

Fault invalid_type(const cj::Value& v, std::string_view expected) {
    return Fault(fmt::format("invalid type: {}, expected {}", describe_value(v), expected));
}

Step read_text(const cj::Value& v, std::optional<std::string>& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    if (const std::string* s = v.as_string()) {
        out = *s;
        return {};
    }
    return invalid_type(v, "a string");
}

Step read_bool(const cj::Value& v, bool& out) {
    if (const bool* b = v.as_bool()) {
        out = *b;
        return {};
    }
    return invalid_type(v, "a boolean");
}

Step read_number(const cj::Value& v, std::optional<double>& out, bool nullable) {
    if (nullable && v.is_null()) {
        out.reset();
        return {};
    }
    double x = 0;
    if (v.get_f64(x)) {
        out = x;
        return {};
    }
    return invalid_type(v, "f64");
}

} // namespace tarnwhistle::native::json::option_values
