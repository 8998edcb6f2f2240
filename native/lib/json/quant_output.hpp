#pragma once
// The JSON text of the quantitation results: extracted chromatograms, peak reports with their
// chromatogram peaks, picked peaks, compound rows and spectrum analyses.

#include <string>
#include <string_view>
#include <vector>

#include "core/json/writer.hpp"
#include "quant/analyze.hpp"
#include "quant/chromatogram.hpp"

namespace tarnwhistle::native::json {

void write_chromatogram_set(const quant::extract::ChromatogramSet& set, std::string& out);
void write_peak_report(const quant::analyze::PeakReport& report, std::string& out);

// One chromatogram peak object.
void write_peak_table(core::json::Writer& w, const quant::peaks::Peak& peak);
// `key` and the array of peaks (`[]` when empty) as a member of the open object.
void write_peak_list(core::json::Writer& w, std::string_view key,
                     const std::vector<quant::peaks::Peak>& peaks);
// The spectrum analyses as the elements of the open array.
void write_trace_analysis(core::json::Writer& w,
                          const std::vector<quant::bands::SpectrumAnalysis>& spectra);

} // namespace tarnwhistle::native::json
