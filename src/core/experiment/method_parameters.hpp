#pragma once
// The acquisition settings a reader left in the file summary, stored as method parameters by
// family rules, each with its origin under "method.parameters.<name>".

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/experiment/context.hpp"

namespace tarnwhistle::core::experiment {

enum class ParameterKind : std::uint8_t {
    Text,   // the value text
    Number, // a finite JSON number, with the rule's unit
    Count,  // a finite JSON number truncated toward zero, saturated to 0 … 2^64 − 1
    Value,  // the JSON value as stored
    Flag,   // true whenever the path holds a value
};

struct ParameterRule {
    std::string_view name;
    std::string_view path;
    ParameterKind kind;
    std::string_view unit{}; // for numbers
};

// Stores the quantity under `name` (replacing one of that name) with its origin from `source`;
// a quantity whose value is null is not stored.
void put_parameter(DerivationContext& ctx, std::string_view name, Quantity q,
                   std::string_view source);
// The number at `path` with `unit`, when it is a finite JSON number.
void number_parameter(DerivationContext& ctx, std::string_view name, std::string_view path,
                      std::string_view unit);
// Each rule in order; rules whose value is missing, mistyped or a placeholder are skipped.
void apply_parameter_rules(DerivationContext& ctx, std::span<const ParameterRule> rules);

JsonValue text_list_value(const std::vector<std::string>& texts);
JsonValue level_list_value(const std::vector<std::uint32_t>& levels);
JsonValue array_value(const std::vector<JsonValue>& values);

} // namespace tarnwhistle::core::experiment
