#pragma once
// The strict-mode wrapper of an opened data set: it refuses the outputs of a file whose header
// could not be read, and the outputs that the file's assurance, made once at wrap time, refuses.
// Everything else passes to the wrapped data set unchanged.

#include <optional>
#include <string>

#include "core/dataset.hpp"

namespace tarnwhistle::core {

class StrictDataset final : public Dataset {
public:
    // Reads the data set's info once and assesses it; never fails.
    static std::unique_ptr<StrictDataset> wrap(DatasetPtr inner);

    // The format id of the wrapped file, or "unknown" when its info failed.
    const std::string& format() const { return format_; }
    // The message of the info failure; present exactly when the assurance is absent.
    const std::optional<std::string>& header_error() const { return header_error_; }
    const std::optional<Assurance>& stored_assurance() const { return assurance_; }
    const Dataset& inner() const { return *inner_; }

    [[nodiscard]] Result<FileInfo> info() const override;
    [[nodiscard]] Result<JsonValue> vendor() const override;
    ProvenanceMap provenance() const override;
    [[nodiscard]] Result<std::vector<LsEntry>> entries() const override;
    [[nodiscard]] Result<Plane> read_plane(std::uint32_t image, PlaneIndex plane) const override;
    [[nodiscard]] Result<CheckReport> check() const override;
    [[nodiscard]] Result<CheckReport> check_structure() const override;
    std::vector<std::string> member_files() const override;
    std::optional<AcquisitionState> acquisition_state() const override;
    [[nodiscard]] Result<TableSlice> read_table(std::uint32_t table, std::uint64_t first_row,
                                                std::uint64_t max_rows) const override;
    [[nodiscard]] std::optional<Result<TableBlock>>
    read_table_block(std::uint32_t table, std::uint64_t first_row,
                     std::uint64_t max_rows) const override;
    [[nodiscard]] Result<TraceSlice> read_trace(std::uint32_t trace, std::uint32_t sweep,
                                                std::uint64_t first_sample,
                                                std::uint64_t max_samples) const override;
    [[nodiscard]] Result<Spectrum> read_spectrum_as_stored(std::uint32_t run,
                                                           std::uint64_t index) const override;
    [[nodiscard]] Result<std::optional<std::vector<std::uint32_t>>>
    ms_levels(std::uint32_t run) const override;
    [[nodiscard]] Result<std::optional<std::uint64_t>>
    scan_index_for_number(std::uint32_t run, std::uint64_t scan_number) const override;
    [[nodiscard]] Result<bool> scans(std::uint32_t run, std::uint64_t first_index,
                                     const ScanVisitor& visitor) const override;
    [[nodiscard]] Result<Spectrum> read_spectrum(std::uint32_t run, std::uint64_t index,
                                                 bool centroid) const override;
    [[nodiscard]] Result<Plane> read_plane_level(std::uint32_t image, PlaneIndex plane,
                                                 std::uint32_t level) const override;
    [[nodiscard]] Result<Plane> read_region_level(std::uint32_t image, PlaneIndex plane,
                                                  std::uint32_t level,
                                                  const Region& region) const override;
    bool capability_flag() const override;
    [[nodiscard]] Result<void> read_regions(std::uint32_t image, PlaneIndex plane,
                                            std::uint32_t level, std::span<const Region> regions,
                                            const RegionVisitor& visitor) const override;
    std::uint64_t planes_per_chunk(std::uint32_t image) const override;
    std::optional<std::string> image_refusal(std::uint32_t image) const override;
    [[nodiscard]] Result<std::vector<Attachment>> attachments() const override;
    [[nodiscard]] Result<SharedBytes> read_attachment(std::uint32_t attachment) const override;
    [[nodiscard]] Result<PlaneMetadata> plane_metadata(std::uint32_t image, bool limited,
                                                       std::uint64_t limit) const override;
    std::optional<Experiment> experiment_facts() const override;
    std::optional<PlateSummary> plate_layout() const override;
    VariantFeatures variant_features() const override;
    // The assurance made at wrap time; the inner data set is not asked.
    std::optional<Assurance> assurance() const override { return assurance_; }
    bool set_reading_option(bool on) override;
    [[nodiscard]] Result<bool> set_lock_mass(std::optional<double> lock_mass_mz) override;
    bool is_strict() const override { return true; }

private:
    explicit StrictDataset(DatasetPtr inner) : inner_(std::move(inner)) {}

    std::string format_{};
    std::optional<Assurance> assurance_{};
    std::optional<std::string> header_error_{};
    DatasetPtr inner_;
};

namespace assurance {

// Nothing when strict mode lets the wrapper hand out `kind`; else the refusal, an unsupported-
// feature error of format "strict" naming the reasons tagged with the kind.
[[nodiscard]] Result<void> strict_check(const StrictDataset& wrapper, OutputKind kind);

// The same judgement from the wrapper's stored fields.
[[nodiscard]] Result<void> strict_check(std::string_view format,
                                        const std::optional<Assurance>& assurance,
                                        const std::optional<std::string>& header_error,
                                        OutputKind kind);

} // namespace assurance
} // namespace tarnwhistle::core
