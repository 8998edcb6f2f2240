#pragma once
// The mzML export: the spectra and chromatograms of one run of any data set as an indexed mzML
// 1.1 document, written beside the output, read back and checked, then moved into place.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/dataset.hpp"

namespace tarnwhistle::mzml_writer {

struct MzmlExportRequest {
    std::uint32_t run = 0;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> spectra; // inclusive index range
    bool centroid = false;
    bool overwrite = false;
};

struct MzmlExportReport {
    std::string input;
    std::string output;
    std::uint64_t spectra_written = 0;
    std::uint64_t chromatograms_written = 0;
    std::uint64_t points_written = 0;
    std::uint64_t bytes_written = 0;
    bool centroid = false;
    std::string sha1;
    std::uint64_t spectra_skipped = 0;
    std::vector<std::string> warnings;
};

// The report as the JSON object callers receive.
std::string report_json(const MzmlExportReport& report);

[[nodiscard]] core::Result<MzmlExportReport> export_mzml(const core::Dataset& dataset,
                                                         const std::string& input,
                                                         const std::string& output,
                                                         const MzmlExportRequest& request);

// Tests change the written file through this hook before it is read back, to prove that the
// read-back catches what it must; unset in the product.
using BeforeVerifyHook = void (*)(const std::string& temporary);
void set_before_verify_hook(BeforeVerifyHook hook);

} // namespace tarnwhistle::mzml_writer
