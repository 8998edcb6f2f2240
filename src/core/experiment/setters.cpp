#include "core/experiment/setters.hpp"

#include <cmath>
#include <set>

#include "core/experiment/terms.hpp"
#include "core/text/white_space.hpp"
#include "core/units/quantity.hpp"

namespace tarnwhistle::core::experiment {
namespace {

template <class T> T& part(std::optional<T>& p) {
    if (!p) p.emplace();
    return *p;
}

// The text field that `path` names, creating its part; null for a path outside the table.
std::optional<std::string>* text_field(Experiment& e, std::string_view path) {
    if (path == "sample.id") return &part(e.sample).id;
    if (path == "sample.name") return &part(e.sample).name;
    if (path == "sample.well") return &part(e.sample).well;
    if (path == "sample.barcode") return &part(e.sample).barcode;
    if (path == "method.name") return &part(e.method).name;
    if (path == "instrument.vendor") return &part(e.instrument).vendor;
    if (path == "instrument.model") return &part(e.instrument).model;
    if (path == "instrument.serial") return &part(e.instrument).serial;
    if (path == "instrument.software") return &part(e.instrument).software;
    if (path == "instrument.software_version") return &part(e.instrument).software_version;
    if (path == "acquisition.started_at") return &part(e.acquisition).started_at;
    if (path == "acquisition.ended_at") return &part(e.acquisition).ended_at;
    if (path == "acquisition.operator") return &part(e.acquisition).operator_;
    if (path == "acquisition.comment") return &part(e.acquisition).comment;
    return nullptr;
}

bool is_empty(const Sample& s) {
    return !s.id && !s.name && !s.well && !s.barcode && !s.sequence_position && !s.source_field;
}
bool is_empty(const ExperimentInstrument& i) {
    return !i.vendor && !i.model && !i.serial && !i.software && !i.software_version && !i.kind;
}
bool is_empty(const Method& m) {
    return !m.name && !m.technique && !m.assay && m.parameters.empty();
}
bool is_empty(const Acquisition& a) {
    return !a.started_at && !a.ended_at && !a.operator_ && !a.duration_s && !a.comment &&
           !a.saved_at;
}

template <class T> void drop_if_empty(std::optional<T>& p) {
    if (p && is_empty(*p)) p.reset();
}

} // namespace

std::string measurement_path(std::size_t position) {
    return "measurements[" + std::to_string(position) + "]";
}

void set_origin(Experiment& e, std::string_view path, std::string_view from) {
    Origin origin{EvidenceKind::Inferred, std::string(from)};
    if (auto it = e.provenance.find(path); it != e.provenance.end())
        it->second = std::move(origin);
    else
        e.provenance.emplace(std::string(path), std::move(origin));
}

Experiment& set_text(Experiment& e, std::string_view path, std::string_view value,
                     std::string_view from) {
    const std::string_view trimmed = text::trim_white_space(value);
    if (trimmed.empty()) return e;
    // Look the path up on a copy so that an unknown path creates no part.
    Experiment probe;
    if (text_field(probe, path) == nullptr) return e;
    std::optional<std::string>& field = *text_field(e, path);
    if (field) return e;
    field = std::string(trimmed);
    set_origin(e, path, from);
    if (path == "sample.id" && !e.sample->source_field) e.sample->source_field = std::string(from);
    return e;
}

Experiment& set_method_parameter(Experiment& e, std::string_view name, std::string_view unit,
                                 std::string_view from, double value) {
    if (!std::isfinite(value)) return e;
    Method& method = part(e.method);
    if (method.parameters.find(name) != method.parameters.end()) return e;
    method.parameters.emplace(std::string(name), units::quantity(unit, value));
    set_origin(e, std::string("method.parameters.").append(name), from);
    return e;
}

Experiment& set_duration(Experiment& e, std::string_view from, double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) return e;
    part(e.acquisition).duration_s = seconds;
    set_origin(e, "acquisition.duration_s", from);
    return e;
}

Experiment& set_technique_term(Experiment& e, std::string_view accession, std::string_view from) {
    auto term = ms_term(accession);
    if (!term) return e;
    part(e.method).technique = std::move(*term);
    set_origin(e, "method.technique", from);
    return e;
}

Experiment& set_instrument_kind(Experiment& e, std::string_view accession) {
    auto term = ms_term(accession);
    if (!term) return e;
    part(e.instrument).kind = std::move(*term);
    set_origin(e, "instrument.kind", "the file format");
    return e;
}

const Origin* get_path(const ProvenanceOrigins& provenance, std::string_view path) {
    std::string_view key = path;
    for (;;) {
        if (auto it = provenance.find(key); it != provenance.end()) return &it->second;
        const auto dot = key.rfind('.');
        if (dot == std::string_view::npos) return nullptr;
        key = key.substr(0, dot);
    }
}

std::vector<std::string> origin_paths(const Experiment& e) {
    std::vector<std::string> out;
    const auto add = [&out](bool present, const char* path) {
        if (present) out.emplace_back(path);
    };
    if (const auto& s = e.sample) {
        add(s->id.has_value(), "sample.id");
        add(s->name.has_value(), "sample.name");
        add(s->well.has_value(), "sample.well");
        add(s->barcode.has_value(), "sample.barcode");
        add(s->sequence_position.has_value(), "sample.sequence_position");
    }
    if (const auto& i = e.instrument) {
        add(i->vendor.has_value(), "instrument.vendor");
        add(i->model.has_value(), "instrument.model");
        add(i->serial.has_value(), "instrument.serial");
        add(i->software.has_value(), "instrument.software");
        add(i->software_version.has_value(), "instrument.software_version");
        add(i->kind.has_value(), "instrument.kind");
    }
    if (const auto& m = e.method) {
        add(m->name.has_value(), "method.name");
        add(m->technique.has_value(), "method.technique");
        add(m->assay.has_value(), "method.assay");
        for (const auto& [name, q] : m->parameters)
            out.push_back("method.parameters." + name);
    }
    if (const auto& a = e.acquisition) {
        add(a->started_at.has_value(), "acquisition.started_at");
        add(a->ended_at.has_value(), "acquisition.ended_at");
        add(a->operator_.has_value(), "acquisition.operator");
        add(a->duration_s.has_value(), "acquisition.duration_s");
        add(a->comment.has_value(), "acquisition.comment");
    }
    for (std::size_t i = 0; i < e.measurements.size(); ++i)
        out.push_back(measurement_path(i));
    return out;
}

void finish_experiment(Experiment& e) {
    drop_if_empty(e.sample);
    drop_if_empty(e.instrument);
    drop_if_empty(e.method);
    drop_if_empty(e.acquisition);
    const auto paths = origin_paths(e);
    const std::set<std::string_view> keep(paths.begin(), paths.end());
    std::erase_if(e.provenance, [&keep](const auto& entry) { return !keep.contains(entry.first); });
}

} // namespace tarnwhistle::core::experiment
