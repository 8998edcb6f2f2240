#pragma once
// Recording a file's variant features and merging feature records.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/variant_features.hpp"

namespace tarnwhistle::core::assurance {

// Records the feature (kind, label trimmed of white space); an empty label records nothing. A
// feature already recorded under the same kind and label gets the new codes merged and keeps its
// place; otherwise a row is appended. Codes stay ascending without repeats.
void push_variant_feature(VariantFeatures& features, VariantKind kind, std::string_view label,
                          std::initializer_list<OutputKind> codes = {});
void push_variant_feature(VariantFeatures& features, VariantKind kind, std::string_view label,
                          const std::vector<OutputKind>& codes);
// The same for a label the caller has built, with at most one code.
void push_entry(VariantFeatures& features, VariantKind kind, std::string label,
                std::optional<OutputKind> code);

// Merges `from` into `into`, list by list in from's order: rows by kind and label; undecoded
// parts by structure, assumed values by field, calibrations by name (the first entry stays);
// each inferred note first records the row (derivation, "{generic field} by {rule}") and is then
// appended unless a note with the same field and rule is present.
void merge_features(VariantFeatures& into, VariantFeatures from);

} // namespace tarnwhistle::core::assurance
