#include "core/region/plane_metadata.hpp"

namespace tarnwhistle::core::region {

Result<void> attach_plane_metadata(std::span<ImageInfo> images, const Dataset& dataset,
                                   std::uint64_t limit) {
    for (ImageInfo& image : images) {
        TW_TRY(metadata, dataset.plane_metadata(image.index, true, limit));
        if (metadata.records.empty()) continue;
        const bool truncated = metadata.records.size() < metadata.total;
        image.extra.insert_or_assign("frames", JsonValue(json::Array(std::move(metadata.records))));
        image.extra.insert_or_assign("frame_records_total", JsonValue(metadata.total));
        if (truncated) image.extra.insert_or_assign("frames_truncated", JsonValue(true));
    }
    return {};
}

} // namespace tarnwhistle::core::region
