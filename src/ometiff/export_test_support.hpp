#pragma once
// A data set of synthetic images for the export tests: every plane's samples follow from its
// coordinates, so a test can recompute what any page must hold.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/dataset.hpp"
#include "core/error.hpp"

namespace tarnwhistle::ometiff::testing {

inline core::ImageInfo synthetic_image(std::uint32_t index, std::uint32_t w, std::uint32_t h,
                                       std::uint32_t c, std::uint32_t z, std::uint32_t t,
                                       core::PixelType type, std::uint32_t spp = 1) {
    core::ImageInfo image;
    image.index = index;
    image.size_x = w;
    image.size_y = h;
    image.size_c = c;
    image.size_z = z;
    image.size_t = t;
    image.pixel_type = type;
    image.samples_per_pixel = spp;
    for (std::uint32_t k = 0; k < c; ++k) {
        core::ChannelInfo ch;
        ch.index = k;
        image.channels.push_back(ch);
    }
    return image;
}

// The bytes of plane (c, z, t) of an image: a hash-like pattern that differs per plane.
inline std::vector<std::uint8_t> synthetic_bytes(const core::ImageInfo& image, core::PlaneIndex p) {
    const std::size_t n = static_cast<std::size_t>(image.size_x) * image.size_y *
                          std::max<std::uint32_t>(image.samples_per_pixel, 1) *
                          core::pixel_type_size(image.pixel_type);
    std::vector<std::uint8_t> out(n);
    std::uint32_t x =
        0x9E3779B9u ^ (image.index * 131u + p.c * 7919u + p.z * 104729u + p.t * 15485863u);
    for (std::size_t i = 0; i < n; ++i) {
        // Runs of equal bytes as well as noise, so the codecs have both to work on.
        if (i % 64 < 40) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
        }
        out[i] = static_cast<std::uint8_t>(x >> 11);
    }
    return out;
}

class SyntheticDataset final : public core::Dataset {
public:
    SyntheticDataset(std::string path, std::vector<core::ImageInfo> images)
        : path_(std::move(path)), images_(std::move(images)) {}

    std::uint32_t short_plane_image = UINT32_MAX; // this image's planes come back 2 bytes short

    core::Result<core::FileInfo> info() const override {
        core::FileInfo info;
        info.path = path_;
        info.size_bytes = 123;
        info.format.id = "synthetic";
        info.format.name = "Synthetic";
        info.images = images_;
        return info;
    }
    core::Result<core::JsonValue> vendor() const override { return core::JsonValue(nullptr); }
    core::ProvenanceMap provenance() const override { return {}; }
    core::Result<std::vector<core::LsEntry>> entries() const override {
        return std::vector<core::LsEntry>{};
    }
    core::Result<core::Plane> read_plane(std::uint32_t image, core::PlaneIndex p) const override {
        const auto* info = find(image);
        if (!info) return tl::unexpected(core::error::usage_error("no such image"));
        auto bytes = synthetic_bytes(*info, p);
        if (image == short_plane_image) bytes.resize(bytes.size() - 2);
        core::Plane plane;
        plane.data = std::move(*core::Bytes::copy_of(bytes));
        plane.width = info->size_x;
        plane.height = info->size_y;
        plane.samples_per_pixel = info->samples_per_pixel;
        plane.pixel_type = info->pixel_type;
        return plane;
    }
    core::Result<core::CheckReport> check() const override { return core::CheckReport{}; }
    core::Result<core::CheckReport> check_structure() const override { return core::CheckReport{}; }
    std::optional<core::Assurance> assurance() const override { return std::nullopt; }

private:
    const core::ImageInfo* find(std::uint32_t index) const {
        for (const auto& i : images_) {
            if (i.index == index) return &i;
        }
        return nullptr;
    }
    std::string path_;
    std::vector<core::ImageInfo> images_;
};

// A fresh folder for one test, removed at the end.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& name)
        : path_(std::filesystem::temp_directory_path() /
                ("tw_ometiff_" + std::to_string(::getpid()) + "_" + name)) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        std::ofstream(path_ / "input.raw") << "input";
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(path_)) {
            out.push_back(e.path().filename().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::filesystem::path path_;
};

} // namespace tarnwhistle::ometiff::testing
