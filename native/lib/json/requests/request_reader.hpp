#pragma once
// Reads a request record from its JSON text, by its field table.
//
// The text is one JSON value with only whitespace around it:
// - an object gives the fields by name (exact, letter case counts). A name that is no field is
//   skipped with its value; a field named twice fails with "duplicate field `{name}`"; after the
//   closing brace the first required field missing, in table order, fails with
//   "missing field `{name}`"; the other missing fields keep their defaults.
// - an array gives the fields by position in table order. When it ends before a field that must
//   be reached (ShortArray), it fails with "invalid length {n}, expected struct {Type} with {N}
//   elements"; the other fields it does not reach keep their defaults; an element past the last
//   field fails with "trailing characters".
// - any other value fails with "invalid type: {found}, expected struct {Type}".
// Nesting deeper than the reader's cap of 128 fails; nothing is ever read recursively.

#include <fmt/format.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json/requests/request_fields.hpp"
#include "lib/json/requests/value_reader.hpp"

namespace tarnwhistle::native::json {
namespace detail {

template <class T>
ParseResult<void> read_field(ValueReader& in, const Token& first, const RequestField<T>& field,
                             T& out) {
    return std::visit([&](auto member) { return in.read(first, out.*member); }, field.slot);
}

template <class T>
ParseResult<void> read_object_form(ValueReader& in, std::span<const RequestField<T>> fields,
                                   T& out) {
    std::vector<bool> seen(fields.size(), false);
    for (;;) {
        auto key = in.next();
        if (!key) return tl::unexpected(std::move(key).error());
        if (key->kind == TokenKind::EndObject) break;
        std::size_t i = 0;
        while (i < fields.size() && fields[i].name != key->text)
            ++i;
        if (i < fields.size() && seen[i])
            return tl::unexpected(in.fault(fmt::format("duplicate field `{}`", fields[i].name)));
        auto value = in.next();
        if (!value) return tl::unexpected(std::move(value).error());
        auto r = i < fields.size() ? read_field(in, *value, fields[i], out) : in.skip(*value);
        if (!r) return r;
        if (i < fields.size()) seen[i] = true;
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].required && !seen[i])
            return tl::unexpected(in.fault(fmt::format("missing field `{}`", fields[i].name)));
    return {};
}

template <class T>
ParseResult<void> read_array_form(ValueReader& in, std::span<const RequestField<T>> fields,
                                  std::string_view type_name, ShortArray rule, T& out) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        auto value = in.next();
        if (!value) return tl::unexpected(std::move(value).error());
        if (value->kind == TokenKind::EndArray) {
            for (std::size_t j = i; j < fields.size(); ++j)
                if (must_be_reached(fields[j], rule))
                    return tl::unexpected(in.fault(
                        fmt::format("invalid length {}, expected struct {} with {} elements", i,
                                    type_name, fields.size())));
            return {};
        }
        auto r = read_field(in, *value, fields[i], out);
        if (!r) return r;
    }
    auto end = in.next();
    if (!end) return tl::unexpected(std::move(end).error());
    if (end->kind != TokenKind::EndArray)
        return tl::unexpected(in.fault_at(*end, "trailing characters"));
    return {};
}

} // namespace detail

template <class T>
[[nodiscard]] ParseResult<T>
read_request(std::string_view text, std::span<const RequestField<T>> fields,
             std::string_view type_name, ShortArray rule = ShortArray::ReachNullable) {
    ValueReader in(text);
    T out{};
    auto first = in.next();
    if (!first) return tl::unexpected(std::move(first).error());
    ParseResult<void> r;
    if (first->kind == TokenKind::BeginObject)
        r = detail::read_object_form(in, fields, out);
    else if (first->kind == TokenKind::BeginArray)
        r = detail::read_array_form(in, fields, type_name, rule, out);
    else
        return tl::unexpected(in.invalid_type(*first, fmt::format("struct {}", type_name)));
    if (!r) return tl::unexpected(std::move(r).error());
    auto end = in.next(); // the end of the text, or the reader's "trailing characters"
    if (!end) return tl::unexpected(std::move(end).error());
    return out;
}

} // namespace tarnwhistle::native::json
