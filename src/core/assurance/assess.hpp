#pragma once
// The assurance assessment: how far the values decoded from one file can be trusted, judged by
// comparing the file's variant features with its reader's validation corpus.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/assurance_record.hpp"
#include "core/dataset.hpp"
#include "core/experiment_record.hpp"
#include "core/info.hpp"
#include "core/variant_features.hpp"

namespace tarnwhistle::core::assurance {

// Builds the assurance from the file's summary, the data set's own features (taken over), its
// provenance and the derived experiment, with the format's spec from the process-wide index.
// Never fails and never reads the file; a format without a spec gets an unvalidated record that
// refuses every output.
Assurance assess(const FileInfo& info, VariantFeatures features, const ProvenanceMap& provenance,
                 const Experiment& experiment);

// "{format}|{kind}={label}|…" over the rows whose kind is not field, pieces sorted and unique.
std::string variant_fingerprint(std::string_view format, const std::vector<VariantRow>& rows);

// How many provenance entries are inferred, of how many, with the first 12 inferred paths.
InferredFields inferred_fields(const ProvenanceMap& provenance);

// A version label as a lowered prefix and up to three numbers ("ZEN blue 3.6" → "zen blue",
// [3, 6]); none without a digit.
struct VersionKey {
    std::string prefix{};
    std::vector<std::uint64_t> numbers{};
};
std::optional<VersionKey> parse_version(std::string_view label);

} // namespace tarnwhistle::core::assurance
