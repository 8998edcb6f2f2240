#pragma once
// Read-back of a plane-mode export: every recorded plane is read out of the level-0 arrays
// reopened from their documents on disk, its samples joined and its digest compared.

#include <filesystem>
#include <memory>

#include "core/result.hpp"
#include "omezarr/plan.hpp"
#include "omezarr/plane_writer.hpp"
#include "zarr_store/store.hpp"

namespace tarnwhistle::omezarr::lib {

[[nodiscard]] core::Result<zarr_store::Array>
open_readback_array(std::shared_ptr<const zarr_store::Store> store, const ExportImage& image);

// The outcome unchanged when every plane reads back equal; the count of those that differ
// otherwise, or the first read failure.
[[nodiscard]] core::Result<PlaneOutcome>
verify_planes(const std::filesystem::path& output, const ExportPlan& plan, PlaneOutcome outcome);

} // namespace tarnwhistle::omezarr::lib
