#pragma once
// One image as the OME-XML writer and the exports see it: which planes become pages, from which
// source planes and channels.

#include <cstdint>
#include <vector>

#include "core/extra_map.hpp"
#include "core/info.hpp"

namespace tarnwhistle::ometiff {

struct PlaneCzt {
    std::uint32_t c = 0;
    std::uint32_t z = 0;
    std::uint32_t t = 0;
    bool operator==(const PlaneCzt&) const = default;
};

struct ExportedImage {
    std::vector<PlaneCzt> planes{};        // pages in order, output coordinates
    std::vector<std::uint32_t> channels{}; // written channel k is source channel channels[k]
    std::vector<PlaneCzt> source_planes{}; // source of planes[i]; missing entries are their own
    std::vector<core::JsonValue> plane_metadata{};
    const core::ImageInfo* image = nullptr; // outlives the record
    std::uint32_t first_ifd = 0;
    std::uint32_t size_c = 0;
    std::uint32_t size_z = 0;
    std::uint32_t size_t = 0;
};

} // namespace tarnwhistle::ometiff
