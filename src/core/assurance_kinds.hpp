#pragma once
// The enumerations of the assurance model, each with the spelling used in every output.

#include <cstdint>
#include <string_view>

namespace tarnwhistle::core {

// What a variant feature describes (also the kind of a format's corpus rows).
enum class VariantKind : std::uint8_t {
    FormatVersion,
    Writer,
    WriterVersion,
    Instrument,
    Codec,
    SampleLayout,
    Layout,
    Acquisition,
    Dialect,
    Record,
    Field,
    Derivation,
};

// The outputs that strict mode guards; lists of them are kept ascending without repeats.
enum class OutputKind : std::uint8_t { Metadata, Pixels, Spectra, Traces, Tables };

// The kind of evidence behind a value: a data set's provenance and an experiment origin.
enum class EvidenceKind : std::uint8_t { Spec, VendorImpl, PriorArt, Inferred };

// Whether the validation corpus holds a feature: confirmed, only seen, or absent.
enum class ValidationStatus : std::uint8_t { Validated, Seen, Unseen };

// How far a reader is trusted; also the confidence of a format descriptor.
enum class ReaderConfidence : std::uint8_t { High, Medium, Low };

enum class AssuranceLevel : std::uint8_t { Validated, PartiallyValidated, Unvalidated };

enum class CalibrationStatus : std::uint8_t { Applied, NotApplied, Available };

// "format_version" … "derivation".
std::string_view variant_kind_name(VariantKind kind);
// "metadata", "pixels", "spectra", "traces", "tables".
std::string_view output_kind_name(OutputKind kind);
// "spec", "vendor-impl", "prior-art", "inferred".
std::string_view evidence_kind_name(EvidenceKind kind);
// "validated", "seen", "unseen".
std::string_view validation_status_name(ValidationStatus status);
// "high", "medium", "low".
std::string_view reader_confidence_name(ReaderConfidence confidence);
// "validated", "partially_validated", "unvalidated".
std::string_view assurance_level_name(AssuranceLevel level);
// "applied", "not_applied", "available".
std::string_view calibration_status_name(CalibrationStatus status);

} // namespace tarnwhistle::core
