#include "core/assurance/assess.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "core/assurance/features.hpp"
#include "core/assurance/field_path.hpp"
#include "core/registry.hpp"
#include "core/text/ascii.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::core::assurance {
namespace {

constexpr std::string_view kNeverCompared =
    "never compared with an independent reader on a development file of this format";

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// Working state of one assessment.
struct Judgement {
    std::vector<std::string> reasons{};
    std::vector<OutputKind> refused{}; // sorted, unique
    bool partial = false;
    std::vector<Withheld> withheld{};
    std::uint32_t max_files = 0;
    std::uint32_t max_sources = 0;

    void refuse(const std::vector<OutputKind>& codes) {
        refused.insert(refused.end(), codes.begin(), codes.end());
        std::sort(refused.begin(), refused.end());
        refused.erase(std::unique(refused.begin(), refused.end()), refused.end());
    }
};

// The field rows the builder adds of its own: derived values that strict mode withholds unless
// the corpus confirms them.
VariantFeatures own_field_rows(const FileInfo& info, const Experiment& experiment) {
    VariantFeatures own;
    auto weakly_sourced = [&](std::string_view key) {
        auto it = experiment.provenance.find(key);
        return it == experiment.provenance.end() || it->second.source == EvidenceKind::PriorArt ||
               it->second.source == EvidenceKind::Inferred;
    };
    if (experiment.acquisition && experiment.acquisition->started_at &&
        weakly_sourced("acquisition.started_at"))
        push_variant_feature(own, VariantKind::Field, "experiment.acquisition.started_at");
    if (experiment.instrument && experiment.instrument->model && weakly_sourced("instrument.model"))
        push_variant_feature(own, VariantKind::Field, "experiment.instrument.model");
    for (const TableInfo& table : info.tables) {
        auto reads = table.extra.find("reads");
        if (reads == table.extra.end() || !reads->second.as_array()) continue;
        for (const JsonValue& read : *reads->second.as_array()) {
            const json::Object* o = read.as_object();
            if (!o) continue;
            const JsonValue* calculated = o->find("calculated");
            const bool is_calculated =
                calculated && calculated->as_bool() && *calculated->as_bool();
            if (!is_calculated && o->contains("mode")) {
                push_variant_feature(own, VariantKind::Field, "tables[].extra.reads[].mode");
                return own;
            }
        }
    }
    return own;
}

std::string feature_text(const VariantRow& row) {
    std::string kind(variant_kind_name(row.kind));
    std::replace(kind.begin(), kind.end(), '_', ' ');
    return kind + " " + row.label;
}

const CorpusRow* find_corpus_row(const FormatSpec& spec, VariantKind kind, std::string_view label) {
    for (const CorpusRow& row : spec.corpus_rows)
        if (row.kind == kind && row.label == label) return &row;
    return nullptr;
}

// The validated neighbours of an unseen version row, when it lies between two.
std::optional<std::pair<std::string_view, std::string_view>>
bracketing_versions(const FormatSpec& spec, const VariantRow& row) {
    const auto key = parse_version(row.label);
    if (!key) return std::nullopt;
    const CorpusRow* lower = nullptr;
    const CorpusRow* upper = nullptr;
    std::vector<std::uint64_t> lower_numbers;
    std::vector<std::uint64_t> upper_numbers;
    for (const CorpusRow& candidate : spec.corpus_rows) {
        if (candidate.kind != row.kind || candidate.corpus_files == 0) continue;
        auto other = parse_version(candidate.label);
        if (!other || other->prefix != key->prefix || other->numbers[0] != key->numbers[0])
            continue;
        if (other->numbers < key->numbers) {
            if (!lower || lower_numbers < other->numbers) {
                lower = &candidate;
                lower_numbers = std::move(other->numbers);
            }
        } else if (key->numbers < other->numbers) {
            if (!upper || other->numbers < upper_numbers) {
                upper = &candidate;
                upper_numbers = std::move(other->numbers);
            }
        }
    }
    if (!lower || !upper) return std::nullopt;
    return std::pair{lower->label, upper->label};
}

// One row against the corpus.
VariantFeature judge_row(const FormatSpec& spec, const VariantRow& row, Judgement& j) {
    VariantFeature feature{row.kind, row.label, row.codes, ValidationStatus::Unseen, 0, 0};
    const CorpusRow* corpus = find_corpus_row(spec, row.kind, row.label);
    if (corpus && corpus->corpus_files > 0) {
        feature.status = ValidationStatus::Validated;
        feature.corpus_files = corpus->corpus_files;
        feature.sources = corpus->sources;
        j.max_files = std::max(j.max_files, corpus->corpus_files);
        j.max_sources = std::max(j.max_sources, corpus->sources);
        return feature;
    }
    if (corpus) {
        feature.status = ValidationStatus::Seen;
        feature.sources = corpus->sources;
    }
    const std::string text = feature_text(row);
    if (row.kind == VariantKind::Derivation) {
        j.partial = true;
        const std::size_t by = row.label.find(" by ");
        const std::string_view label = row.label;
        const std::string_view field = label.substr(0, by);
        const std::string_view rule = by == std::string::npos ? "" : label.substr(by + 4);
        j.reasons.push_back(fmt::format("{}: derived by a rule ({}) that no independent reader has "
                                        "confirmed on a development file; --strict withholds it",
                                        field, rule));
    } else if (row.kind == VariantKind::Field) {
        j.reasons.push_back(
            fmt::format("{}: {}; --strict withholds it", row.label, kNeverCompared));
        push_withheld(j.withheld, row.label, kNeverCompared);
    } else if (corpus) {
        j.partial = true;
        j.reasons.push_back(fmt::format("{}: read in {} development-corpus file(s), none confirmed "
                                        "by an independent reader",
                                        text, corpus->files_read));
    } else if (row.codes.empty()) {
        j.partial = true;
        j.reasons.push_back(fmt::format(
            "{}: not in the development corpus (descriptive; decoding does not depend on it)",
            text));
    } else if (auto between = (row.kind == VariantKind::FormatVersion ||
                               row.kind == VariantKind::WriterVersion)
                                  ? bracketing_versions(spec, row)
                                  : std::nullopt) {
        j.partial = true;
        j.reasons.push_back(fmt::format(
            "{}: not in the development corpus, but between the validated versions {} and {}", text,
            between->first, between->second));
    } else {
        j.refuse(row.codes);
        j.reasons.push_back(fmt::format(
            "[{}] {}: never seen in a development-corpus file, so how it is decoded is unvalidated",
            outputs_text(row.codes), text));
    }
    return feature;
}

// Undecoded parts, calibrations, assumed values and the lack of features.
void judge_parts(const VariantFeatures& features, Judgement& j) {
    for (const Undecoded& u : features.undecoded) {
        if (!u.scope.empty()) {
            j.refuse(u.scope);
            j.reasons.push_back(
                fmt::format("[{}] {}: present but not decoded; these outputs may be incomplete or "
                            "wrong",
                            outputs_text(u.scope), u.structure));
        } else {
            j.reasons.push_back(fmt::format("{}: present but not decoded (left out)", u.structure));
            j.partial = true;
        }
    }
    for (const Calibration& c : features.calibrations) {
        if (c.status != CalibrationStatus::NotApplied) continue;
        j.refuse(c.scope);
        j.reasons.push_back(fmt::format(
            "[{}] {}: vendor calibration not applied; values differ from the vendor software's",
            outputs_text(c.scope), c.name));
    }
    std::string fields;
    for (const Assumed& a : features.assumed) {
        push_withheld(j.withheld, a.field, "assumed rather than read: " + a.detail);
        if (!fields.empty()) fields += ", ";
        fields += a.field;
    }
    if (!features.assumed.empty()) {
        j.reasons.push_back(fmt::format("{} value(s) assumed rather than read: {}",
                                        features.assumed.size(), fields));
        j.partial = true;
    }
    const bool any_feature =
        std::any_of(features.rows.begin(), features.rows.end(),
                    [](const VariantRow& r) { return r.kind != VariantKind::Field; });
    if (!any_feature) {
        j.reasons.emplace_back("the reader's profile found no variant features to check");
        j.partial = true;
    }
}

// The values inferred by a rule, with the status of their derivation row.
std::vector<InferredValue> judge_inferred(const std::vector<InferredNote>& notes,
                                          const std::vector<VariantFeature>& variant,
                                          Judgement* j) {
    std::vector<InferredValue> out;
    out.reserve(notes.size());
    for (const InferredNote& note : notes) {
        const std::string label = generic_path(note.field) + " by " + note.rule;
        ValidationStatus status = ValidationStatus::Unseen;
        for (const VariantFeature& f : variant) {
            if (f.kind == VariantKind::Derivation && f.value == label) {
                status = f.status;
                break;
            }
        }
        if (j && status != ValidationStatus::Validated)
            push_withheld(j->withheld, note.field,
                          fmt::format("derived by a rule ({}) that no independent reader has "
                                      "confirmed on a development file",
                                      note.rule));
        out.push_back(InferredValue{note.field, note.rule, status, note.detail});
    }
    return out;
}

bool has_field(const std::vector<Withheld>& list, std::string_view field) {
    return std::any_of(list.begin(), list.end(),
                       [&](const Withheld& w) { return w.field == field; });
}

// The segments of an origin's from text: images[0].acquired_at → images, 0, acquired_at.
std::vector<std::string> source_segments(std::string_view from) {
    std::vector<std::string> pieces;
    std::string current;
    bool seen_content = false;
    auto flush = [&] {
        if (!current.empty() || seen_content) pieces.push_back(current);
        if (!current.empty()) seen_content = true;
        current.clear();
    };
    for (std::size_t i = 0; i < from.size(); ++i) {
        const char c = from[i];
        if (c == ']' && i + 1 < from.size() && from[i + 1] == '[') {
            flush();
            ++i;
        } else if (c == '.' || c == '[') {
            flush();
        } else if (c != ']') {
            current += c;
        }
    }
    flush();
    return pieces;
}

bool all_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), is_ascii_digit);
}

