#pragma once
// The info output of an opened file: its summary with the derived experiment, the acquisition
// state, the plate and the assurance.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/acquisition_state.hpp"
#include "core/assurance_record.hpp"
#include "core/experiment_record.hpp"
#include "core/info.hpp"
#include "core/plate_summary.hpp"

namespace tarnwhistle::core {

struct InfoOutput {
    std::string path{};
    std::uint64_t size_bytes = 0;
    FormatDescriptor format{};
    std::optional<std::string> format_version{};
    std::vector<ImageInfo> images{};
    std::vector<TableInfo> tables{};
    std::vector<SpectraInfo> spectra{};
    std::vector<TraceInfo> traces{};
    std::uint64_t plane_count = 0;
    std::vector<std::string> notes{};
    std::optional<Experiment> experiment{};
    std::optional<AcquisitionState> acquisition{};
    std::optional<PlateSummary> plate{};
    std::optional<std::uint64_t> images_total{};
    std::optional<Assurance> assurance{};
};

} // namespace tarnwhistle::core
