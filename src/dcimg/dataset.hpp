#pragma once
// The `dcimg` format and its data set: one image whose time points are the camera frames, with
// the stored-pixel correction, per-frame time stamps, the check of frames, footer and counters,
// and the summariser that feeds the assurance.

#include "core/dataset.hpp"
#include "core/format.hpp"
#include "dcimg/layout.hpp"

namespace tarnwhistle::dcimg::dataset {

core::FormatPtr dcimg_format();

// The variant features of a DCIMG summary.
core::VariantFeatures summarize(const core::FileInfo& info);

class DcimgDataset final : public core::Dataset {
public:
    DcimgDataset(layout::Parsed parsed, std::string name)
        : parsed_(std::move(parsed)), name_(std::move(name)) {}

    core::Result<core::FileInfo> info() const override;
    core::Result<core::JsonValue> vendor() const override;
    core::ProvenanceMap provenance() const override;
    core::Result<std::vector<core::LsEntry>> entries() const override;
    core::Result<core::Plane> read_plane(std::uint32_t image,
                                         core::PlaneIndex plane) const override;
    core::Result<core::CheckReport> check() const override;
    core::Result<core::CheckReport> check_structure() const override { return check(); }
    core::Result<core::PlaneMetadata> plane_metadata(std::uint32_t image, bool limited,
                                                     std::uint64_t limit) const override;
    std::optional<core::Assurance> assurance() const override;

    const layout::DcimgLayout& layout() const { return parsed_.layout; }

private:
    layout::Parsed parsed_;
    std::string name_;
};

} // namespace tarnwhistle::dcimg::dataset
