#pragma once
// How readers fill an `Experiment`: setters that record an origin with every value they store,
// the origin lookup by path, and the finishing step every built record passes through.
//
// Overwrite rules: texts and method parameters keep the first value offered; duration, technique
// and instrument kind keep the last. Unusable input (blank text, unknown path, non-finite number,
// negative duration, accession outside the term table) changes nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/experiment_record.hpp"

namespace tarnwhistle::core::experiment {

using ProvenanceOrigins = std::map<std::string, Origin, std::less<>>;

// Stores the trimmed text in the field that `path` names ("sample.id", "instrument.vendor",
// "acquisition.started_at" …) unless it already holds one. A first "sample.id" also fills the
// sample's `source_field` with `from`.
Experiment& set_text(Experiment& e, std::string_view path, std::string_view value,
                     std::string_view from);
// A finite number as the method parameter `name`, unless that name is already present.
Experiment& set_method_parameter(Experiment& e, std::string_view name, std::string_view unit,
                                 std::string_view from, double value);
// A finite, non-negative duration in seconds; replaces an earlier one.
Experiment& set_duration(Experiment& e, std::string_view from, double seconds);
// The term-table term of `accession` as the method's technique; replaces an earlier one.
Experiment& set_technique_term(Experiment& e, std::string_view accession, std::string_view from);
// The term-table term of `accession` as the instrument's kind, from "the file format".
Experiment& set_instrument_kind(Experiment& e, std::string_view accession);
// Records (inferred, `from`) under `path`, replacing an earlier origin.
void set_origin(Experiment& e, std::string_view path, std::string_view from);

// The origin of the longest dotted prefix of `path` that has an entry
// ("method.parameters.temperature", then "method.parameters", then "method").
const Origin* get_path(const ProvenanceOrigins& provenance, std::string_view path);

// The paths of the values present, in record order, measurements as "measurements[n]".
std::vector<std::string> origin_paths(const Experiment& e);

// Parts with no value become absent; provenance entries that name no present value are removed.
void finish_experiment(Experiment& e);

// "measurements[" n "]".
std::string measurement_path(std::size_t position);

} // namespace tarnwhistle::core::experiment
