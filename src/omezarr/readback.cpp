#include "omezarr/readback.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/hash/hash_bytes.hpp"
#include "omezarr/level_arrays.hpp"
#include "omezarr/pixels.hpp"

namespace tarnwhistle::omezarr::lib {

core::Result<zarr_store::Array> open_readback_array(std::shared_ptr<const zarr_store::Store> store,
                                                    const ExportImage& image) {
    auto array = zarr_store::Array::open(std::move(store), level_path(image.path, 0));
    if (!array) return tl::unexpected(zarr_error("read-back", array.error()));
    return std::move(*array);
}

core::Result<PlaneOutcome> verify_planes(const std::filesystem::path& output,
                                         const ExportPlan& plan, PlaneOutcome outcome) {
    auto opened = zarr_store::Store::open(output);
    if (!opened) return tl::unexpected(store_error(opened.error()));
    const std::shared_ptr<const zarr_store::Store> store = *opened;
    std::vector<zarr_store::Array> arrays;
    arrays.reserve(plan.images.size());
    for (const auto& e : plan.images) {
        TW_TRY(array, open_readback_array(store, e));
        arrays.push_back(std::move(array));
    }
    std::uint64_t differing = 0;
    for (const auto& d : outcome.digests) {
        const ExportImage& e = plan.images[d.image];
        const std::uint32_t S = std::max<std::uint32_t>(e.image->samples_per_pixel, 1);
        const std::size_t b = core::pixel_type_size(e.image->pixel_type);
        const auto [W, H] = e.level_sizes.front();
        std::vector<core::Bytes> samples;
        for (std::uint32_t s = 0; s < S; ++s) {
            const zarr_store::Range r[] = {
                {d.t, d.t + 1}, {d.c + s, d.c + s + 1}, {d.z, d.z + 1}, {0, H}, {0, W}};
            auto bytes = arrays[d.image].retrieve_subset(r);
            if (!bytes) return tl::unexpected(zarr_error("read-back", bytes.error()));
            samples.push_back(std::move(*bytes));
        }
        const std::string digest =
            S == 1 ? core::hash::hash_bytes(samples[0].span())
                   : core::hash::hash_bytes(pixels::join_samples(samples, b).span());
        if (digest != d.digest) ++differing;
    }
    if (differing > 0) {
        return tl::unexpected(core::error::other_error(
            fmt::format("read-back verification failed: {} of {} planes differ after writing; "
                        "output discarded",
                        differing, outcome.digests.size())));
    }
    return outcome;
}

} // namespace tarnwhistle::omezarr::lib