bool matches_index(std::string_view s, std::uint64_t index) {
    if (s == "*") return true;
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || !all_digits(s)) return false;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size() && value == index;
}

bool pattern_matches(const std::vector<info::FieldPathSegment>& pattern,
                     const std::vector<std::string>& source) {
    std::size_t at = 0;
    for (const info::FieldPathSegment& seg : pattern) {
        if (at >= source.size() || source[at] != seg.key) return false;
        ++at;
        if (seg.selector == info::SegmentSelector::Whole) continue;
        if (at >= source.size()) return false;
        const std::string& next = source[at++];
        if (seg.selector == info::SegmentSelector::EveryElement) {
            if (next != "*" && !all_digits(next)) return false;
        } else if (!matches_index(next, seg.index)) {
            return false;
        }
    }
    return true;
}

// Withheld values carried between info fields and the experiment fields derived from them.
void carry_withheld(const Experiment& experiment, std::vector<Withheld>& withheld) {
    constexpr std::string_view kPrefix = "experiment.";
    std::vector<Withheld> added;
    for (const Withheld& w : withheld) {
        if (w.field.rfind(kPrefix, 0) != 0) continue;
        auto it = experiment.provenance.find(std::string_view(w.field).substr(kPrefix.size()));
        if (it == experiment.provenance.end()) continue;
        std::string g = generic_path(it->second.from);
        if (g.empty() || g.find('/') != std::string::npos || has_field(withheld, g) ||
            has_field(added, g))
            continue;
        added.push_back(Withheld{std::move(g), w.reason});
    }
    withheld.insert(withheld.end(), added.begin(), added.end());

    std::vector<std::vector<info::FieldPathSegment>> patterns;
    patterns.reserve(withheld.size());
    for (const Withheld& w : withheld)
        patterns.push_back(parse_field_path(w.field));
    added.clear();
    for (const auto& [key, origin] : experiment.provenance) {
        const std::vector<std::string> source = source_segments(origin.from);
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            if (!pattern_matches(patterns[i], source)) continue;
            std::string field = std::string(kPrefix) + key;
            if (!has_field(withheld, field) && !has_field(added, field))
                added.push_back(Withheld{std::move(field), withheld[i].reason});
            break;
        }
    }
    withheld.insert(withheld.end(), added.begin(), added.end());
}

