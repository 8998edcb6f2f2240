#pragma once
// The JSON Schema (2020-12 dialect) of a request type, from its field table: one property per
// field in table order, with its documentation as description, its JSON type and its default.

#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/json/writer.hpp"
#include "lib/json/requests/request_fields.hpp"

namespace tarnwhistle::native::json {
namespace detail {

// The members of a property after its description, by the member's type; the default (empty,
// false, 0 or null) last when the field has one.
void write_schema_type(core::json::Writer& w, const std::string*, bool with_default);
void write_schema_type(core::json::Writer& w, const std::optional<std::string>*, bool with_default);
void write_schema_type(core::json::Writer& w, const std::vector<std::string>*, bool with_default);
void write_schema_type(core::json::Writer& w, const bool*, bool with_default);
void write_schema_type(core::json::Writer& w, const std::uint32_t*, bool with_default);
void write_schema_type(core::json::Writer& w, const std::optional<std::uint32_t>*,
                       bool with_default);
void write_schema_type(core::json::Writer& w, const std::uint64_t*, bool with_default);
void write_schema_type(core::json::Writer& w, const std::optional<std::uint64_t>*,
                       bool with_default);
void write_schema_type(core::json::Writer& w, const std::vector<std::uint32_t>*, bool with_default);
void write_schema_type(core::json::Writer& w, const core::json::Object*, bool with_default);
void write_schema_type(core::json::Writer& w, const std::optional<double>*, bool with_default);
void write_schema_type(core::json::Writer& w, const std::optional<std::int32_t>*,
                       bool with_default);

void write_schema_head(core::json::Writer& w, std::string_view title, std::string_view description);

} // namespace detail

template <class T>
std::string request_schema(std::span<const RequestField<T>> fields, std::string_view title,
                           std::string_view description) {
    std::string out;
    core::json::Writer w(out);
    w.begin_object();
    detail::write_schema_head(w, title, description);
    w.key("properties");
    w.begin_object();
    for (const auto& field : fields) {
        w.key(field.name);
        w.begin_object();
        w.field("description", field.doc);
        std::visit(
            [&](auto member) {
                using Member = std::remove_cvref_t<decltype(std::declval<T&>().*member)>;
                detail::write_schema_type(w, static_cast<const Member*>(nullptr), !field.required);
            },
            field.slot);
        w.end_object();
    }
    w.end_object();
    w.key("required");
    w.begin_array();
    for (const auto& field : fields)
        if (field.required) w.value(field.name);
    w.end_array();
    w.end_object();
    return out;
}

} // namespace tarnwhistle::native::json
