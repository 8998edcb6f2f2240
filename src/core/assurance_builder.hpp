#pragma once
// The assurance operation of the generic data sets, supplied from outside: every data set's
// assurance runs the same common steps (its info, variant features and provenance, the derived
// experiment, then the assessment). The generic data sets take that routine as a function; an
// empty one stands for the common routine (`assurance::dataset_assurance`, `merge_features`).

#include <functional>
#include <optional>

#include "core/assurance_record.hpp"
#include "core/variant_features.hpp"

namespace tarnwhistle::core {

class Dataset;

// Builds the assurance of a data set from its own operations; none when its info fails.
using AssuranceBuilder = std::function<std::optional<Assurance>(const Dataset&)>;

// Merges one variant-feature record into another (rows by kind and label, the other lists by their
// keys).
using FeatureMerger = std::function<void(VariantFeatures& into, VariantFeatures from)>;

// What a recording session needs of the assessment: the assurance routine and the feature merge.
struct AssuranceServices {
    AssuranceBuilder assess{};
    FeatureMerger merge_features{};
};

} // namespace tarnwhistle::core