std::string summary_of(AssuranceLevel level, const Judgement& j) {
    switch (level) {
    case AssuranceLevel::Unvalidated: {
        std::string first = "unvalidated variant";
        for (const std::string& reason : j.reasons) {
            if (reason.empty() || reason.front() != '[') continue;
            const std::size_t end = reason.find("] ");
            first = end == std::string::npos ? reason : reason.substr(end + 2);
            break;
        }
        return fmt::format("UNVALIDATED for {}: {}; values there may be wrong (--strict refuses "
                           "them)",
                           outputs_text(j.refused), first);
    }
    case AssuranceLevel::PartiallyValidated:
        return "partially validated: decoded along validated paths, but " +
               (j.reasons.empty() ? std::string() : j.reasons.front());
    case AssuranceLevel::Validated:
        break;
    }
    return fmt::format("validated: every variant feature of this file was read correctly in "
                       "development-corpus files confirmed by an independent reader (up to {} "
                       "files from {} sources)",
                       j.max_files, j.max_sources);
}

// A format the corpus does not describe.
Assurance without_spec(const FileInfo& info, VariantFeatures features,
                       const ProvenanceMap& provenance) {
    Assurance a;
    a.level = AssuranceLevel::Unvalidated;
    const std::string& id = info.format.id;
    a.summary = fmt::format("unvalidated: the {} reader declares no validated variants, so nothing "
                            "says this file lies inside what it was tested on",
                            id);
    a.fingerprint = variant_fingerprint(id, features.rows);
    for (const VariantRow& row : features.rows)
        a.variant.push_back(
            VariantFeature{row.kind, row.label, row.codes, ValidationStatus::Unseen, 0, 0});
    a.reasons.push_back(
        fmt::format("the {} reader has no assurance profile (no validated variant set)", id));
    a.inferred_fields = inferred_fields(provenance);
    a.inferred = judge_inferred(features.inferred, {}, nullptr);
    a.undecoded = std::move(features.undecoded);
    a.assumed = std::move(features.assumed);
    a.calibrations = std::move(features.calibrations);
    a.strict_refuses = {OutputKind::Metadata, OutputKind::Pixels, OutputKind::Spectra,
                        OutputKind::Traces, OutputKind::Tables};
    a.reader_confidence = info.format.confidence;
    return a;
}

