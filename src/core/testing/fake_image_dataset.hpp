#pragma once
// A data set of generated uint16 images for tests of plane readers and statistics: every sample
// is a function of (image, c, z, t, x, y), regions are generated without the whole plane, and
// reads, failures, chunk depth and region streaming are set by the test.

#include <atomic>
#include <cstring>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "core/dataset.hpp"

namespace tarnwhistle::core::testing {

class FakeImageDataset final : public Dataset {
public:
    std::vector<ImageInfo> images{};
    std::optional<PlateSummary> plate{};
    bool streams = false;
    std::uint64_t chunk_depth = 1;
    // Planes (image, c, z, t) whose reads fail.
    std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>> broken{};
    // Regions read so far (shared by copies made with `another`).
    std::shared_ptr<std::atomic<std::uint64_t>> reads =
        std::make_shared<std::atomic<std::uint64_t>>(0);

    static std::uint16_t sample(std::uint32_t image, PlaneIndex p, std::uint32_t x,
                                std::uint32_t y) {
        return static_cast<std::uint16_t>(
            (x * 7 + y * 13 + p.c * 101 + p.z * 31 + p.t * 17 + image * 1009) % 4099);
    }

    // An independent handle on the same images.
    std::unique_ptr<FakeImageDataset> another() const {
        auto d = std::make_unique<FakeImageDataset>();
        d->images = images;
        d->plate = plate;
        d->streams = streams;
        d->chunk_depth = chunk_depth;
        d->broken = broken;
        d->reads = reads;
        return d;
    }

    Result<FileInfo> info() const override {
        FileInfo f;
        f.path = "fake";
        f.format.id = "fake";
        f.format.name = "Fake images";
        f.images = images;
        return f;
    }
    Result<JsonValue> vendor() const override { return JsonValue{}; }
    ProvenanceMap provenance() const override { return {}; }
    Result<std::vector<LsEntry>> entries() const override { return std::vector<LsEntry>{}; }
    Result<Plane> read_plane(std::uint32_t image, PlaneIndex p) const override {
        const ImageInfo* im = find(image);
        if (im == nullptr) return fail(error::usage_error("no such image"));
        return read_region_level(image, p, 0, Region{0, 0, im->size_x, im->size_y});
    }
    Result<Plane> read_region_level(std::uint32_t image, PlaneIndex p, std::uint32_t level,
                                    const Region& r) const override {
        const ImageInfo* im = find(image);
        if (im == nullptr || level != 0) return fail(error::usage_error("no such image or level"));
        if (broken.contains({image, p.c, p.z, p.t}))
            return fail(error::other_error("broken plane"));
        reads->fetch_add(1);
        const std::uint32_t spp = std::max<std::uint32_t>(im->samples_per_pixel, 1);
        auto data = Bytes::zeroed(std::size_t{r.width} * r.height * spp * 2);
        auto* out = data->data();
        for (std::uint32_t y = 0; y < r.height; ++y)
            for (std::uint32_t x = 0; x < r.width; ++x)
                for (std::uint32_t s = 0; s < spp; ++s) {
                    const std::uint16_t v =
                        static_cast<std::uint16_t>(sample(image, p, r.x + x, r.y + y) + s * 3);
                    std::memcpy(out + ((std::size_t{y} * r.width + x) * spp + s) * 2, &v, 2);
                }
        return Plane{std::move(*data), r.width, r.height, spp, PixelType::Uint16};
    }
    Result<Plane> read_plane_level(std::uint32_t image, PlaneIndex p,
                                   std::uint32_t level) const override {
        if (level != 0) return fail(error::usage_error("no such level"));
        return read_plane(image, p);
    }
    bool capability_flag() const override { return streams; }
    std::uint64_t planes_per_chunk(std::uint32_t) const override { return chunk_depth; }
    std::optional<PlateSummary> plate_layout() const override { return plate; }
    Result<CheckReport> check() const override { return CheckReport{}; }
    Result<CheckReport> check_structure() const override { return CheckReport{}; }
    std::optional<Assurance> assurance() const override { return std::nullopt; }

private:
    const ImageInfo* find(std::uint32_t index) const {
        for (const ImageInfo& im : images)
            if (im.index == index) return &im;
        return nullptr;
    }
};

// A uint16 image of the given sizes.
inline ImageInfo fake_image(std::uint32_t index, std::uint32_t width, std::uint32_t height,
                            std::uint32_t c = 1, std::uint32_t z = 1, std::uint32_t t = 1) {
    ImageInfo im;
    im.index = index;
    im.size_x = width;
    im.size_y = height;
    im.size_c = c;
    im.size_z = z;
    im.size_t = t;
    im.pixel_type = PixelType::Uint16;
    im.plane_count = std::uint64_t{c} * z * t;
    return im;
}

} // namespace tarnwhistle::core::testing
