#pragma once
// A data set read out of a container (a gzip stream): the inner document's data set, with the
// container's name, size, notes, checks, findings and facts laid over its answers.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dataset.hpp"

namespace tarnwhistle::mzml {

struct ContainerFacts {
    std::string name;
    std::vector<std::string> notes;
    std::vector<std::string> checks;
    std::vector<core::Finding> findings;
    std::optional<core::FormatDescriptor> format_override;
    core::JsonValue facts;
    std::string_view facts_key;
    std::uint64_t size = 0;
};

class ContainerDataset final : public core::Dataset {
public:
    ContainerDataset(ContainerFacts facts, core::DatasetPtr inner)
        : facts_(std::move(facts)), inner_(std::move(inner)) {}

    core::Result<core::FileInfo> info() const override;
    core::Result<core::JsonValue> vendor() const override;
    core::ProvenanceMap provenance() const override { return inner_->provenance(); }
    core::Result<std::vector<core::LsEntry>> entries() const override { return inner_->entries(); }
    core::Result<core::Plane> read_plane(std::uint32_t image,
                                         core::PlaneIndex plane) const override {
        return inner_->read_plane(image, plane);
    }
    core::Result<core::CheckReport> check() const override { return adjust(inner_->check()); }
    core::Result<core::CheckReport> check_structure() const override {
        return adjust(inner_->check_structure());
    }
    core::Result<core::TableSlice> read_table(std::uint32_t table, std::uint64_t first_row,
                                              std::uint64_t max_rows) const override {
        return inner_->read_table(table, first_row, max_rows);
    }
    core::Result<core::TraceSlice> read_trace(std::uint32_t trace, std::uint32_t sweep,
                                              std::uint64_t first_sample,
                                              std::uint64_t max_samples) const override {
        return inner_->read_trace(trace, sweep, first_sample, max_samples);
    }
    core::Result<core::Spectrum> read_spectrum_as_stored(std::uint32_t run,
                                                         std::uint64_t index) const override {
        return inner_->read_spectrum_as_stored(run, index);
    }
    core::Result<std::optional<std::vector<std::uint32_t>>>
    ms_levels(std::uint32_t run) const override {
        return inner_->ms_levels(run);
    }
    core::Result<std::optional<std::uint64_t>>
    scan_index_for_number(std::uint32_t run, std::uint64_t scan_number) const override {
        return inner_->scan_index_for_number(run, scan_number);
    }
    core::Result<bool> scans(std::uint32_t run, std::uint64_t first_index,
                             const core::ScanVisitor& visitor) const override {
        return inner_->scans(run, first_index, visitor);
    }
    core::Result<core::Spectrum> read_spectrum(std::uint32_t run, std::uint64_t index,
                                               bool centroid) const override {
        return inner_->read_spectrum(run, index, centroid);
    }
    core::Result<std::vector<core::Attachment>> attachments() const override {
        return inner_->attachments();
    }
    core::Result<core::SharedBytes> read_attachment(std::uint32_t attachment) const override {
        return inner_->read_attachment(attachment);
    }
    std::optional<core::Experiment> experiment_facts() const override {
        return inner_->experiment_facts();
    }
    core::VariantFeatures variant_features() const override { return inner_->variant_features(); }
    std::optional<core::Assurance> assurance() const override { return inner_->assurance(); }

    const core::Dataset& inner() const { return *inner_; }

private:
    core::Result<core::CheckReport> adjust(core::Result<core::CheckReport> report) const;

    ContainerFacts facts_;
    core::DatasetPtr inner_;
};

} // namespace tarnwhistle::mzml