std::optional<std::uint64_t> parse_u64(std::string_view digits) {
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

} // namespace

Assurance assess(const FileInfo& info, VariantFeatures features, const ProvenanceMap& provenance,
                 const Experiment& experiment) {
    const std::optional<FormatSpec> spec = registry::descriptor_by_id(info.format.id);
    VariantFeatures base = spec && spec->summariser ? spec->summariser(info) : VariantFeatures{};
    merge_features(base, std::move(features));
    merge_features(base, own_field_rows(info, experiment));
    if (!spec) return without_spec(info, std::move(base), provenance);

    Judgement j;
    Assurance a;
    a.variant.reserve(base.rows.size());
    for (const VariantRow& row : base.rows)
        a.variant.push_back(judge_row(*spec, row, j));
    judge_parts(base, j);
    a.inferred = judge_inferred(base.inferred, a.variant, &j);
    carry_withheld(experiment, j.withheld);

    a.level = !j.refused.empty() ? AssuranceLevel::Unvalidated
              : j.partial        ? AssuranceLevel::PartiallyValidated
                                 : AssuranceLevel::Validated;
    a.summary = summary_of(a.level, j);
    a.fingerprint = variant_fingerprint(info.format.id, base.rows);
    a.reasons = std::move(j.reasons);
    a.undecoded = std::move(base.undecoded);
    a.assumed = std::move(base.assumed);
    a.calibrations = std::move(base.calibrations);
    a.inferred_fields = inferred_fields(provenance);
    a.strict_refuses = std::move(j.refused);
    a.strict_withholds = std::move(j.withheld);
    a.reader_confidence = spec->reader_confidence;
    return a;
}

std::string variant_fingerprint(std::string_view format, const std::vector<VariantRow>& rows) {
    std::vector<std::string> pieces;
    for (const VariantRow& row : rows)
        if (row.kind != VariantKind::Field)
            pieces.push_back(std::string(variant_kind_name(row.kind)) + "=" + row.label);
    std::sort(pieces.begin(), pieces.end(), json::KeyLess{});
    pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
    std::string out(format);
    for (const std::string& piece : pieces) {
        out += '|';
        out += piece;
    }
    return out;
}

InferredFields inferred_fields(const ProvenanceMap& provenance) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t count = 0;
    InferredFields out;
    for (const auto& [path, kind] : provenance) {
        if (kind != EvidenceKind::Inferred) continue;
        ++count;
        if (out.examples.size() < 12) out.examples.push_back(path);
    }
    out.count = static_cast<std::uint32_t>(std::min(count, kMax));
    out.of = static_cast<std::uint32_t>(std::min<std::uint64_t>(provenance.size(), kMax));
    return out;
}

std::optional<VersionKey> parse_version(std::string_view label) {
    const auto digit = std::find_if(label.begin(), label.end(), is_ascii_digit);
    if (digit == label.end()) return std::nullopt;
    const auto at = static_cast<std::size_t>(digit - label.begin());
    VersionKey key;
    key.prefix = text::to_ascii_lower(text::trim_white_space(label.substr(0, at)));
    std::string_view rest = label.substr(at);
    int pieces = 0;
    while (!rest.empty() && pieces < 3) {
        const auto start = std::find_if(rest.begin(), rest.end(), is_ascii_digit);
        if (start == rest.end()) break;
        rest.remove_prefix(static_cast<std::size_t>(start - rest.begin()));
        const auto stop = std::find_if_not(rest.begin(), rest.end(), is_ascii_digit);
        const auto len = static_cast<std::size_t>(stop - rest.begin());
        if (auto n = parse_u64(rest.substr(0, len))) key.numbers.push_back(*n);
        rest.remove_prefix(len);
        ++pieces;
    }
    if (key.numbers.empty()) return std::nullopt;
    return key;
}

} // namespace tarnwhistle::core::assurance
