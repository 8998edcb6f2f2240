#pragma once
// The `zvi` format and its data set: every image of a ZVI file with its planes, channels and
// acquisition facts, the listing, the thumbnail, per-plane times, and the check that reads every
// plane once.

#include "core/dataset.hpp"
#include "core/format.hpp"
#include "zvi/document.hpp"

namespace tarnwhistle::zvi::dataset {

core::FormatPtr zvi_format();

core::VariantFeatures summarize(const core::FileInfo& info);

class ZviDataset final : public core::Dataset {
public:
    explicit ZviDataset(document::ZviDocument doc) : doc_(std::move(doc)) {}

    core::Result<core::FileInfo> info() const override;
    core::Result<core::JsonValue> vendor() const override;
    core::ProvenanceMap provenance() const override;
    core::Result<std::vector<core::LsEntry>> entries() const override;
    core::Result<core::Plane> read_plane(std::uint32_t image,
                                         core::PlaneIndex plane) const override;
    core::Result<core::CheckReport> check() const override;
    core::Result<core::CheckReport> check_structure() const override { return check(); }
    core::Result<std::vector<core::Attachment>> attachments() const override;
    core::Result<core::SharedBytes> read_attachment(std::uint32_t attachment) const override;
    core::Result<core::PlaneMetadata> plane_metadata(std::uint32_t image, bool limited,
                                                     std::uint64_t limit) const override;
    std::optional<core::Assurance> assurance() const override;

private:
    document::ZviDocument doc_;
};

} // namespace tarnwhistle::zvi::dataset
