#pragma once
// The group documents of an export: image groups, the root and OME groups of the series layout
// with `OME/METADATA.ome.xml`, and the plate, row and well groups of the plate layout.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/dataset.hpp"
#include "core/json/value.hpp"
#include "core/plate_summary.hpp"
#include "core/result.hpp"
#include "omezarr/plan.hpp"
#include "zarr_store/store.hpp"

namespace tarnwhistle::omezarr::ngff {

// Writes the group at `node` with the attributes (which must be an object).
[[nodiscard]] core::Result<void> write_group(const zarr_store::Store& store, std::string_view node,
                                             core::json::Value attributes);

// Finishes the store once every image is written: the plate documents for a plate export (0 is
// answered), else the root and OME groups and the OME-XML file, whose length is answered.
[[nodiscard]] core::Result<std::uint64_t>
write_ome_group(const core::Dataset& dataset, const core::FileInfo& info,
                const std::vector<lib::ExportImage>& plan, const std::filesystem::path& output,
                const zarr_store::Store& store, bool embed_vendor,
                const std::optional<core::PlateSummary>& plate);

// The plate document at the root, then the row groups and the well groups.
[[nodiscard]] core::Result<void> write_plate(const zarr_store::Store& store,
                                             const std::vector<lib::ExportImage>& plan,
                                             const std::optional<core::PlateSummary>& plate);

} // namespace tarnwhistle::omezarr::ngff
