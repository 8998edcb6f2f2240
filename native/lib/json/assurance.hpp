#pragma once
// JSON forms of the acquisition state of a growing file and of a data set's assurance. Each
// writer takes the open object of its caller and writes one member; an absent record is written
// as null, but every caller leaves the member out instead.

#include <optional>
#include <string_view>
#include <vector>

#include "core/acquisition_state.hpp"
#include "core/assurance_kinds.hpp"
#include "core/assurance_record.hpp"
#include "lib/json/fields.hpp"

namespace tarnwhistle::native::json {

// The member `acquisition`.
void write_acquisition(Writer& w, const std::optional<core::AcquisitionState>& state);
// The member `assurance`.
void write_assurance(Writer& w, const std::optional<core::Assurance>& assurance);
// A member holding the words of a non-empty scope list, in list order, repeats kept.
void write_scopes(Writer& w, std::string_view key, const std::vector<core::OutputKind>& scopes);
// The member `status` with the word of a corpus status.
void write_corpus_status(Writer& w, core::ValidationStatus status);
// A member holding the word of a confidence ("high", "medium", "low").
void write_confidence_field(Writer& w, std::string_view key, core::ReaderConfidence confidence);

} // namespace tarnwhistle::native::json
