#pragma once
// The thermo-raw format object and the data set of an opened .raw file: one spectra run, its
// check report, entries and vendor tree.

#include <memory>

#include "core/dataset.hpp"
#include "core/format.hpp"
#include "thermo/layout.hpp"

namespace tarnwhistle::thermo::dataset {

class ThermoRawDataset final : public core::Dataset {
public:
    explicit ThermoRawDataset(layout::RawFile file) : file_(std::move(file)) {}

    const layout::RawFile& raw_file() const { return file_; }

    core::Result<core::FileInfo> info() const override;
    core::Result<core::JsonValue> vendor() const override;
    core::ProvenanceMap provenance() const override;
    core::Result<std::vector<core::LsEntry>> entries() const override;
    core::Result<core::Plane> read_plane(std::uint32_t image,
                                         core::PlaneIndex plane) const override;
    core::Result<core::CheckReport> check() const override;
    core::Result<core::CheckReport> check_structure() const override;
    core::Result<core::Spectrum> read_spectrum_as_stored(std::uint32_t run,
                                                         std::uint64_t index) const override;
    core::Result<std::optional<std::vector<std::uint32_t>>>
    ms_levels(std::uint32_t run) const override;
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
    core::Result<core::SharedBytes> read_attachment(std::uint32_t attachment) const override;
    std::optional<core::Assurance> assurance() const override;
    bool set_reading_option(bool on) override;

private:
    layout::RawFile file_;
    bool leave_out_flagged_peaks_ = false;
};

core::FormatDescriptor thermo_raw_descriptor();
std::optional<core::FormatMatch> sniff(std::span<const std::uint8_t> head);
core::FormatPtr thermo_raw_format();

} // namespace tarnwhistle::thermo::dataset
