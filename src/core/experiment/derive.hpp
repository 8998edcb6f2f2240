#pragma once
// The experiment behind an opened file, derived from its summary and its provenance map alone:
// sample, instrument, acquisition, measurements and method, each value with its origin.

#include "core/dataset.hpp"
#include "core/experiment_record.hpp"
#include "core/info.hpp"

namespace tarnwhistle::core::experiment {

// Never fails: missing or unusable summary values leave their fields absent. The result has
// passed `finish_experiment`, so every provenance entry names a present value. Deriving twice
// from the same inputs gives equal records.
Experiment derive_experiment(const FileInfo& info, const ProvenanceMap& provenance);

} // namespace tarnwhistle::core::experiment
