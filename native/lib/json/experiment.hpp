#pragma once
// JSON form of the experiment described by an info output: sample, instrument, method,
// acquisition, measurements, notes and the origin of every value.

#include <optional>
#include <string_view>

#include "core/experiment_record.hpp"
#include "lib/json/fields.hpp"

namespace tarnwhistle::native::json {

// The experiment as one object; a present experiment that holds nothing is {}.
void write_experiment(Writer& w, const core::Experiment& experiment);
// One term: {"id":…,"label":…}.
void write_term(Writer& w, const core::Term& term);
// A member holding a term; null when absent (callers leave absent terms out).
void write_term_field(Writer& w, std::string_view key, const std::optional<core::Term>& term);
// The member `parameters`: name → quantity, names in ascending byte order. Callers leave it out
// when the map is empty.
void write_quantity_map(Writer& w, const core::QuantityMap& parameters);

} // namespace tarnwhistle::native::json
