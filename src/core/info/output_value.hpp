#pragma once
// The info output as one ordered JSON value tree: the same keys, order and omissions as its JSON
// text, every field present so that reading the tree back gives the same record (non-finite
// floats, held as null, aside).

#include "core/extra_map.hpp"
#include "core/info_output.hpp"

namespace tarnwhistle::core::info {

JsonValue output_to_value(const InfoOutput& info);

// The parts on their own, as output_to_value writes them.
JsonValue experiment_value(const Experiment& experiment);
JsonValue acquisition_state_value(const AcquisitionState& state);
JsonValue plate_value(const PlateSummary& plate);
JsonValue assurance_value(const Assurance& assurance);

} // namespace tarnwhistle::core::info
