#pragma once
// The field table of a request type: for each field its JSON name, where it lives in the record,
// whether it must be given, and its documentation (the description in the type's JSON Schema).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/json/value.hpp"

namespace tarnwhistle::native::json {

// The member of the record that a field fills; its type is the field's value form.
template <class T>
using FieldSlot = std::variant<std::string T::*,                  // text
                               std::optional<std::string> T::*,   // text or null
                               std::vector<std::string> T::*,     // array of texts
                               bool T::*,                         // boolean
                               std::uint32_t T::*,                // u32
                               std::optional<std::uint32_t> T::*, // u32 or null
                               std::uint64_t T::*,                // u64
                               std::optional<std::uint64_t> T::*, // u64 or null
                               std::vector<std::uint32_t> T::*,   // array of u32
                               core::json::Object T::*,           // object
                               std::optional<double> T::*,        // number or null
                               std::optional<std::int32_t> T::*>; // i32 or null

template <class T> struct RequestField {
    std::string_view name;
    FieldSlot<T> slot;
    bool required = false; // no default: a request without it fails
    std::string_view doc;
};

template <class M> struct IsOptional : std::false_type {};
template <class V> struct IsOptional<std::optional<V>> : std::true_type {};

// What an array form that ends early means for the fields it does not reach.
enum class ShortArray : std::uint8_t {
    // Required fields and those that take null must be reached; the others keep their defaults.
    ReachNullable,
    // Every field not reached keeps its default (is absent).
    Defaults,
};

// Whether the array form of a request must reach the field.
template <class T> bool must_be_reached(const RequestField<T>& field, ShortArray rule) {
    if (field.required) return true;
    if (rule == ShortArray::Defaults) return false;
    return std::visit(
        [](auto member) {
            using Member = std::remove_cvref_t<decltype(std::declval<T&>().*member)>;
            return IsOptional<Member>::value;
        },
        field.slot);
}

} // namespace tarnwhistle::native::json
