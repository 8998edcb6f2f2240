#include "lib/json/requests/request_schema.hpp"

#include <limits>

namespace tarnwhistle::native::json::detail {
namespace {

using core::json::Writer;

constexpr std::string_view kDialect = "https://json-schema.org/draft/2020-12/schema";

void write_nullable_type(Writer& w, std::string_view type) {
    w.key("type");
    w.begin_array();
    w.value(type);
    w.value("null");
    w.end_array();
}

void write_integer_range(Writer& w, std::string_view format, std::uint64_t max) {
    w.field("format", format);
    w.field("minimum", 0);
    w.field("maximum", max);
}

void write_array_of(Writer& w, bool with_default, void (*items)(Writer&)) {
    w.field("type", "array");
    w.key("items");
    w.begin_object();
    items(w);
    w.end_object();
    if (with_default) {
        w.key("default");
        w.begin_array();
        w.end_array();
    }
}

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

} // namespace

void write_schema_head(Writer& w, std::string_view title, std::string_view description) {
    w.field("$schema", kDialect);
    w.field("title", title);
    w.field("description", description);
    w.field("type", "object");
}

void write_schema_type(Writer& w, const std::string*, bool with_default) {
    w.field("type", "string");
    if (with_default) w.field("default", "");
}

void write_schema_type(Writer& w, const std::optional<std::string>*, bool with_default) {
    write_nullable_type(w, "string");
    if (with_default) w.null_field("default");
}

void write_schema_type(Writer& w, const std::vector<std::string>*, bool with_default) {
    write_array_of(w, with_default, [](Writer& items) { items.field("type", "string"); });
}

void write_schema_type(Writer& w, const bool*, bool with_default) {
    w.field("type", "boolean");
    if (with_default) w.field("default", false);
}

void write_schema_type(Writer& w, const std::uint32_t*, bool with_default) {
    w.field("type", "integer");
    write_integer_range(w, "uint32", kU32Max);
    if (with_default) w.field("default", 0);
}

void write_schema_type(Writer& w, const std::optional<std::uint32_t>*, bool with_default) {
    write_nullable_type(w, "integer");
    write_integer_range(w, "uint32", kU32Max);
    if (with_default) w.null_field("default");
}

void write_schema_type(Writer& w, const std::uint64_t*, bool with_default) {
    w.field("type", "integer");
    write_integer_range(w, "uint64", kU64Max);
    if (with_default) w.field("default", 0);
}

void write_schema_type(Writer& w, const std::optional<std::uint64_t>*, bool with_default) {
    write_nullable_type(w, "integer");
    write_integer_range(w, "uint64", kU64Max);
    if (with_default) w.null_field("default");
}

void write_schema_type(Writer& w, const std::vector<std::uint32_t>*, bool with_default) {
    write_array_of(w, with_default, [](Writer& items) {
        items.field("type", "integer");
        write_integer_range(items, "uint32", kU32Max);
    });
}

void write_schema_type(Writer& w, const core::json::Object*, bool with_default) {
    w.field("type", "object");
    if (with_default) {
        w.key("default");
        w.begin_object();
        w.end_object();
    }
}

void write_schema_type(Writer& w, const std::optional<double>*, bool with_default) {
    write_nullable_type(w, "number");
    w.field("format", "double");
    if (with_default) w.null_field("default");
}

void write_schema_type(Writer& w, const std::optional<std::int32_t>*, bool with_default) {
    write_nullable_type(w, "integer");
    w.field("format", "int32");
    w.field("minimum", std::numeric_limits<std::int32_t>::min());
    w.field("maximum", std::numeric_limits<std::int32_t>::max());
    if (with_default) w.null_field("default");
}

} // namespace tarnwhistle::native::json::detail
