#pragma once
// The data set of every TIFF-family input: each reader operation answered from its record.

#include <memory>

#include "core/dataset.hpp"
#include "tiff/dataset.hpp"

namespace tarnwhistle::tiff {

class TiffDataset final : public core::Dataset {
public:
    explicit TiffDataset(std::unique_ptr<TiffRecord> record) : record_(std::move(record)) {}

    [[nodiscard]] core::Result<core::FileInfo> info() const override;
    [[nodiscard]] core::Result<core::JsonValue> vendor() const override;
    core::ProvenanceMap provenance() const override;
    [[nodiscard]] core::Result<std::vector<core::LsEntry>> entries() const override;
    [[nodiscard]] core::Result<core::Plane> read_plane(std::uint32_t image,
                                                       core::PlaneIndex plane) const override;
    [[nodiscard]] core::Result<core::CheckReport> check() const override;
    [[nodiscard]] core::Result<core::CheckReport> check_structure() const override;
    std::vector<std::string> member_files() const override;
    std::optional<core::AcquisitionState> acquisition_state() const override;
    [[nodiscard]] core::Result<core::Plane> read_plane_level(std::uint32_t image,
                                                             core::PlaneIndex plane,
                                                             std::uint32_t level) const override;
    [[nodiscard]] core::Result<core::Plane>
    read_region_level(std::uint32_t image, core::PlaneIndex plane, std::uint32_t level,
                      const core::Region& region) const override;
    core::VariantFeatures variant_features() const override;
    std::optional<core::Assurance> assurance() const override;

    const TiffRecord& record() const { return *record_; }

private:
    // Reads open member files and fill the chunk cache; a data set serves one call at a time.
    std::unique_ptr<TiffRecord> record_;
};

} // namespace tarnwhistle::tiff
