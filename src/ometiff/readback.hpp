#pragma once
// Read-back of a written strip OME-TIFF with an independent TIFF decoder (libtiff): every page
// decoded whole and digested, page ranges in parallel.

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace tarnwhistle::ometiff {

struct PageRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// The ranges for n pages of at most `plane_bytes` each on `threads` threads: as many tasks as
// decoded planes fit in about 1 GiB, no more than threads or pages.
std::vector<PageRange> readback_ranges(std::uint64_t pages, std::uint64_t plane_bytes,
                                       std::uint64_t threads);

// Digests of every page of the file in chain order; pages past the expected count are digested
// too (the last range reads to the end of the chain).
[[nodiscard]] core::Result<std::vector<std::string>>
collect_planes_parallel(const std::string& path, std::uint64_t pages, std::uint64_t plane_bytes);

// Positions, over the shorter length, where the two lists differ.
std::uint64_t count_differing_digests(const std::vector<std::string>& written,
                                      const std::vector<std::string>& read);

} // namespace tarnwhistle::ometiff
