#include "core/info/output_value.hpp"

#include "core/info/info_json.hpp"
#include "core/info/values.hpp"

namespace tarnwhistle::core::info {
namespace {

using json::Array;
using json::Object;

template <class T, class F> Array array_of(const std::vector<T>& list, F value_of) {
    Array a;
    a.reserve(list.size());
    for (const T& x : list)
        a.push_back(value_of(x));
    return a;
}

Array texts(const std::vector<std::string>& list) {
    return array_of(list, [](const std::string& s) { return JsonValue(s); });
}

Array numbers(const std::vector<std::uint32_t>& list) {
    return array_of(list, [](std::uint32_t n) { return JsonValue(n); });
}

Array scopes(const std::vector<OutputKind>& list) {
    return array_of(list, [](OutputKind k) { return JsonValue(output_kind_name(k)); });
}

void put_text(Object& o, const char* key, const std::optional<std::string>& text) {
    if (text) o.push_back(key, *text);
}

void put_scope(Object& o, const std::vector<OutputKind>& scope) {
    if (!scope.empty()) o.push_back("scope", scopes(scope));
}

JsonValue extra_value(const ExtraMap& extra) {
    Object o;
    o.reserve(extra.size());
    for (const auto& [key, value] : extra)
        o.push_back(key, value);
    return o;
}

JsonValue term_value(const Term& t) {
    Object o;
    o.push_back("id", t.id);
    o.push_back("label", t.label);
    return o;
}

void put_term(Object& o, const char* key, const std::optional<Term>& term) {
    if (term) o.push_back(key, term_value(*term));
}

void put_parameters(Object& o, const QuantityMap& parameters) {
    if (parameters.empty()) return;
    Object map;
    map.reserve(parameters.size());
    for (const auto& [name, q] : parameters) {
        Object quantity;
        quantity.push_back("value", q.value);
        put_text(quantity, "unit", q.unit);
        put_text(quantity, "ucum", q.ucum);
        map.push_back(name, std::move(quantity));
    }
    o.push_back("parameters", std::move(map));
}

JsonValue sample_value(const Sample& s) {
    Object o;
    put_text(o, "id", s.id);
    put_text(o, "name", s.name);
    put_text(o, "well", s.well);
    put_text(o, "barcode", s.barcode);
    put_text(o, "sequence_position", s.sequence_position);
    put_text(o, "source_field", s.source_field);
    return o;
}

JsonValue experiment_instrument_value(const ExperimentInstrument& i) {
    Object o;
    put_text(o, "vendor", i.vendor);
    put_text(o, "model", i.model);
    put_text(o, "serial", i.serial);
    put_text(o, "software", i.software);
    put_text(o, "software_version", i.software_version);
    put_term(o, "kind", i.kind);
    return o;
}

JsonValue method_value(const Method& m) {
    Object o;
    put_text(o, "name", m.name);
    put_term(o, "technique", m.technique);
    put_term(o, "assay", m.assay);
    put_parameters(o, m.parameters);
    return o;
}

JsonValue experiment_acquisition_value(const Acquisition& a) {
    Object o;
    put_text(o, "started_at", a.started_at);
    put_text(o, "ended_at", a.ended_at);
    put_text(o, "operator", a.operator_);
    if (a.duration_s) o.push_back("duration_s", json_number(*a.duration_s));
    put_text(o, "comment", a.comment);
    put_text(o, "saved_at", a.saved_at);
    return o;
}

JsonValue measurement_value(const Measurement& m) {
    Object o;
    o.push_back("kind", measurement_kind_name(m.kind));
    o.push_back("indices", numbers(m.indices));
    o.push_back("what", m.what);
    put_term(o, "technique", m.technique);
    if (!m.terms.empty()) o.push_back("terms", array_of(m.terms, term_value));
    put_parameters(o, m.parameters);
    return o;
}

JsonValue plate_well_value(const PlateWell& w) {
    Object o;
    o.reserve(7);
    o.push_back("well", w.well);
    o.push_back("row", w.row);
    o.push_back("column", w.column);
    o.push_back("row_index", w.row_index);
    o.push_back("column_index", w.column_index);
    o.push_back("images", numbers(w.images));
    o.push_back("planes_missing", w.planes_missing);
    return o;
}

JsonValue variant_feature_value(const VariantFeature& f) {
    Object o;
    o.push_back("kind", variant_kind_name(f.kind));
    o.push_back("value", f.value);
    put_scope(o, f.scope);
    o.push_back("status", validation_status_name(f.status));
    o.push_back("corpus_files", f.corpus_files);
    o.push_back("sources", f.sources);
    return o;
}

JsonValue undecoded_value(const Undecoded& u) {
    Object o;
    o.push_back("structure", u.structure);
    put_scope(o, u.scope);
    o.push_back("detail", u.detail);
    return o;
}

JsonValue assumed_value(const Assumed& a) {
    Object o;
    o.push_back("field", a.field);
    o.push_back("detail", a.detail);
    return o;
}

JsonValue calibration_value(const Calibration& c) {
    Object o;
    o.push_back("name", c.name);
    o.push_back("status", calibration_status_name(c.status));
    put_scope(o, c.scope);
    o.push_back("detail", c.detail);
    return o;
}

JsonValue inferred_value_value(const InferredValue& v) {
    Object o;
    o.push_back("field", v.field);
    o.push_back("rule", v.rule);
    o.push_back("status", validation_status_name(v.status));
    o.push_back("detail", v.detail);
    return o;
}

JsonValue withheld_value(const Withheld& w) {
    Object o;
    o.push_back("field", w.field);
    o.push_back("reason", w.reason);
    return o;
}

template <class T, class F>
void put_list(Object& o, const char* key, const std::vector<T>& list, F value_of) {
    if (!list.empty()) o.push_back(key, array_of(list, value_of));
}

} // namespace

JsonValue experiment_value(const Experiment& e) {
    Object o;
    if (e.sample) o.push_back("sample", sample_value(*e.sample));
    if (e.instrument) o.push_back("instrument", experiment_instrument_value(*e.instrument));
    if (e.method) o.push_back("method", method_value(*e.method));
    if (e.acquisition) o.push_back("acquisition", experiment_acquisition_value(*e.acquisition));
    put_list(o, "measurements", e.measurements, measurement_value);
    if (!e.notes.empty()) o.push_back("notes", texts(e.notes));
    if (!e.provenance.empty()) {
        Object map;
        map.reserve(e.provenance.size());
        for (const auto& [path, origin] : e.provenance) {
            Object entry;
            entry.push_back("source", evidence_kind_name(origin.source));
            entry.push_back("from", origin.from);
            map.push_back(path, std::move(entry));
        }
        o.push_back("provenance", std::move(map));
    }
    return o;
}

JsonValue acquisition_state_value(const AcquisitionState& s) {
    Object o;
    o.reserve(8);
    o.push_back("state", acquisition_state_name(s.state));
    o.push_back("complete_planes", s.complete_planes);
    if (s.expected_planes) o.push_back("expected_planes", *s.expected_planes);
    o.push_back("modified_ago_s", json_number(s.modified_ago_s));
    o.push_back("window_s", json_number(s.window_s));
    o.push_back("missing", texts(s.missing));
    o.push_back("tail_bytes", s.tail_bytes);
    o.push_back("evidence", texts(s.evidence));
    return o;
}

JsonValue plate_value(const PlateSummary& p) {
    Object o;
    o.reserve(12);
    put_text(o, "id", p.id);
    put_text(o, "name", p.name);
    put_text(o, "plate_type", p.plate_type);
    o.push_back("rows", p.rows);
    o.push_back("columns", p.columns);
    o.push_back("wells", array_of(p.wells, plate_well_value));
    o.push_back("field_count", p.field_count);
    o.push_back("planes_expected", p.planes_expected);
    o.push_back("planes_absent", p.planes_absent);
    o.push_back("planes_missing", p.planes_missing);
    o.push_back("complete", p.complete);
    if (!p.extra.empty()) o.push_back("extra", extra_value(p.extra));
    return o;
}

JsonValue assurance_value(const Assurance& a) {
    Object o;
    o.reserve(13);
    o.push_back("level", assurance_level_name(a.level));
    o.push_back("summary", a.summary);
    o.push_back("fingerprint", a.fingerprint);
    o.push_back("variant", array_of(a.variant, variant_feature_value));
    if (!a.reasons.empty()) o.push_back("reasons", texts(a.reasons));
    put_list(o, "undecoded", a.undecoded, undecoded_value);
    put_list(o, "assumed", a.assumed, assumed_value);
    put_list(o, "calibrations", a.calibrations, calibration_value);
    const InferredFields& f = a.inferred_fields;
    if (f.count != 0 || f.of != 0) {
        Object fields;
        fields.push_back("count", f.count);
        fields.push_back("of", f.of);
        if (!f.examples.empty()) fields.push_back("examples", texts(f.examples));
        o.push_back("inferred_fields", std::move(fields));
    }
    put_list(o, "inferred", a.inferred, inferred_value_value);
    if (!a.strict_refuses.empty()) o.push_back("strict_refuses", scopes(a.strict_refuses));
    put_list(o, "strict_withholds", a.strict_withholds, withheld_value);
    o.push_back("reader_confidence", reader_confidence_name(a.reader_confidence));
    return o;
}

JsonValue output_to_value(const InfoOutput& info) {
    Object o;
    o.reserve(15);
    o.push_back("path", info.path);
    o.push_back("size_bytes", info.size_bytes);
    format_json(o, info.format);
    put_text(o, "format_version", info.format_version);
    images_json(o, info.images);
    if (!info.tables.empty()) tables_json(o, info.tables);
    if (!info.spectra.empty()) spectra_json(o, info.spectra);
    if (!info.traces.empty()) traces_json(o, info.traces);
    o.push_back("plane_count", info.plane_count);
    if (!info.notes.empty()) o.push_back("notes", texts(info.notes));
    if (info.experiment) o.push_back("experiment", experiment_value(*info.experiment));
    if (info.acquisition) o.push_back("acquisition", acquisition_state_value(*info.acquisition));
    if (info.plate) o.push_back("plate", plate_value(*info.plate));
    if (info.images_total) o.push_back("images_total", *info.images_total);
    if (info.assurance) o.push_back("assurance", assurance_value(*info.assurance));
    return o;
}

} // namespace tarnwhistle::core::info
