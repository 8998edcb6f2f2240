#include "core/assurance_kinds.hpp"

#include <array>

namespace tarnwhistle::core {

namespace {
template <class Enum, std::size_t N>
std::string_view name_in(const std::array<std::string_view, N>& names, Enum value) {
    const auto i = static_cast<std::size_t>(value);
    return i < N ? names[i] : std::string_view{};
}

constexpr std::array<std::string_view, 12> kVariantKinds{
    "format_version", "writer",      "writer_version", "instrument", "codec", "sample_layout",
    "layout",         "acquisition", "dialect",        "record",     "field", "derivation"};
constexpr std::array<std::string_view, 5> kOutputKinds{"metadata", "pixels", "spectra", "traces",
                                                       "tables"};
constexpr std::array<std::string_view, 4> kEvidenceKinds{"spec", "vendor-impl", "prior-art",
                                                         "inferred"};
constexpr std::array<std::string_view, 3> kValidationStatuses{"validated", "seen", "unseen"};
constexpr std::array<std::string_view, 3> kReaderConfidences{"high", "medium", "low"};
constexpr std::array<std::string_view, 3> kAssuranceLevels{"validated", "partially_validated",
                                                           "unvalidated"};
constexpr std::array<std::string_view, 3> kCalibrationStatuses{"applied", "not_applied",
                                                               "available"};
} // namespace

std::string_view variant_kind_name(VariantKind kind) {
    return name_in(kVariantKinds, kind);
}
std::string_view output_kind_name(OutputKind kind) {
    return name_in(kOutputKinds, kind);
}
std::string_view evidence_kind_name(EvidenceKind kind) {
    return name_in(kEvidenceKinds, kind);
}
std::string_view validation_status_name(ValidationStatus status) {
    return name_in(kValidationStatuses, status);
}
std::string_view reader_confidence_name(ReaderConfidence confidence) {
    return name_in(kReaderConfidences, confidence);
}
std::string_view assurance_level_name(AssuranceLevel level) {
    return name_in(kAssuranceLevels, level);
}
std::string_view calibration_status_name(CalibrationStatus status) {
    return name_in(kCalibrationStatuses, status);
}

} // namespace tarnwhistle::core
