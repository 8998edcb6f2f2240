#include "lib/json/assurance.hpp"

namespace tarnwhistle::native::json {
namespace {

void write_scopes_if_any(Writer& w, const std::vector<core::OutputKind>& scopes) {
    if (!scopes.empty()) write_scopes(w, "scope", scopes);
}

void write_state(Writer& w, const core::AcquisitionState& s) {
    w.begin_object();
    w.field("state", core::acquisition_state_name(s.state));
    w.field("complete_planes", s.complete_planes);
    w.optional_field("expected_planes", s.expected_planes);
    w.field("modified_ago_s", s.modified_ago_s);
    w.field("window_s", s.window_s);
    w.field("missing", s.missing);
    w.field("tail_bytes", s.tail_bytes);
    w.field("evidence", s.evidence);
    w.end_object();
}

void write_variant_feature(Writer& w, const core::VariantFeature& f) {
    w.begin_object();
    w.field("kind", core::variant_kind_name(f.kind));
    w.field("value", f.value);
    write_scopes_if_any(w, f.scope);
    write_corpus_status(w, f.status);
    w.field("corpus_files", f.corpus_files);
    w.field("sources", f.sources);
    w.end_object();
}

void write_undecoded(Writer& w, const core::Undecoded& u) {
    w.begin_object();
    w.field("structure", u.structure);
    write_scopes_if_any(w, u.scope);
    w.field("detail", u.detail);
    w.end_object();
}

void write_assumed(Writer& w, const core::Assumed& a) {
    w.begin_object();
    w.field("field", a.field);
    w.field("detail", a.detail);
    w.end_object();
}

void write_calibration(Writer& w, const core::Calibration& c) {
    w.begin_object();
    w.field("name", c.name);
    w.field("status", core::calibration_status_name(c.status));
    write_scopes_if_any(w, c.scope);
    w.field("detail", c.detail);
    w.end_object();
}

void write_inferred_fields(Writer& w, const core::InferredFields& f) {
    w.begin_object();
    w.field("count", f.count);
    w.field("of", f.of);
    w.nonempty_field("examples", f.examples);
    w.end_object();
}

void write_inferred_value(Writer& w, const core::InferredValue& v) {
    w.begin_object();
    w.field("field", v.field);
    w.field("rule", v.rule);
    write_corpus_status(w, v.status);
    w.field("detail", v.detail);
    w.end_object();
}

void write_withheld(Writer& w, const core::Withheld& v) {
    w.begin_object();
    w.field("field", v.field);
    w.field("reason", v.reason);
    w.end_object();
}

void write_assurance_object(Writer& w, const core::Assurance& a) {
    w.begin_object();
    w.field("level", core::assurance_level_name(a.level));
    w.field("summary", a.summary);
    w.field("fingerprint", a.fingerprint);
    w.key("variant"); // written even when empty
    w.begin_array();
    for (const auto& f : a.variant)
        write_variant_feature(w, f);
    w.end_array();
    w.nonempty_field("reasons", a.reasons);
    write_list_if_any(w, "undecoded", a.undecoded, write_undecoded);
    write_list_if_any(w, "assumed", a.assumed, write_assumed);
    write_list_if_any(w, "calibrations", a.calibrations, write_calibration);
    if (a.inferred_fields.count != 0 || a.inferred_fields.of != 0) {
        w.key("inferred_fields");
        write_inferred_fields(w, a.inferred_fields);
    }
    write_list_if_any(w, "inferred", a.inferred, write_inferred_value);
    if (!a.strict_refuses.empty()) write_scopes(w, "strict_refuses", a.strict_refuses);
    write_list_if_any(w, "strict_withholds", a.strict_withholds, write_withheld);
    write_confidence_field(w, "reader_confidence", a.reader_confidence);
    w.end_object();
}

} // namespace

void write_acquisition(Writer& w, const std::optional<core::AcquisitionState>& state) {
    w.key("acquisition");
    if (state)
        write_state(w, *state);
    else
        w.null();
}

void write_assurance(Writer& w, const std::optional<core::Assurance>& assurance) {
    w.key("assurance");
    if (assurance)
        write_assurance_object(w, *assurance);
    else
        w.null();
}

void write_scopes(Writer& w, std::string_view key, const std::vector<core::OutputKind>& scopes) {
    write_word_list(w, key, scopes, core::output_kind_name);
}

void write_corpus_status(Writer& w, core::ValidationStatus status) {
    w.field("status", core::validation_status_name(status));
}

void write_confidence_field(Writer& w, std::string_view key, core::ReaderConfidence confidence) {
    w.field(key, core::reader_confidence_name(confidence));
}

} // namespace tarnwhistle::native::json
