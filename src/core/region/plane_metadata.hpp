#pragma once
// Copies a data set's per-plane metadata records into the image summaries of the full and explain
// outputs.

#include <cstdint>
#include <span>

#include "core/dataset.hpp"

namespace tarnwhistle::core::region {

// For each image, asks the data set for up to `limit` per-plane records; when there are some, the
// image's extra gets "frames" (the records), "frame_records_total" and, when records were left
// out, "frames_truncated" = true. The data set's first error ends the walk.
[[nodiscard]] Result<void> attach_plane_metadata(std::span<ImageInfo> images,
                                                 const Dataset& dataset, std::uint64_t limit);

} // namespace tarnwhistle::core::region
