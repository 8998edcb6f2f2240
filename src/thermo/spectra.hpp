#pragma once
// Spectra of the run: a scan's points (centroids or profile converted to m/z) with its facts from
// the index row, the scan event, the parameter record and the filter text; and the scan listing
// built without reading packets.

#include <cstdint>

#include "core/dataset.hpp"
#include "core/result.hpp"
#include "core/spectrum.hpp"
#include "thermo/layout.hpp"

namespace tarnwhistle::thermo::spectra {

// The error of a header-only file, or nothing when the file was fully parsed.
std::optional<core::Error> structure_failure(const layout::RawFile& file);

[[nodiscard]] core::Result<core::Spectrum> read_spectrum(const layout::RawFile& file,
                                                         std::uint32_t run, std::uint64_t index,
                                                         bool centroid, bool leave_out_flagged);

// The header of scan `index` (below both the row and event counts), without its packet.
core::ScanHeader scan_header(const layout::RawFile& file, std::uint64_t index);

[[nodiscard]] core::Result<std::optional<std::vector<std::uint32_t>>>
ms_levels(const layout::RawFile& file, std::uint32_t run);

[[nodiscard]] core::Result<bool> scans(const layout::RawFile& file, std::uint32_t run,
                                       std::uint64_t start, const core::ScanVisitor& visitor);

// The number of decimals of masses in filter texts.
int mass_decimals(const layout::RawFile& file);
bool tribrid(const layout::RawFile& file);

} // namespace tarnwhistle::thermo::spectra
