#pragma once
// Signs that a single-file OME-TIFF is still being written (or was left behind by an acquisition
// that stopped early): what is missing, which planes are complete, and the bytes after them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/acquisition_state.hpp"
#include "tiff/dataset.hpp"

namespace tarnwhistle::tiff::dataset {

struct GrowthFacts {
    std::optional<std::uint64_t> expected_planes{};
    std::optional<std::uint64_t> median_plane_bytes{};
    std::vector<std::string> missing{};
    std::vector<std::array<std::uint32_t, 4>> complete_planes{}; // image, c, z, t
    std::vector<std::string> evidence{};
    std::uint64_t tail_bytes = 0;
    bool flag = true;
};

// None unless the data set is one open file without walk issues that shows a sign of growth.
std::optional<GrowthFacts> growth_facts(const TiffRecord& record);

// A file modified within this many seconds counts as still being written.
inline constexpr double kGrowthWindowSeconds = 300.0;

// The state shown for the facts: in progress while the file changed within the window, else
// interrupted. `modified_ago_s` is the age of the file's last change (0 when unknown).
core::AcquisitionState acquisition_state_of(const GrowthFacts& facts, double modified_ago_s);

} // namespace tarnwhistle::tiff::dataset
