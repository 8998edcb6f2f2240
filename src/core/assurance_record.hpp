#pragma once
// The assurance of an opened file: how far its decoded values can be trusted, which variant of
// the format it is, what was not decoded or only assumed, and what strict mode refuses or
// withholds.

#include <cstdint>
#include <string>
#include <vector>

#include "core/assurance_kinds.hpp"

namespace tarnwhistle::core {

// One feature of the file's variant compared with the reader's validation corpus.
struct VariantFeature {
    VariantKind kind = VariantKind::FormatVersion;
    std::string value{};
    std::vector<OutputKind> scope{}; // the outputs whose decoding depends on it
    ValidationStatus status = ValidationStatus::Unseen;
    std::uint32_t corpus_files = 0;
    std::uint32_t sources = 0;
};

// A part of the file present but not decoded.
struct Undecoded {
    std::string structure{};
    std::vector<OutputKind> scope{}; // the outputs that the missing part affects; may be empty
    std::string detail{};
};

// A value assumed rather than read.
struct Assumed {
    std::string field{}; // an info field path
    std::string detail{};
};

// A vendor calibration and whether it was applied.
struct Calibration {
    std::string name{};
    CalibrationStatus status = CalibrationStatus::Applied;
    std::vector<OutputKind> scope{};
    std::string detail{};
};

// How many info fields were inferred rather than read, of how many, with examples.
struct InferredFields {
    std::uint32_t count = 0;
    std::uint32_t of = 0;
    std::vector<std::string> examples{};
};

// A value inferred by a rule, with the corpus status of that rule.
struct InferredValue {
    std::string field{};
    std::string rule{};
    ValidationStatus status = ValidationStatus::Unseen;
    std::string detail{};
};

// A value that strict mode withholds, and why.
struct Withheld {
    std::string field{}; // info field path, with indices or [], or an "experiment." path
    std::string reason{};
};

struct Assurance {
    AssuranceLevel level = AssuranceLevel::Unvalidated;
    std::string summary{};
    std::string fingerprint{};
    std::vector<VariantFeature> variant{};
    std::vector<std::string> reasons{};
    std::vector<Undecoded> undecoded{};
    std::vector<Assumed> assumed{};
    std::vector<Calibration> calibrations{};
    InferredFields inferred_fields{};
    std::vector<InferredValue> inferred{};
    std::vector<OutputKind> strict_refuses{};
    std::vector<Withheld> strict_withholds{};
    ReaderConfidence reader_confidence = ReaderConfidence::High;
};

} // namespace tarnwhistle::core
