#pragma once
// What the caller asks of an OME-Zarr export, and the optional hooks of the writers.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/parallel/read_planes.hpp"
#include "core/plane.hpp"
#include "ometiff/export_options.hpp"

namespace tarnwhistle::omezarr {

// The shared image-export compression: none, deflate (stored as the Zarr gzip codec), lzw
// (refused by this export).
using Compression = ometiff::Compression;
using PyramidMode = ometiff::PyramidMode;

struct ExportOptions {
    std::vector<std::string> select{};
    std::vector<std::string> wells{};
    std::optional<std::uint32_t> image{};
    std::optional<std::uint32_t> levels{};
    std::optional<core::Region> region{};
    std::uint32_t chunk = 512;
    std::uint32_t level = 0;
    bool overwrite = false;
    bool embed_vendor = false;
    bool plate_layout = true;
    bool skip_incomplete = false;
    Compression compression = Compression::Deflate;
    PyramidMode pyramid = PyramidMode::Auto;
};

struct ExportHooks {
    // Opens one more handle of the same data set, so planes can be read on several threads.
    core::parallel::Opener opener{};
    // (planes written, planes total) after every stored plane.
    std::function<void(std::uint64_t, std::uint64_t)> progress{};
};

} // namespace tarnwhistle::omezarr
