#include "quant/rows.hpp"

namespace tarnwhistle::quant::analyze {

namespace {

SpectrumRowContext context_of(const PeakReport& report, const bands::SpectrumAnalysis& s) {
    return {report.path, s.label, s.trace, s.sweep, s.x_unit, s.area_unit};
}

} // namespace

std::vector<PeakRow> collect_peak_rows(const PeakReport& report) {
    std::vector<PeakRow> rows;
    for (const ChromatogramAnalysis& c : report.chromatograms)
        for (const peaks::Peak& p : c.peaks)
            rows.push_back({p, report.path, c.label, c.area_unit});
    return rows;
}

std::vector<BandRow> collect_band_rows(const PeakReport& report) {
    std::vector<BandRow> rows;
    for (const bands::SpectrumAnalysis& s : report.spectra)
        for (const bands::Band& b : s.peaks)
            rows.push_back({b, context_of(report, s)});
    return rows;
}

std::vector<RegionRow> collect_region_rows(const PeakReport& report) {
    std::vector<RegionRow> rows;
    for (const bands::SpectrumAnalysis& s : report.spectra)
        for (const bands::SpectralRegion& r : s.regions)
            rows.push_back({r, context_of(report, s)});
    return rows;
}

} // namespace tarnwhistle::quant::analyze
