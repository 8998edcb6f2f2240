#pragma once
// The steps of an experiment derivation, in the order `derive_experiment` runs them. Each reads
// the context's summary tree and `FileInfo`, writes its part of the experiment with an origin for
// every value it stores, and never fails.

#include <string>
#include <string_view>
#include <vector>

#include "core/experiment/context.hpp"

namespace tarnwhistle::core::experiment {

// Sample id, name, well, barcode and sequence position by family; a note when images cover
// several plate wells.
void derive_sample(DerivationContext& ctx);
// Instrument vendor, model, serial, software and version, and the instrument kind by family.
void derive_instrument(DerivationContext& ctx);
// Start, end and saved times, operator, comment and duration.
void derive_acquisition(DerivationContext& ctx);
// The method's technique and assay (after the measurements are built).
void derive_technique_and_assay(DerivationContext& ctx);
// The method's name, cleaned of folders and method-file extensions.
void derive_method_name(DerivationContext& ctx);
// The acquisition settings of the family as method parameters.
void method_parameters(DerivationContext& ctx, std::string_view family);

// The value text of every image's "extra.scene.well.name", with the image's position.
struct ImageWell {
    std::size_t image = 0;
    std::string name{};
};
std::vector<ImageWell> image_well_names(const DerivationContext& ctx);

} // namespace tarnwhistle::core::experiment
