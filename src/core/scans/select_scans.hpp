#pragma once
// The walk over the scan headers of one spectra run, and the selection that a scan listing keeps
// while it walks: counts per MS level, the retention-time range and the headers inside an
// offset/limit window.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dataset.hpp"
#include "core/result.hpp"
#include "core/spectrum.hpp"

namespace tarnwhistle::core::scans {

// Visits every scan header of the run in scan order (until the visitor answers false): from the
// data set's own scan listing when it has one ("headers"), else by reading every spectrum of the
// run ("spectra"). Answers which source served.
[[nodiscard]] Result<std::string_view> select_scans(const Dataset& dataset, std::uint32_t run,
                                                    const ScanVisitor& visitor);

struct ScanSelection {
    std::uint64_t visited = 0;
    std::uint64_t matched = 0;
    std::map<std::string, std::uint64_t> ms_level_counts; // keys in ascending text order
    std::optional<std::pair<double, double>> rt_range_s;
    std::vector<ScanHeader> kept;
};

// Records one header that passed the filter; it is kept when its match position lies in
// [offset, offset + limit).
void add_scan(ScanSelection& selection, const ScanHeader& header, std::uint64_t offset,
              std::uint64_t limit);

// The visitor of a scan listing: counts every header, records those the filter matches.
ScanVisitor list_visitor(ScanSelection& selection, const ScanFilter& filter, std::uint64_t offset,
                         std::uint64_t limit);

} // namespace tarnwhistle::core::scans
