#pragma once
// Field paths of the info output as the assessment and strict mode use them.

#include <string>
#include <string_view>
#include <vector>

#include "core/assurance_record.hpp"
#include "core/info/null_at_path.hpp"

namespace tarnwhistle::core::assurance {

// The path split at every "."; each piece is a key (the text up to its first "[") with a
// selector: none without a bracket, one element for a bracket holding a decimal number (optional
// "+", within 64 bits), every element otherwise ("images[]", "a[x]").
std::vector<info::FieldPathSegment> parse_field_path(std::string_view path);

// The path with every bracket's content removed: images[0].name → images[].name.
std::string generic_path(std::string_view path);

// The names of the codes in the given order joined by "," ("pixels,traces"); "" for none.
std::string outputs_text(const std::vector<OutputKind>& codes);

// Appends (field, reason) unless an entry for the field is present; the first reason stays.
void push_withheld(std::vector<Withheld>& withheld, std::string_view field,
                   std::string_view reason);

} // namespace tarnwhistle::core::assurance
