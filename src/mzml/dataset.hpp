#pragma once
// The data set of an opened mzML or imzML document: one spectra run, stored chromatograms as
// traces, the header as vendor tree, and the structure check.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/dataset.hpp"
#include "mzml/chromatogram.hpp"
#include "mzml/document.hpp"
#include "mzml/spectrum.hpp"

namespace tarnwhistle::mzml {

class MzmlDataset final : public core::Dataset {
public:
    explicit MzmlDataset(MzmlDocument doc) : doc_(std::move(doc)) {}

    const MzmlDocument& document() const { return doc_; }

    core::Result<core::FileInfo> info() const override;
    core::Result<core::JsonValue> vendor() const override;
    core::ProvenanceMap provenance() const override;
    core::Result<std::vector<core::LsEntry>> entries() const override;
    core::Result<core::Plane> read_plane(std::uint32_t image,
                                         core::PlaneIndex plane) const override;
    core::Result<core::CheckReport> check() const override;
    core::Result<core::CheckReport> check_structure() const override;
    std::vector<std::string> member_files() const override;
    core::Result<core::TraceSlice> read_trace(std::uint32_t trace, std::uint32_t sweep,
                                              std::uint64_t first_sample,
                                              std::uint64_t max_samples) const override;
    core::Result<core::Spectrum> read_spectrum_as_stored(std::uint32_t run,
                                                         std::uint64_t index) const override;
    core::Result<std::optional<std::vector<std::uint32_t>>>
    ms_levels(std::uint32_t run) const override;
    core::Result<std::optional<std::uint64_t>>
    scan_index_for_number(std::uint32_t run, std::uint64_t scan_number) const override;
    core::Result<bool> scans(std::uint32_t run, std::uint64_t first_index,
                             const core::ScanVisitor& visitor) const override;
    core::Result<core::Spectrum> read_spectrum(std::uint32_t run, std::uint64_t index,
                                               bool centroid) const override;
    core::Result<core::Plane> read_plane_level(std::uint32_t image, core::PlaneIndex plane,
                                               std::uint32_t level) const override;
    core::Result<core::Plane> read_region_level(std::uint32_t image, core::PlaneIndex plane,
                                                std::uint32_t level,
                                                const core::Region& region) const override;
    core::Result<void> read_regions(std::uint32_t image, core::PlaneIndex plane,
                                    std::uint32_t level, std::span<const core::Region> regions,
                                    const core::RegionVisitor& visitor) const override;
    std::optional<core::Experiment> experiment_facts() const override;
    std::optional<core::Assurance> assurance() const override;

    // The document-wide MS level of spectra that state none, and whether it is assumed.
    std::pair<std::uint32_t, bool> default_ms_level() const;
    const core::Result<std::vector<SpectrumSummary>>& summaries() const;
    const core::Result<ChromatogramCatalogue>& catalogue() const;

private:
    core::Result<core::CheckReport> check_document(bool full) const;
    core::Result<core::SpectraInfo> run_info() const;

    MzmlDocument doc_;
    mutable std::once_flag summaries_once_;
    mutable std::optional<core::Result<std::vector<SpectrumSummary>>> summaries_;
    mutable std::atomic<bool> summaries_ready_{false};
    mutable std::once_flag catalogue_once_;
    mutable std::optional<core::Result<ChromatogramCatalogue>> catalogue_;
    mutable std::once_flag level_once_;
    mutable std::pair<std::uint32_t, bool> default_level_{0, false};
};

} // namespace tarnwhistle::mzml
