#include "core/scans/select_scans.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/scans/scan_filter.hpp"

namespace tarnwhistle::core::scans {

Result<std::string_view> select_scans(const Dataset& dataset, std::uint32_t run,
                                      const ScanVisitor& visitor) {
    TW_TRY(listed, dataset.scans(run, 0, visitor));
    if (listed) return std::string_view("headers");
    TW_TRY(info, dataset.info());
    if (info.spectra.empty())
        return fail(error::usage_error(fmt::format(
            "{} holds no mass spectra (`info` lists what it holds)", info.path)));
    const auto found = std::find_if(info.spectra.begin(), info.spectra.end(),
                                    [&](const SpectraInfo& s) { return s.index == run; });
    if (found == info.spectra.end()) {
        const auto count = info.spectra.size();
        return fail(error::usage_error(fmt::format("run {} out of range ({} run{})", run, count,
                                                   count == 1 ? "" : "s")));
    }
    for (std::uint64_t i = 0; i < found->scan_count; ++i) {
        TW_TRY(spectrum, dataset.read_spectrum(run, i, false));
        ScanHeader header = std::move(static_cast<ScanHeader&>(spectrum));
        header.point_count = spectrum.mz.size();
        if (!visitor(header)) break;
    }
    return std::string_view("spectra");
}

void add_scan(ScanSelection& selection, const ScanHeader& header, std::uint64_t offset,
              std::uint64_t limit) {
    ++selection.ms_level_counts[fmt::format("{}", header.ms_level)];
    if (header.rt_s && std::isfinite(*header.rt_s)) {
        const double rt = *header.rt_s;
        if (!selection.rt_range_s) selection.rt_range_s = std::pair(rt, rt);
        else {
            selection.rt_range_s->first = std::min(selection.rt_range_s->first, rt);
            selection.rt_range_s->second = std::max(selection.rt_range_s->second, rt);
        }
    }
    const std::uint64_t m = selection.matched;
    if (m >= offset && m - offset < limit) selection.kept.push_back(header);
    ++selection.matched;
}

ScanVisitor list_visitor(ScanSelection& selection, const ScanFilter& filter, std::uint64_t offset,
                         std::uint64_t limit) {
    return [&selection, &filter, offset, limit](const ScanHeader& header) {
        ++selection.visited;
        if (scan_matches(filter, header)) add_scan(selection, header, offset, limit);
        return true;
    };
}

} // namespace tarnwhistle::core::scans
