#pragma once
// The description of the experiment behind an opened file (sample, instrument, method,
// acquisition, measurements, notes) with the origin of every described value.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/assurance_kinds.hpp"
#include "core/extra_map.hpp"

namespace tarnwhistle::core {

// An ontology term.
struct Term {
    std::string id{};    // accession, e.g. "CHMO:0002105"
    std::string label{}; // e.g. "X-ray diffractometer"
};

// A parameter value: usually a number; may be a text, boolean, list or object.
struct Quantity {
    JsonValue value{};
    std::optional<std::string> unit{}; // as the reader wrote it
    std::optional<std::string> ucum{}; // the UCUM code of a known unit spelling
};

// Parameter name -> quantity, sorted by name in byte order.
using QuantityMap = std::map<std::string, Quantity, std::less<>>;

// Where a value came from.
struct Origin {
    EvidenceKind source = EvidenceKind::Inferred;
    std::string from{}; // an info path such as images[0].acquired_at, or a reader's description
};

struct Sample {
    std::optional<std::string> id{};
    std::optional<std::string> name{};
    std::optional<std::string> well{};
    std::optional<std::string> barcode{};
    std::optional<std::string> sequence_position{}; // vial or tray position, as text
    std::optional<std::string> source_field{};      // where the sample id was read
};

struct ExperimentInstrument {
    std::optional<std::string> vendor{};
    std::optional<std::string> model{};
    std::optional<std::string> serial{};
    std::optional<std::string> software{};
    std::optional<std::string> software_version{};
    std::optional<Term> kind{}; // the instrument's ontology class
};

struct Method {
    std::optional<std::string> name{};
    std::optional<Term> technique{};
    std::optional<Term> assay{};
    QuantityMap parameters{};
};

// When and by whom the experiment was acquired (not the acquisition state of a growing file).
struct Acquisition {
    std::optional<std::string> started_at{};
    std::optional<std::string> ended_at{};
    std::optional<std::string> operator_{}; // "operator" in every output
    std::optional<double> duration_s{};
    std::optional<std::string> comment{};
    std::optional<std::string> saved_at{};
};

enum class MeasurementKind : std::uint8_t { Image, Table, Trace, Spectra };

// "image", "table", "trace", "spectra".
std::string_view measurement_kind_name(MeasurementKind kind);

struct Measurement {
    MeasurementKind kind = MeasurementKind::Image;
    std::vector<std::uint32_t> indices{}; // indices into the summary's list of that kind
    std::string what{};
    std::optional<Term> technique{};
    std::vector<Term> terms{};
    QuantityMap parameters{};
};

struct Experiment {
    std::optional<Sample> sample{};
    std::optional<ExperimentInstrument> instrument{};
    std::optional<Method> method{};
    std::optional<Acquisition> acquisition{};
    std::vector<Measurement> measurements{};
    std::vector<std::string> notes{};
    // Experiment field path without the "experiment." prefix -> origin, sorted by path.
    std::map<std::string, Origin, std::less<>> provenance{};
};

} // namespace tarnwhistle::core
