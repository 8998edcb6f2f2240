#include "lib/json/experiment.hpp"

namespace tarnwhistle::native::json {
namespace {

void write_quantity(Writer& w, const core::Quantity& q) {
    w.begin_object();
    w.field("value", q.value); // as stored: integers stay integers, texts and lists as they are
    w.optional_field("unit", q.unit);
    w.optional_field("ucum", q.ucum);
    w.end_object();
}

void write_quantities_if_any(Writer& w, const core::QuantityMap& parameters) {
    if (!parameters.empty()) write_quantity_map(w, parameters);
}

void write_present_term(Writer& w, std::string_view key, const std::optional<core::Term>& term) {
    if (term) write_term_field(w, key, term);
}

void write_sample(Writer& w, const core::Sample& s) {
    w.begin_object();
    w.optional_field("id", s.id);
    w.optional_field("name", s.name);
    w.optional_field("well", s.well);
    w.optional_field("barcode", s.barcode);
    w.optional_field("sequence_position", s.sequence_position);
    w.optional_field("source_field", s.source_field);
    w.end_object();
}

void write_experiment_instrument(Writer& w, const core::ExperimentInstrument& i) {
    w.begin_object();
    w.optional_field("vendor", i.vendor);
    w.optional_field("model", i.model);
    w.optional_field("serial", i.serial);
    w.optional_field("software", i.software);
    w.optional_field("software_version", i.software_version);
    write_present_term(w, "kind", i.kind);
    w.end_object();
}

void write_method(Writer& w, const core::Method& m) {
    w.begin_object();
    w.optional_field("name", m.name);
    write_present_term(w, "technique", m.technique);
    write_present_term(w, "assay", m.assay);
    write_quantities_if_any(w, m.parameters);
    w.end_object();
}

void write_experiment_acquisition(Writer& w, const core::Acquisition& a) {
    w.begin_object();
    w.optional_field("started_at", a.started_at);
    w.optional_field("ended_at", a.ended_at);
    w.optional_field("operator", a.operator_);
    w.optional_field("duration_s", a.duration_s);
    w.optional_field("comment", a.comment);
    w.optional_field("saved_at", a.saved_at);
    w.end_object();
}

void write_measurement(Writer& w, const core::Measurement& m) {
    w.begin_object();
    w.field("kind", core::measurement_kind_name(m.kind));
    w.field("indices", m.indices);
    w.field("what", m.what);
    write_present_term(w, "technique", m.technique);
    if (!m.terms.empty()) {
        w.key("terms");
        w.begin_array();
        for (const auto& t : m.terms)
            write_term(w, t);
        w.end_array();
    }
    write_quantities_if_any(w, m.parameters);
    w.end_object();
}

void write_origin(Writer& w, const core::Origin& o) {
    w.begin_object();
    w.field("source", core::evidence_kind_name(o.source));
    w.field("from", o.from);
    w.end_object();
}

// A member holding a record, left out when the record is absent.
template <class T, class WriteOne>
void write_present(Writer& w, std::string_view key, const std::optional<T>& record,
                   WriteOne write_one) {
    if (!record) return;
    w.key(key);
    write_one(w, *record);
}

} // namespace

void write_experiment(Writer& w, const core::Experiment& e) {
    w.begin_object();
    write_present(w, "sample", e.sample, write_sample);
    write_present(w, "instrument", e.instrument, write_experiment_instrument);
    write_present(w, "method", e.method, write_method);
    write_present(w, "acquisition", e.acquisition, write_experiment_acquisition);
    if (!e.measurements.empty()) {
        w.key("measurements");
        w.begin_array();
        for (const auto& m : e.measurements)
            write_measurement(w, m);
        w.end_array();
    }
    w.nonempty_field("notes", e.notes);
    if (!e.provenance.empty()) {
        w.key("provenance");
        w.begin_object();
        for (const auto& [path, origin] : e.provenance) {
            w.key(path);
            write_origin(w, origin);
        }
        w.end_object();
    }
    w.end_object();
}

void write_term(Writer& w, const core::Term& term) {
    w.begin_object();
    w.field("id", term.id);
    w.field("label", term.label);
    w.end_object();
}

void write_term_field(Writer& w, std::string_view key, const std::optional<core::Term>& term) {
    w.key(key);
    if (term)
        write_term(w, *term);
    else
        w.null();
}

void write_quantity_map(Writer& w, const core::QuantityMap& parameters) {
    w.key("parameters");
    w.begin_object();
    for (const auto& [name, quantity] : parameters) {
        w.key(name);
        write_quantity(w, quantity);
    }
    w.end_object();
}

} // namespace tarnwhistle::native::json
