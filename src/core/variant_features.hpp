#pragma once
// What one file shows of its format's variant: feature rows, and the parts not decoded, values
// assumed, vendor calibrations and values inferred by a rule.

#include <string>
#include <vector>

#include "core/assurance_kinds.hpp"
#include "core/assurance_record.hpp"

namespace tarnwhistle::core {

// One feature: unique by (kind, label) within a record.
struct VariantRow {
    std::string label{};             // trimmed, never empty
    std::vector<OutputKind> codes{}; // ascending, no repeats; empty for a descriptive feature
    VariantKind kind = VariantKind::FormatVersion;
};

// A value inferred by a rule; unique by (field, rule) within a record.
struct InferredNote {
    std::string field{}; // info field path with its indices, e.g. tables[0].extra.reads[2].mode
    std::string rule{};  // e.g. "detector code"
    std::string detail{};
};

struct VariantFeatures {
    std::vector<VariantRow> rows{};
    std::vector<Undecoded> undecoded{};      // unique by structure
    std::vector<Assumed> assumed{};          // unique by field
    std::vector<Calibration> calibrations{}; // unique by name
    std::vector<InferredNote> inferred{};
};

} // namespace tarnwhistle::core
