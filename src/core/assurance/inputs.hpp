#pragma once
// The assessment of an opened data set from its own operations.

#include <optional>

#include "core/assurance_builder.hpp"
#include "core/assurance_record.hpp"
#include "core/dataset.hpp"
#include "core/info.hpp"

namespace tarnwhistle::core::assurance {

// The experiment of the data set (with its reader's facts), its variant features and provenance,
// assessed with `assess`. Never fails.
Assurance assurance_inputs(const Dataset& dataset, const FileInfo& info);

// The assurance operation every data set runs: its info, variant features and provenance, the
// experiment derived from the info and provenance, then `assess`. None when the info fails.
std::optional<Assurance> dataset_assurance(const Dataset& dataset);

// The routines the generic data sets take: dataset_assurance and merge_features.
AssuranceServices assurance_services();

} // namespace tarnwhistle::core::assurance
