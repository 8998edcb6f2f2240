#include "core/experiment/experiment_of.hpp"

#include <map>
#include <set>

#include "core/experiment/derive.hpp"
#include "core/experiment/setters.hpp"

namespace tarnwhistle::core::experiment {
namespace {

constexpr std::string_view kMeasurementPrefix = "measurements[";

template <class T> void take(std::optional<T>& into, const std::optional<T>& from) {
    if (from) into = from;
}

bool is_measurement_path(std::string_view path) {
    return path.size() >= 13 && path.starts_with(kMeasurementPrefix);
}

// The position text between "measurements[" and the first "]" (empty when there is none), and
// the rest after the "]".
std::pair<std::string_view, std::string_view> split_measurement_path(std::string_view path) {
    const std::string_view inner = path.substr(kMeasurementPrefix.size());
    const auto close = inner.find(']');
    if (close == std::string_view::npos) return {std::string_view{}, std::string_view{}};
    return {inner.substr(0, close), inner.substr(close + 1)};
}

// An unsigned decimal position with an optional leading "+", fitting 64 bits.
std::optional<std::uint64_t> position_of(std::string_view text, bool closed) {
    if (!closed) return std::nullopt;
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        if (n > (UINT64_MAX - d) / 10) return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

void merge_measurements(Experiment& e, const Experiment& facts) {
    std::set<MeasurementKind> kinds;
    for (const Measurement& m : facts.measurements)
        kinds.insert(m.kind);

    // Kept derived measurements, and the renaming of their paths.
    std::vector<Measurement> kept;
    std::map<std::string, std::string, std::less<>> renamed;
    for (std::size_t i = 0; i < e.measurements.size(); ++i) {
        if (kinds.contains(e.measurements[i].kind)) continue;
        renamed.emplace(measurement_path(i), measurement_path(kept.size()));
        kept.push_back(std::move(e.measurements[i]));
    }

    ProvenanceOrigins rebuilt;
    for (auto& [path, origin] : e.provenance) {
        if (!is_measurement_path(path)) {
            rebuilt.insert_or_assign(path, std::move(origin));
            continue;
        }
        const auto [inner, rest] = split_measurement_path(path);
        const std::string old_path = std::string(kMeasurementPrefix) + std::string(inner) + "]";
        const auto it = renamed.find(old_path);
        if (it == renamed.end()) continue; // its measurement was dropped
        // The first occurrence of the old path is the prefix the path starts with.
        std::string new_path = path;
        new_path.replace(new_path.find(old_path), old_path.size(), it->second);
        rebuilt.insert_or_assign(std::move(new_path), std::move(origin));
    }

    const std::uint64_t offset = kept.size();
    for (const auto& [path, origin] : facts.provenance) {
        if (!is_measurement_path(path)) continue;
        const std::string_view inner_all = std::string_view(path).substr(kMeasurementPrefix.size());
        const bool closed = inner_all.find(']') != std::string_view::npos;
        const auto [inner, rest] = split_measurement_path(path);
        const auto n = position_of(inner, closed);
        if (!n || *n > UINT64_MAX - offset) continue;
        rebuilt.insert_or_assign(std::string(kMeasurementPrefix) + std::to_string(*n + offset) +
                                     "]" + std::string(rest),
                                 origin);
    }

    e.provenance = std::move(rebuilt);
    e.measurements = std::move(kept);
    e.measurements.insert(e.measurements.end(), facts.measurements.begin(),
                          facts.measurements.end());
}

} // namespace

Experiment merge_facts(Experiment derived, const Experiment& facts) {
    Experiment& e = derived;
    if (const auto& s = facts.sample) {
        Sample& into = e.sample ? *e.sample : e.sample.emplace();
        take(into.id, s->id);
        take(into.name, s->name);
        take(into.well, s->well);
        take(into.barcode, s->barcode);
        take(into.sequence_position, s->sequence_position);
        take(into.source_field, s->source_field);
    }
    if (const auto& i = facts.instrument) {
        ExperimentInstrument& into = e.instrument ? *e.instrument : e.instrument.emplace();
        take(into.vendor, i->vendor);
        take(into.model, i->model);
        take(into.serial, i->serial);
        take(into.software, i->software);
        take(into.software_version, i->software_version);
        take(into.kind, i->kind);
    }
    if (const auto& m = facts.method) {
        Method& into = e.method ? *e.method : e.method.emplace();
        take(into.name, m->name);
        take(into.technique, m->technique);
        take(into.assay, m->assay);
        for (const auto& [name, q] : m->parameters)
            into.parameters.insert_or_assign(name, q);
    }
    if (const auto& a = facts.acquisition) {
        Acquisition& into = e.acquisition ? *e.acquisition : e.acquisition.emplace();
        take(into.started_at, a->started_at);
        take(into.ended_at, a->ended_at);
        take(into.operator_, a->operator_);
        take(into.duration_s, a->duration_s);
        take(into.comment, a->comment);
        // A reader's saved time is merged like its other times.
        take(into.saved_at, a->saved_at);
    }
    if (!facts.measurements.empty()) merge_measurements(e, facts);
    for (const auto& [path, origin] : facts.provenance)
        if (!is_measurement_path(path)) e.provenance.insert_or_assign(path, origin);
    e.notes.insert(e.notes.end(), facts.notes.begin(), facts.notes.end());
    finish_experiment(e);
    return derived;
}

Experiment experiment_of(const Dataset& dataset, const FileInfo& info) {
    Experiment derived = derive_experiment(info, dataset.provenance());
    const auto facts = dataset.experiment_facts();
    if (!facts) return derived;
    return merge_facts(std::move(derived), *facts);
}

} // namespace tarnwhistle::core::experiment
