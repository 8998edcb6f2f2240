#include "core/dataset.hpp"

#include <fmt/format.h>

#include "core/region_check.hpp"

namespace tarnwhistle::core {

namespace {
// Refusals of the shared defaults carry the core's pseudo-format id.
constexpr std::string_view kCore = "core";

Error refusal(const char* what, std::string_view hint) {
    return error::unsupported_error(what, hint, kCore);
}

Error no_spectra() {
    return refusal("mass spectra", "This format exposes images, not spectra.");
}
} // namespace

std::vector<std::string> Dataset::member_files() const {
    return {};
}

std::optional<AcquisitionState> Dataset::acquisition_state() const {
    return std::nullopt;
}

Result<TableSlice> Dataset::read_table(std::uint32_t, std::uint64_t, std::uint64_t) const {
    return fail(refusal("tabular data", "This format exposes images, not tables."));
}

Result<TraceSlice> Dataset::read_trace(std::uint32_t, std::uint32_t, std::uint64_t,
                                       std::uint64_t) const {
    return fail(refusal("sampled signals", "This format does not expose traces."));
}

Result<Spectrum> Dataset::read_spectrum_as_stored(std::uint32_t, std::uint64_t) const {
    return fail(no_spectra());
}

Result<std::optional<std::vector<std::uint32_t>>> Dataset::ms_levels(std::uint32_t) const {
    return std::optional<std::vector<std::uint32_t>>{};
}

Result<std::optional<std::uint64_t>> Dataset::scan_index_for_number(std::uint32_t,
                                                                    std::uint64_t) const {
    return std::optional<std::uint64_t>{};
}

Result<bool> Dataset::scans(std::uint32_t, std::uint64_t, const ScanVisitor&) const {
    return false;
}

Result<Spectrum> Dataset::read_spectrum(std::uint32_t, std::uint64_t, bool) const {
    return fail(no_spectra());
}

Result<Plane> Dataset::read_plane_level(std::uint32_t image, PlaneIndex plane,
                                        std::uint32_t level) const {
    if (level == 0) return read_plane(image, plane);
    return fail(refusal("pyramid level reads",
                        "This format does not expose downsampled pyramid levels; read level 0."));
}

Result<Plane> Dataset::read_region_level(std::uint32_t image, PlaneIndex plane, std::uint32_t level,
                                         const Region& region) const {
    TW_TRY(full, read_plane_level(image, plane, level));
    return region::check_region(std::move(full), region,
                                fmt::format("image {} level {}", image, level));
}

bool Dataset::capability_flag() const {
    return false;
}

Result<void> Dataset::read_regions(std::uint32_t image, PlaneIndex plane, std::uint32_t level,
                                   std::span<const Region> regions,
                                   const RegionVisitor& visitor) const {
    for (const Region& region : regions) {
        TW_TRY(cut, read_region_level(image, plane, level, region));
        TW_CHECK(visitor(std::move(cut)));
    }
    return {};
}

std::uint64_t Dataset::planes_per_chunk(std::uint32_t) const {
    return 1;
}

std::optional<std::string> Dataset::image_refusal(std::uint32_t) const {
    return std::nullopt;
}

Result<std::vector<Attachment>> Dataset::attachments() const {
    return std::vector<Attachment>{};
}

Result<SharedBytes> Dataset::read_attachment(std::uint32_t) const {
    return fail(refusal("attachments", "This format has no embedded attachments; `info --view "
                                       "structure` lists what the file contains."));
}

Result<PlaneMetadata> Dataset::plane_metadata(std::uint32_t, bool, std::uint64_t) const {
    return PlaneMetadata{};
}

std::optional<Experiment> Dataset::experiment_facts() const {
    return std::nullopt;
}

std::optional<PlateSummary> Dataset::plate_layout() const {
    return std::nullopt;
}

VariantFeatures Dataset::variant_features() const {
    return {};
}

bool Dataset::set_reading_option(bool) {
    return false;
}

Result<bool> Dataset::set_lock_mass(std::optional<double>) {
    return false;
}

bool Dataset::is_strict() const {
    return false;
}

} // namespace tarnwhistle::core
