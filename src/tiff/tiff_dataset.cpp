#include "tiff/tiff_dataset.hpp"

#include <algorithm>
#include <chrono>

#include "core/assurance/inputs.hpp"
#include "tiff/dataset_check.hpp"
#include "tiff/dataset_growth.hpp"
#include "tiff/dataset_info.hpp"
#include "tiff/dataset_listing.hpp"
#include "tiff/dataset_read.hpp"

namespace tarnwhistle::tiff {

core::Result<core::FileInfo> TiffDataset::info() const {
    return dataset::file_info(*record_);
}

core::Result<core::JsonValue> TiffDataset::vendor() const {
    return record_->vendor;
}

core::ProvenanceMap TiffDataset::provenance() const {
    return {record_->provenance.begin(), record_->provenance.end()};
}

core::Result<std::vector<core::LsEntry>> TiffDataset::entries() const {
    return dataset::listing::list_entries(*record_);
}

core::Result<core::Plane> TiffDataset::read_plane(std::uint32_t image,
                                                  core::PlaneIndex plane) const {
    return dataset::read::read_image_plane(*record_, image, plane);
}

core::Result<core::CheckReport> TiffDataset::check() const {
    return check::check_dataset(*record_);
}

core::Result<core::CheckReport> TiffDataset::check_structure() const {
    return check::check_dataset(*record_);
}

std::vector<std::string> TiffDataset::member_files() const {
    std::vector<std::string> paths;
    for (std::size_t i = 1; i < record_->files.size(); ++i)
        paths.push_back(record_->files[i].path);
    return paths;
}

std::optional<core::AcquisitionState> TiffDataset::acquisition_state() const {
    auto facts = dataset::growth_facts(*record_);
    if (!facts) return std::nullopt;
    double age = 0.0;
    auto meta = record_->fs->metadata(record_->path);
    if (meta && meta->modified) {
        auto now =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        double modified =
            static_cast<double>(meta->modified->seconds) + meta->modified->nanoseconds * 1e-9;
        age = std::max(0.0, now - modified);
    }
    return dataset::acquisition_state_of(*facts, age);
}

core::Result<core::Plane> TiffDataset::read_plane_level(std::uint32_t image, core::PlaneIndex plane,
                                                        std::uint32_t level) const {
    return dataset::read::read_plane_level(*record_, image, plane, level);
}

core::Result<core::Plane> TiffDataset::read_region_level(std::uint32_t image,
                                                         core::PlaneIndex plane,
                                                         std::uint32_t level,
                                                         const core::Region& region) const {
    return dataset::read::read_region_level(*record_, image, plane, level, region);
}

core::VariantFeatures TiffDataset::variant_features() const {
    return dataset::variant_features(*record_);
}

std::optional<core::Assurance> TiffDataset::assurance() const {
    return core::assurance::dataset_assurance(*this);
}

} // namespace tarnwhistle::tiff
