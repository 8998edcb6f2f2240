#include "thermo/dataset.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "core/assurance/inputs.hpp"
#include "core/error.hpp"
#include "core/number_text.hpp"
#include "core/source/local_fs.hpp"
#include "thermo/check.hpp"
#include "thermo/run_info.hpp"
#include "thermo/spectra.hpp"

namespace tarnwhistle::thermo::dataset {
namespace {

constexpr std::uint8_t kSignature[18] = {0x01, 0xA1, 'F', 0,   'i', 0,   'n', 0,   'n',
                                         0,    'i',  0,   'g', 0,   'a', 0,   'n', 0};

core::Error plane_refusal() {
    return core::error::unsupported_error(
        "image planes",
        "Thermo .raw files hold mass spectra; use `tarnwhistle spectrum FILE --scan N` or "
        "`export --format mzml`.",
        bytes::kFormat);
}

core::Error level_refusal() {
    return core::error::unsupported_error(
        "pyramid level reads",
        "This format does not expose downsampled pyramid levels; read level 0.", "core");
}

class ThermoRawFormat final : public core::Format {
public:
    core::FormatDescriptor info() const override { return thermo_raw_descriptor(); }
    std::optional<core::FormatMatch> sniff(std::span<const std::uint8_t> head,
                                           std::string_view) const override {
        return dataset::sniff(head);
    }
    std::optional<core::FormatMatch> detect(std::span<const std::uint8_t> head,
                                            const core::OpenRequest&) const override {
        return dataset::sniff(head);
    }
    core::Result<core::DatasetPtr> open(const core::OpenRequest& request) const override {
        TW_TRY(file, layout::open_raw_file(request));
        return core::DatasetPtr(std::make_unique<ThermoRawDataset>(std::move(file)));
    }
};

} // namespace

std::optional<core::FormatMatch> sniff(std::span<const std::uint8_t> head) {
    if (head.size() < 18 || std::memcmp(head.data(), kSignature, 18) != 0) return std::nullopt;
    return core::FormatMatch{bytes::kFormat, core::DetectConfidence::Definite, std::nullopt};
}

core::FormatDescriptor thermo_raw_descriptor() {
    core::FormatDescriptor d;
    d.id = "thermo-raw";
    d.name = "Thermo RAW";
    d.vendor = "Thermo Fisher Scientific";
    d.extensions = {"raw"};
    d.family = "mass-spectrometry";
    d.can_read = true;
    d.can_write = false;
    d.confidence = core::ReaderConfidence::Medium;
    d.known_gaps = {
        "Validated file versions: 57, 60, 61, 62, 63, 64, 66 (current instruments, Orbitrap Astral "
        "and TSQ Altis Plus included, write 66); versions 58, 59 and 65 open with a note and may "
        "misparse (no public file of them with a conversion was found)",
        "Detector controllers (UV/DAD channels, PDA field, analog pressure/temperature/A-D) are "
        "not "
        "read yet: only the mass spectrometer's run is exposed",
        "SRM scans (TSQ Vantage window records, TSQ Altis Plus runs whose scans take their events "
        "from the method table) are read as spectra; the SRM transitions table is not built yet",
        "Scan filter text covers analyzer (ITMS, FTMS, ASTMS), polarity, data kind, ionization, "
        "in-source CID (sid=), FAIMS compensation voltage (cv=), turbo and rapid scan rates (t, "
        "r), "
        "dependent flag, supplemental activation (sa), multiplexing (msx), scan type, MS level, "
        "precursors with activation (CID, HCD, ETD) and energy, MSn stages, and scan ranges (SRM "
        "product windows included); multi-range SIM scans list every range. No corpus file has "
        "in-source CID and FAIMS together, or FAIMS on an ion-trap scan with a rate token, so "
        "those "
        "orders are assumed and such files are unvalidated",
        "Ion-trap (m/z-grid) profiles are validated against vendor-library conversions (LTQ Velos, "
        "Orbitrap ion-trap MS2/MS3 of ProteoWizard's test data); four-coefficient ion-cyclotron "
        "profiles are validated at single precision on one LTQ FT Ultra file",
        "The embedded instrument-method container is located but not read: no method text, LC "
        "gradient or tune block",
        "Centroid lists keep the peaks the file flags as reference/background ions, as conversions "
        "with the current vendor library do; conversions made before October 2020 (ProteoWizard up "
        "to 3.0.20239) left them out, so their peak counts are lower",
        "Orbitrap Exploris and Astral packets end in a per-peak annotation block (isotope-cluster "
        "marks, inferred) that is skipped",
        "Precursor charge is what the file records (`Charge State`); ion-trap (LTQ) and "
        "triple-quadrupole SRM scans record none, so none is reported",
        "ITQ 900 GC ion-trap scans are bare peak lists (scan-index kind 15) whose events state no "
        "polarity, data kind or MS level: they are read as MS1 centroids"};
    return d;
}

core::FormatPtr thermo_raw_format() {
    return std::make_shared<ThermoRawFormat>();
}

core::Result<core::FileInfo> ThermoRawDataset::info() const {
    if (auto e = spectra::structure_failure(file_)) return core::fail(std::move(*e));
    core::FileInfo info;
    for (const auto& f : file_.findings)
        info.notes.push_back(fmt::format("{}: {}", f.code, f.message));
    if (file_.header.file_version <= 62 && file_.info_block.controller_count > 1)
        info.notes.push_back(fmt::format("{} data controllers recorded; before file version 63 "
                                         "only the mass-spectrometer run is exposed",
                                         file_.info_block.controller_count));
    else if (file_.header.file_version >= 63 && file_.info_block.controller_count > 1)
        info.notes.push_back(fmt::format("{} data controllers recorded; detector traces are not "
                                         "read yet, only the mass-spectrometer run is exposed",
                                         file_.info_block.controller_count));
    info.path = file_.path;
    info.format = thermo_raw_descriptor();
    info.size_bytes = file_.file_length;
    info.format_version = std::to_string(file_.header.file_version);
    info.spectra.push_back(run_info::describe_spectra_run(file_));
    return info;
}

core::Result<core::JsonValue> ThermoRawDataset::vendor() const {
    if (auto e = spectra::structure_failure(file_)) return core::fail(std::move(*e));
    return run_info::vendor_tree(file_);
}

core::ProvenanceMap ThermoRawDataset::provenance() const {
    using core::EvidenceKind;
    return {{"spectra[*].intensity", EvidenceKind::Inferred},
            {"spectra[*].mz", EvidenceKind::Inferred},
            {"spectra[*].polarity", EvidenceKind::Inferred},
            {"spectra[*].precursor_charge", EvidenceKind::Inferred},
            {"spectra[*].precursor_mz", EvidenceKind::Inferred},
            {"spectra[*].scan_filter", EvidenceKind::Inferred},
            {"spectra[0].extra.acquired_at", EvidenceKind::PriorArt},
            {"spectra[0].extra.instrument_serial", EvidenceKind::PriorArt},
            {"spectra[0].extra.ms1_scan_filters", EvidenceKind::Inferred},
            {"spectra[0].extra.sample_name", EvidenceKind::Inferred},
            {"spectra[0].instrument.model", EvidenceKind::PriorArt},
            {"spectra[0].instrument.software", EvidenceKind::Inferred},
            {"spectra[0].instrument.software_version", EvidenceKind::PriorArt},
            {"spectra[0].ms_levels", EvidenceKind::Inferred},
            {"spectra[0].rt_range_s", EvidenceKind::PriorArt},
            {"spectra[0].scan_count", EvidenceKind::PriorArt}};
}

core::Result<std::vector<core::LsEntry>> ThermoRawDataset::entries() const {
    if (auto e = spectra::structure_failure(file_)) return core::fail(std::move(*e));
    return run_info::entries(file_);
}

core::Result<core::Plane> ThermoRawDataset::read_plane(std::uint32_t, core::PlaneIndex) const {
    return core::fail(plane_refusal());
}

core::Result<core::CheckReport> ThermoRawDataset::check() const {
    return check::check_file(file_);
}

core::Result<core::CheckReport> ThermoRawDataset::check_structure() const {
    return check();
}

core::Result<core::Spectrum> ThermoRawDataset::read_spectrum_as_stored(std::uint32_t run,
                                                                       std::uint64_t index) const {
    return read_spectrum(run, index, false);
}

core::Result<std::optional<std::vector<std::uint32_t>>>
ThermoRawDataset::ms_levels(std::uint32_t run) const {
    return spectra::ms_levels(file_, run);
}

core::Result<bool> ThermoRawDataset::scans(std::uint32_t run, std::uint64_t first_index,
                                           const core::ScanVisitor& visitor) const {
    return spectra::scans(file_, run, first_index, visitor);
}

core::Result<core::Spectrum> ThermoRawDataset::read_spectrum(std::uint32_t run, std::uint64_t index,
                                                             bool centroid) const {
    return spectra::read_spectrum(file_, run, index, centroid, leave_out_flagged_peaks_);
}

core::Result<core::Plane> ThermoRawDataset::read_plane_level(std::uint32_t, core::PlaneIndex,
                                                             std::uint32_t level) const {
    return core::fail(level == 0 ? plane_refusal() : level_refusal());
}

core::Result<core::Plane> ThermoRawDataset::read_region_level(std::uint32_t image,
                                                              core::PlaneIndex plane,
                                                              std::uint32_t level,
                                                              const core::Region&) const {
    return read_plane_level(image, plane, level);
}

core::Result<void> ThermoRawDataset::read_regions(std::uint32_t image, core::PlaneIndex plane,
                                                  std::uint32_t level,
                                                  std::span<const core::Region> regions,
                                                  const core::RegionVisitor&) const {
    if (regions.empty()) return {};
    return core::fail(read_region_level(image, plane, level, regions.front()).error());
}

core::Result<core::SharedBytes> ThermoRawDataset::read_attachment(std::uint32_t) const {
    return core::fail(core::error::unsupported_error(
        "attachments",
        "This format has no embedded attachments; `info --view structure` lists what the file "
        "contains.",
        "core"));
}

std::optional<core::Assurance> ThermoRawDataset::assurance() const {
    return core::assurance::dataset_assurance(*this);
}

bool ThermoRawDataset::set_reading_option(bool on) {
    leave_out_flagged_peaks_ = on;
    return true;
}

} // namespace tarnwhistle::thermo::dataset
