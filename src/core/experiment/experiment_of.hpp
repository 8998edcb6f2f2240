#pragma once
// The experiment of an opened data set: the one derived from its summary and provenance, with the
// facts its reader knows itself merged in (the reader's values win).

#include "core/dataset.hpp"
#include "core/experiment_record.hpp"
#include "core/info.hpp"

namespace tarnwhistle::core::experiment {

// Never fails; the result has passed `finish_experiment`.
Experiment experiment_of(const Dataset& dataset, const FileInfo& info);

// The merge on its own: fields the facts hold replace the derived ones; measurements of a kind
// the facts describe replace the derived measurements of that kind, and measurement origins are
// renumbered so that they still name the same measurement.
Experiment merge_facts(Experiment derived, const Experiment& facts);

} // namespace tarnwhistle::core::experiment
