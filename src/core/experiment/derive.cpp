#include "core/experiment/derive.hpp"

namespace tarnwhistle::core::experiment {

Experiment derive_experiment(const FileInfo& /*info*/, const ProvenanceMap& /*provenance*/) {
    return Experiment{};
}

} // namespace tarnwhistle::core::experiment
