#pragma once
// File-level access to a ChemStation data folder: the recursive listing of its files, head reads
// and the decoding of report texts. Everything goes through the request's Fs.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "core/source/fs.hpp"

namespace tarnwhistle::chrom::chemstation_report {

struct ChemStationWalkEntry {
    std::string name{}; // relative to the walked folder, "/" between components
    std::string path{}; // as the listing gave it; opens the file again
    std::uint64_t size = 0;
};

// Directories deeper than this below the folder are not listed.
inline constexpr std::uint32_t kMaxWalkDepth = 4;
// A folder listing more entries than this (at every level together) is refused.
inline constexpr std::size_t kMaxFolderEntries = 100'000;

// Appends every file below `dir` in file-name order, depth first. On the local disk entries are
// examined without following links: a link is kept only when it names a regular file inside
// `root`, and FIFOs, sockets and devices are skipped, so nothing outside the folder is read and no
// open can block.
[[nodiscard]] core::Result<void> walk_folder(const core::Fs& fs, const std::string& dir,
                                             const std::string& root, std::uint32_t depth,
                                             std::vector<ChemStationWalkEntry>& entries);

// The first `limit` bytes of a file (fewer at its end).
[[nodiscard]] core::Result<std::vector<std::uint8_t>>
read_head(const core::Fs& fs, const std::string& path, std::size_t limit);

// Report bytes as text: UTF-16LE after FF FE, UTF-8 (a leading mark dropped), else Latin-1.
std::string decode_report_text(std::span<const std::uint8_t> bytes);

} // namespace tarnwhistle::chrom::chemstation_report
