#include "core/assurance/inputs.hpp"

#include "core/assurance/assess.hpp"
#include "core/assurance/features.hpp"
#include "core/experiment/derive.hpp"
#include "core/experiment/experiment_of.hpp"

namespace tarnwhistle::core::assurance {

Assurance assurance_inputs(const Dataset& dataset, const FileInfo& info) {
    const Experiment experiment = experiment::experiment_of(dataset, info);
    VariantFeatures features = dataset.variant_features();
    const ProvenanceMap provenance = dataset.provenance();
    return assess(info, std::move(features), provenance, experiment);
}

std::optional<Assurance> dataset_assurance(const Dataset& dataset) {
    auto info = dataset.info();
    if (!info) return std::nullopt;
    VariantFeatures features = dataset.variant_features();
    const ProvenanceMap provenance = dataset.provenance();
    const Experiment experiment = experiment::derive_experiment(*info, provenance);
    return assess(*info, std::move(features), provenance, experiment);
}

AssuranceServices assurance_services() {
    AssuranceServices services;
    services.assess = dataset_assurance;
    services.merge_features = merge_features;
    return services;
}

} // namespace tarnwhistle::core::assurance
