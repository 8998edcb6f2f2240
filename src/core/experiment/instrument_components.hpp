#pragma once
// Reading a run's `extra` map: present members and the components of its instrument
// configurations.

#include <string_view>
#include <vector>

#include "core/extra_map.hpp"

namespace tarnwhistle::core::experiment {

// The member `key` of `extra`; null when absent or JSON null.
const JsonValue* present_member(const ExtraMap& extra, std::string_view key);

// The term lists of the components of one kind ("source", "analyzer") in every entry of the
// member "instrument_configurations", in order; a component without a term list is passed by.
std::vector<const json::Array*> component_terms(const ExtraMap& extra, std::string_view kind);

} // namespace tarnwhistle::core::experiment
