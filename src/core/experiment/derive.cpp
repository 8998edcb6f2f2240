#include "core/experiment/derive.hpp"

#include "core/experiment/context.hpp"
#include "core/experiment/measurements.hpp"
#include "core/experiment/setters.hpp"
#include "core/experiment/steps.hpp"

namespace tarnwhistle::core::experiment {

Experiment derive_experiment(const FileInfo& info, const ProvenanceMap& provenance) {
    DerivationContext ctx(info, provenance);
    derive_sample(ctx);
    derive_instrument(ctx);
    derive_acquisition(ctx);
    derive_measurements(ctx);
    derive_technique_and_assay(ctx);
    derive_method_name(ctx);
    method_parameters(ctx, info.format.family);
    finish_experiment(ctx.experiment);
    return std::move(ctx.experiment);
}

} // namespace tarnwhistle::core::experiment
