#include "core/assurance/strict_dataset.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/assurance/inputs.hpp"

namespace tarnwhistle::core {

namespace assurance {
namespace {

// The text after the tag of a reason "[a,b] text" whose tag list names `kind` exactly.
std::optional<std::string_view> tagged_text(std::string_view reason, std::string_view kind) {
    if (reason.empty() || reason.front() != '[') return std::nullopt;
    const std::size_t close = reason.find("] ", 1);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view tags = reason.substr(1, close - 1);
    while (true) {
        const std::size_t comma = tags.find(',');
        if (tags.substr(0, comma) == kind) return reason.substr(close + 2);
        if (comma == std::string_view::npos) return std::nullopt;
        tags.remove_prefix(comma + 1);
    }
}

} // namespace

Result<void> strict_check(const StrictDataset& wrapper, OutputKind kind) {
    return strict_check(wrapper.format(), wrapper.stored_assurance(), wrapper.header_error(), kind);
}

Result<void> strict_check(std::string_view format, const std::optional<Assurance>& assurance,
                          const std::optional<std::string>& header_error, OutputKind kind) {
    const std::string_view name = output_kind_name(kind);
    if (!assurance) {
        if (!header_error) return {};
        return fail(error::unsupported_error(
            fmt::format("returning {} from a file whose header could not be read ({})", name,
                        *header_error),
            "--strict needs the file's header to assess it; run `tarnwhistle check FILE` to see "
            "what is wrong.",
            "strict"));
    }
    const auto& refused = assurance->strict_refuses;
    if (std::find(refused.begin(), refused.end(), kind) == refused.end()) return {};
    std::string reasons;
    for (const std::string& reason : assurance->reasons) {
        if (auto text = tagged_text(reason, name)) {
            if (!reasons.empty()) reasons += "; ";
            reasons += *text;
        }
    }
    if (reasons.empty()) reasons = assurance->summary;
    return fail(error::unsupported_error(
        fmt::format("returning {} from a {} file outside the validated variants ({})", name, format,
                    reasons),
        fmt::format("--strict (MCP strict: true) refuses {} that no independent reader has "
                    "confirmed for this kind of file. Rerun without --strict to read them anyway "
                    "and treat them as unverified (`info --json` → assurance says why), or check "
                    "them against another reader.",
                    name),
        "strict"));
}

} // namespace assurance

std::unique_ptr<StrictDataset> StrictDataset::wrap(DatasetPtr inner) {
    std::unique_ptr<StrictDataset> wrapper(new StrictDataset(std::move(inner)));
    auto info = wrapper->inner_->info();
    if (!info) {
        wrapper->format_ = "unknown";
        wrapper->header_error_ = error::display_error(info.error());
    } else {
        wrapper->assurance_ = assurance::assurance_inputs(*wrapper->inner_, *info);
        wrapper->format_ = std::move(info->format.id);
    }
    return wrapper;
}

#define TW_GUARD(kind) TW_CHECK(assurance::strict_check(*this, OutputKind::kind))

Result<FileInfo> StrictDataset::info() const {
    TW_GUARD(Metadata);
    return inner_->info();
}
Result<JsonValue> StrictDataset::vendor() const {
    TW_GUARD(Metadata);
    return inner_->vendor();
}
ProvenanceMap StrictDataset::provenance() const {
    return inner_->provenance();
}
Result<std::vector<LsEntry>> StrictDataset::entries() const {
    return inner_->entries();
}
Result<Plane> StrictDataset::read_plane(std::uint32_t image, PlaneIndex plane) const {
    TW_GUARD(Pixels);
    return inner_->read_plane(image, plane);
}
Result<CheckReport> StrictDataset::check() const {
    return inner_->check();
}
Result<CheckReport> StrictDataset::check_structure() const {
    return inner_->check_structure();
}
std::vector<std::string> StrictDataset::member_files() const {
    return inner_->member_files();
}
std::optional<AcquisitionState> StrictDataset::acquisition_state() const {
    return inner_->acquisition_state();
}
Result<TableSlice> StrictDataset::read_table(std::uint32_t table, std::uint64_t first_row,
                                             std::uint64_t max_rows) const {
    TW_GUARD(Tables);
    return inner_->read_table(table, first_row, max_rows);
}
std::optional<Result<TableBlock>> StrictDataset::read_table_block(std::uint32_t table,
                                                                  std::uint64_t first_row,
                                                                  std::uint64_t max_rows) const {
    if (auto refused = assurance::strict_check(*this, OutputKind::Tables); !refused) {
        return Result<TableBlock>(tl::unexpected(std::move(refused.error())));
    }
    return inner_->read_table_block(table, first_row, max_rows);
}
Result<TraceSlice> StrictDataset::read_trace(std::uint32_t trace, std::uint32_t sweep,
                                             std::uint64_t first_sample,
                                             std::uint64_t max_samples) const {
    TW_GUARD(Traces);
    return inner_->read_trace(trace, sweep, first_sample, max_samples);
}
Result<Spectrum> StrictDataset::read_spectrum_as_stored(std::uint32_t run,
                                                        std::uint64_t index) const {
    TW_GUARD(Spectra);
    return inner_->read_spectrum_as_stored(run, index);
}
Result<std::optional<std::vector<std::uint32_t>>>
StrictDataset::ms_levels(std::uint32_t run) const {
    TW_GUARD(Spectra);
    return inner_->ms_levels(run);
}
Result<std::optional<std::uint64_t>>
StrictDataset::scan_index_for_number(std::uint32_t run, std::uint64_t scan_number) const {
    TW_GUARD(Spectra);
    return inner_->scan_index_for_number(run, scan_number);
}
Result<bool> StrictDataset::scans(std::uint32_t run, std::uint64_t first_index,
                                  const ScanVisitor& visitor) const {
    TW_GUARD(Spectra);
    return inner_->scans(run, first_index, visitor);
}
Result<Spectrum> StrictDataset::read_spectrum(std::uint32_t run, std::uint64_t index,
                                              bool centroid) const {
    TW_GUARD(Spectra);
    return inner_->read_spectrum(run, index, centroid);
}
Result<Plane> StrictDataset::read_plane_level(std::uint32_t image, PlaneIndex plane,
                                              std::uint32_t level) const {
    TW_GUARD(Pixels);
    return inner_->read_plane_level(image, plane, level);
}
Result<Plane> StrictDataset::read_region_level(std::uint32_t image, PlaneIndex plane,
                                               std::uint32_t level, const Region& region) const {
    TW_GUARD(Pixels);
    return inner_->read_region_level(image, plane, level, region);
}
bool StrictDataset::capability_flag() const {
    return inner_->capability_flag();
}
Result<void> StrictDataset::read_regions(std::uint32_t image, PlaneIndex plane, std::uint32_t level,
                                         std::span<const Region> regions,
                                         const RegionVisitor& visitor) const {
    TW_GUARD(Pixels);
    return inner_->read_regions(image, plane, level, regions, visitor);
}
std::uint64_t StrictDataset::planes_per_chunk(std::uint32_t image) const {
    return inner_->planes_per_chunk(image);
}
std::optional<std::string> StrictDataset::image_refusal(std::uint32_t image) const {
    return inner_->image_refusal(image);
}
Result<std::vector<Attachment>> StrictDataset::attachments() const {
    return inner_->attachments();
}
Result<SharedBytes> StrictDataset::read_attachment(std::uint32_t attachment) const {
    return inner_->read_attachment(attachment);
}
Result<PlaneMetadata> StrictDataset::plane_metadata(std::uint32_t image, bool limited,
                                                    std::uint64_t limit) const {
    TW_GUARD(Metadata);
    return inner_->plane_metadata(image, limited, limit);
}
std::optional<Experiment> StrictDataset::experiment_facts() const {
    return inner_->experiment_facts();
}
std::optional<PlateSummary> StrictDataset::plate_layout() const {
    return inner_->plate_layout();
}
VariantFeatures StrictDataset::variant_features() const {
    return inner_->variant_features();
}
bool StrictDataset::set_reading_option(bool on) {
    return inner_->set_reading_option(on);
}
Result<bool> StrictDataset::set_lock_mass(std::optional<double> lock_mass_mz) {
    return inner_->set_lock_mass(lock_mass_mz);
}

#undef TW_GUARD

} // namespace tarnwhistle::core
