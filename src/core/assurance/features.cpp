#include "core/assurance/features.hpp"

#include <algorithm>

#include "core/assurance/field_path.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::core::assurance {
namespace {

template <class It>
void record_row(VariantFeatures& features, VariantKind kind, std::string_view label, It first,
                It last) {
    const std::string_view trimmed = text::trim_white_space(label);
    if (trimmed.empty()) return;
    auto row = std::find_if(features.rows.begin(), features.rows.end(), [&](const VariantRow& r) {
        return r.kind == kind && r.label == trimmed;
    });
    if (row == features.rows.end()) {
        features.rows.push_back(VariantRow{std::string(trimmed), {}, kind});
        row = features.rows.end() - 1;
    }
    std::vector<OutputKind>& codes = row->codes;
    codes.insert(codes.end(), first, last);
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
}

template <class T, class Same> void append_unless(std::vector<T>& into, T entry, Same same) {
    const bool present =
        std::any_of(into.begin(), into.end(), [&](const T& e) { return same(e, entry); });
    if (!present) into.push_back(std::move(entry));
}

} // namespace

void push_variant_feature(VariantFeatures& features, VariantKind kind, std::string_view label,
                          std::initializer_list<OutputKind> codes) {
    record_row(features, kind, label, codes.begin(), codes.end());
}

void push_variant_feature(VariantFeatures& features, VariantKind kind, std::string_view label,
                          const std::vector<OutputKind>& codes) {
    record_row(features, kind, label, codes.begin(), codes.end());
}

void push_entry(VariantFeatures& features, VariantKind kind, std::string label,
                std::optional<OutputKind> code) {
    const OutputKind* first = code ? &*code : nullptr;
    record_row(features, kind, label, first, code ? first + 1 : first);
}

void merge_features(VariantFeatures& into, VariantFeatures from) {
    for (const VariantRow& row : from.rows)
        record_row(into, row.kind, row.label, row.codes.begin(), row.codes.end());
    for (Undecoded& u : from.undecoded)
        append_unless(into.undecoded, std::move(u), [](const Undecoded& a, const Undecoded& b) {
            return a.structure == b.structure;
        });
    for (Assumed& a : from.assumed)
        append_unless(into.assumed, std::move(a),
                      [](const Assumed& x, const Assumed& y) { return x.field == y.field; });
    for (Calibration& c : from.calibrations)
        append_unless(into.calibrations, std::move(c),
                      [](const Calibration& x, const Calibration& y) { return x.name == y.name; });
    for (InferredNote& note : from.inferred) {
        const std::string label = generic_path(note.field) + " by " + note.rule;
        const OutputKind* none = nullptr;
        record_row(into, VariantKind::Derivation, label, none, none);
        append_unless(into.inferred, std::move(note),
                      [](const InferredNote& x, const InferredNote& y) {
                          return x.field == y.field && x.rule == y.rule;
                      });
    }
}

} // namespace tarnwhistle::core::assurance
