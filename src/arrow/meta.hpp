#pragma once
// Field metadata of the Arrow export: the vocabulary of keys and the exact text of their values,
// unique field names, the provenance entries of one exported column, and the JSON objects of the
// records that describe an exported table, trace or spectra run.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arrow/columnar.hpp"
#include "core/dataset.hpp"
#include "core/json/value.hpp"

namespace tarnwhistle::arrow::meta {

// Sets the key when the value is present and not empty; otherwise leaves the map as it is.
void set_metadata_text(col::Metadata& metadata, std::string_view key,
                       const std::optional<std::string>& value);

// Makes the names unique in place: a repeated name gets "_" and a counter, always appended to
// the name as given ("a", "a", "a_1" → "a", "a_1", "a_1_1").
void unique_field_names(std::vector<std::string>& names);

// A field with "unit" (when given and not empty) and "label" in its metadata.
col::Field documented_field(std::string name, col::TypeId type, bool nullable,
                            std::optional<std::string> unit, std::string label);

// The member of an exported collection whose provenance entries are wanted.
struct ProvenanceSelector {
    std::string_view collection; // "tables", "traces" or "spectra"
    std::optional<std::string> kind{};
    std::uint32_t index = 0;
};

// The entries of the member whose path goes on with one of the suffixes, as a compact JSON object
// of path → evidence word; none when nothing matches.
std::optional<std::string> column_provenance(const core::ProvenanceMap& provenance,
                                             const ProvenanceSelector& selector,
                                             std::span<const std::string_view> suffixes);

// Compact JSON text of a value (floats by the shortest-digits rule, non-finite as null).
std::string compact(const core::json::Value& value);
// An extra map as a JSON object, keys in ascending byte order.
core::json::Object extra_object(const core::ExtraMap& extra);
// [scale,offset] of a trace channel.
std::string scaling_text(double scale, double offset);

// The describing records as JSON objects (members in record order, absent or empty members left
// out), to which an export appends its own keys.
core::json::Object table_object(const core::TableInfo& table);
core::json::Object trace_object(const core::TraceInfo& trace);
core::json::Object spectra_object(const core::SpectraInfo& run);
// The instrument record of a run or image: manufacturer, model, software, software_version and
// detector, each when present.
core::json::Object instrument_value(const core::InstrumentInfo& instrument);

} // namespace tarnwhistle::arrow::meta
