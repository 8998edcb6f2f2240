#pragma once
// The working record of one experiment derivation and the lookups every derivation step shares:
// values of the file summary by info path, their texts, placeholders, and origins graded by the
// data set's provenance.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dataset.hpp"
#include "core/experiment_record.hpp"
#include "core/info.hpp"

namespace tarnwhistle::core::experiment {

struct DerivationContext {
    // Builds the summary's value tree and the evidence map keyed by generic paths (for paths
    // sharing one generic path, the last in the provenance map's order wins).
    DerivationContext(const FileInfo& info, const ProvenanceMap& provenance);

    const FileInfo& info;
    Experiment experiment{};
    JsonValue tree{}; // the file summary as one JSON object
    std::map<std::string, EvidenceKind, std::less<>> evidence{};
};

// A value found in the tree and the path that found it.
struct Found {
    const JsonValue* value = nullptr;
    std::string path{};
};

// A text found in the tree and the path that found it.
struct FoundText {
    std::string text{};
    std::string path{};
};

// The value at a dotted path with bracketed positions ("traces[0].extra.sample_id").
const JsonValue* walk_path(const JsonValue& root, std::string_view path);
// The non-null value at `path`; a "traces[0].extra." path of a file without traces is looked up
// under "tables[0].extra." instead.
std::optional<Found> lookup_path(const DerivationContext& ctx, std::string_view path);
// A number's JSON text, or a text's words joined by single blanks; none for other kinds and for
// placeholders.
std::optional<std::string> value_text(const JsonValue& value);
// Texts that stand for a missing value: blank, "-", "0", "n/a", "unknown", "xxx" …
bool is_placeholder(std::string_view text);
// The path with every bracketed position removed: "images[12].name" → "images[].name".
std::string generic_path(std::string_view path);
// Records the origin of `field` read from `source`, graded by the evidence of the source path or
// its nearest dotted ancestor (inferred when none has one).
void record_origin(DerivationContext& ctx, std::string_view field, std::string_view source);
// Records (inferred, `from`) for a value taken from the descriptor or computed.
void record_inferred(DerivationContext& ctx, std::string_view field, std::string_view from);
// The first of `paths` that holds a value text.
std::optional<FoundText> first_text(const DerivationContext& ctx,
                                    const std::vector<std::string_view>& paths);
// As `first_text`, passing over generic position labels.
std::optional<FoundText> first_specific_text(const DerivationContext& ctx,
                                             const std::vector<std::string_view>& paths);
// The first vendor keyword of "tables[0].extra.vendor_keywords" (groups of keywords) equal to one
// of `names` ignoring ASCII case; earlier names win over earlier groups.
std::optional<FoundText> vendor_keyword(const DerivationContext& ctx,
                                        const std::vector<std::string_view>& names);
// "images[i].instrument.{field}" for the first 8 images, "spectra[0].instrument.{field}", then
// the extra paths.
std::vector<std::string> instrument_paths(const FileInfo& info, std::string_view field,
                                          const std::vector<std::string_view>& extras);
// The value text at one path.
std::optional<FoundText> text_at(const DerivationContext& ctx, std::string_view path);

} // namespace tarnwhistle::core::experiment
