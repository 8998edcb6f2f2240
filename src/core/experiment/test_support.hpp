#pragma once
// Helpers for the experiment tests: extra maps from JSON text, and short texts of a derived
// record's parts so that tables of cases can state what they expect in one line.

#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/experiment/setters.hpp"
#include "core/experiment_record.hpp"
#include "core/json/parse.hpp"
#include "core/json/writer.hpp"

namespace tarnwhistle::core::experiment::testing {

// The members of a JSON object text as an extra map.
inline ExtraMap extra(std::string_view object_text) {
    ExtraMap out;
    auto parsed = json::parse(object_text);
    EXPECT_TRUE(parsed.has_value()) << object_text;
    if (!parsed || parsed->as_object() == nullptr) return out;
    for (const json::Member& m : *parsed->as_object())
        out.insert_or_assign(m.key, m.value);
    return out;
}

// "path=source:from" per provenance entry, joined by "; ".
inline std::string provenance_text(const Experiment& e) {
    std::string out;
    for (const auto& [path, origin] : e.provenance) {
        if (!out.empty()) out += "; ";
        out += path + "=" + std::string(evidence_kind_name(origin.source)) + ":" + origin.from;
    }
    return out;
}

// "name=value unit" per parameter, joined by "; ".
inline std::string parameters_text(const QuantityMap& parameters) {
    std::string out;
    for (const auto& [name, q] : parameters) {
        if (!out.empty()) out += "; ";
        out += name + "=" + json::to_text(q.value);
        if (q.unit) out += " " + *q.unit;
        if (q.ucum) out += " (" + *q.ucum + ")";
    }
    return out;
}

// Ids of the terms, joined by ",".
inline std::string term_ids(const std::vector<Term>& terms) {
    std::string out;
    for (const Term& t : terms) {
        if (!out.empty()) out += ",";
        out += t.id;
    }
    return out;
}

// The whole record as one line, so that two records can be compared.
inline std::string experiment_text(const Experiment& e) {
    const auto opt = [](const std::optional<std::string>& v) { return v ? *v : "-"; };
    const auto term = [](const std::optional<Term>& t) { return t ? t->id + "/" + t->label : "-"; };
    std::string out;
    if (const auto& s = e.sample)
        out += "sample " + opt(s->id) + "|" + opt(s->name) + "|" + opt(s->well) + "|" +
               opt(s->barcode) + "|" + opt(s->sequence_position) + "|" + opt(s->source_field);
    if (const auto& i = e.instrument)
        out += "; instrument " + opt(i->vendor) + "|" + opt(i->model) + "|" + opt(i->serial) + "|" +
               opt(i->software) + "|" + opt(i->software_version) + "|" + term(i->kind);
    if (const auto& m = e.method)
        out += "; method " + opt(m->name) + "|" + term(m->technique) + "|" + term(m->assay) + "|" +
               parameters_text(m->parameters);
    if (const auto& a = e.acquisition)
        out += "; acquisition " + opt(a->started_at) + "|" + opt(a->ended_at) + "|" +
               opt(a->operator_) + "|" +
               (a->duration_s ? json::to_text(JsonValue(*a->duration_s)) : "-") + "|" +
               opt(a->comment) + "|" + opt(a->saved_at);
    for (const Measurement& m : e.measurements) {
        out += "; measurement " + std::string(measurement_kind_name(m.kind)) + " [";
        for (std::uint32_t i : m.indices)
            out += std::to_string(i) + ",";
        out += "] " + m.what + "|" + term(m.technique) + "|" + term_ids(m.terms) + "|" +
               parameters_text(m.parameters);
    }
    for (const std::string& n : e.notes)
        out += "; note " + n;
    return out + "; " + provenance_text(e);
}

// Every present value has an origin and every origin names a present value.
inline void expect_origins_complete(const Experiment& e) {
    const auto paths = origin_paths(e);
    const std::set<std::string> present(paths.begin(), paths.end());
    std::set<std::string> recorded;
    for (const auto& [path, origin] : e.provenance)
        recorded.insert(path);
    EXPECT_EQ(present, recorded);
}

} // namespace tarnwhistle::core::experiment::testing
