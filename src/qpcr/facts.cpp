// The experiment facts only the qPCR document knows (instrument, run times and operator, the
// cycling method), each with its origin, and the assurance of a qPCR data set.

#include "core/assurance/assess.hpp"
#include "core/experiment/derive.hpp"
#include "core/experiment/setters.hpp"
#include "core/units/quantity.hpp"
#include "qpcr/dataset.hpp"
#include "qpcr/program_steps.hpp"

namespace tarnwhistle::qpcr::dataset {

namespace {

template <class T> std::optional<T> first_of(const std::optional<T>& a, const std::optional<T>& b) {
    return a ? a : b;
}

std::optional<std::string> operator_of(const QpcrDocument& d) {
    if (d.operator_) return d.operator_;
    if (d.experimenters.empty()) return std::nullopt;
    const auto& e = d.experimenters.front();
    std::string name;
    for (const auto* part : {&e.first_name, &e.last_name}) {
        if (!*part) continue;
        if (!name.empty()) name += ' ';
        name += **part;
    }
    return name;
}

} // namespace

std::optional<core::Experiment> facts_of(const QpcrDocument& d) {
    const Run* first_run = d.runs.empty() ? nullptr : &d.runs.front();
    const auto from_run =
        [&](std::optional<std::string> Run::*field) -> std::optional<std::string> {
        return first_run ? first_run->*field : std::nullopt;
    };
    core::Experiment facts;
    core::ExperimentInstrument instrument;
    instrument.vendor = d.manufacturer;
    instrument.model = first_of(d.model, from_run(&Run::instrument));
    instrument.serial = d.serial_number;
    instrument.software = first_of(d.software, from_run(&Run::software));
    instrument.software_version = d.software_version;
    const bool has_instrument = instrument.vendor || instrument.model || instrument.software;
    core::Acquisition acquisition;
    acquisition.started_at = first_of(d.acquired_at, from_run(&Run::started_at));
    acquisition.ended_at = d.ended_at;
    acquisition.operator_ = operator_of(d);
    const bool has_acquisition =
        acquisition.started_at || acquisition.ended_at || acquisition.operator_;
    core::Method method;
    method.name = d.experiment_type;
    if (!d.programs.empty()) {
        const auto& program = d.programs.front();
        if (const auto t = report::has_real_time_step(program.stages)) {
            method.parameters.emplace("acquisition_temperature",
                                      core::units::quantity("\u00B0C", *t));
        }
        if (const auto cycles = program_cycle_count(program)) {
            method.parameters.emplace("cycles", core::Quantity{core::JsonValue(*cycles), {}, {}});
        }
        if (program.sample_volume_ul) {
            method.parameters.emplace("reaction_volume",
                                      core::units::quantity("\u00B5L", *program.sample_volume_ul));
        }
    }
    if (!d.targets.empty()) {
        core::json::Array names;
        for (const auto& target : d.targets)
            names.emplace_back(target.name);
        method.parameters.emplace("targets",
                                  core::Quantity{core::JsonValue(std::move(names)), {}, {}});
    }
    const bool has_method = method.name || !method.parameters.empty();
    if (!has_instrument && !has_acquisition && !has_method) return std::nullopt;
    const auto evidence =
        d.dialect == Dialect::Rdml ? core::EvidenceKind::Spec : core::EvidenceKind::Inferred;
    std::vector<std::pair<std::string_view, core::Origin>> sections;
    if (has_instrument) {
        facts.instrument = std::move(instrument);
        sections.emplace_back("instrument", core::Origin{evidence, "instrument fields"});
    }
    if (has_acquisition) {
        facts.acquisition = std::move(acquisition);
        sections.emplace_back("acquisition", core::Origin{evidence, "run times, operator"});
    }
    if (has_method) {
        facts.method = std::move(method);
        sections.emplace_back("method", core::Origin{evidence, "thermal program, targets"});
    }
    for (const auto& path : core::experiment::origin_paths(facts)) {
        for (const auto& [key, origin] : sections) {
            const std::string_view p = path;
            if (p == key || (p.starts_with(key) && p.size() > key.size() && p[key.size()] == '.')) {
                facts.provenance.emplace(path, origin);
            }
        }
    }
    return facts;
}

std::optional<core::Experiment> QpcrDataset::experiment_facts() const {
    return facts_of(content_->document);
}

std::optional<core::Assurance> QpcrDataset::assurance() const {
    auto info = this->info();
    if (!info) return std::nullopt;
    const auto provenance = this->provenance();
    const auto experiment = core::experiment::derive_experiment(*info, provenance);
    return core::assurance::assess(*info, core::VariantFeatures{}, provenance, experiment);
}

} // namespace tarnwhistle::qpcr::dataset
