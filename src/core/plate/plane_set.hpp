#pragma once
// The planes an image's extra map lists as never acquired ("absent_planes") or without a file on
// disk ("missing_planes", "planes_missing"): statistics and exports leave them out.

#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "core/extra_map.hpp"
#include "core/info.hpp"

namespace tarnwhistle::core::plate {

struct PlaneTriple {
    std::uint32_t c = 0;
    std::uint32_t z = 0;
    std::uint32_t t = 0;
    friend bool operator==(const PlaneTriple&, const PlaneTriple&) = default;
};

struct PlaneTripleHash {
    std::size_t operator()(const PlaneTriple& p) const noexcept {
        std::uint64_t h = p.c;
        h = h * 0x9E3779B97F4A7C15ULL + p.z;
        h = h * 0x9E3779B97F4A7C15ULL + p.t;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

using PlaneSet = std::unordered_set<PlaneTriple, PlaneTripleHash>;

// The (c, z, t) triples listed under the key: members that are lists of exactly three
// non-negative 32-bit integers once other members are skipped; anything else adds nothing.
PlaneSet plane_set(const ExtraMap& extra, std::string_view key);

// The listed missing planes, and whether every plane of the image counts as missing
// ("planes_missing" is positive and at least the image's plane count).
std::pair<PlaneSet, bool> missing_planes(const ImageInfo& image);

} // namespace tarnwhistle::core::plate
