#include "chrom/chemstation_format.hpp"

#include <array>

#include "chrom/chemstation_dataset.hpp"
#include "chrom/chemstation_header.hpp"
#include "chrom/chemstation_summary.hpp"
#include "chrom/chemstation_walk.hpp"
#include "core/source/local_fs.hpp"
#include "core/source/paths.hpp"

namespace tarnwhistle::chrom {

namespace {

using core::DetectConfidence;
using core::FormatMatch;
using core::VariantKind;

constexpr std::array<core::CorpusRow, 29> kCorpusRows{{
    {"GC / MS DATA FILE", 14, 2, 14, VariantKind::Acquisition},
    {"GC DATA FILE", 9, 4, 9, VariantKind::Acquisition},
    {"LC DATA FILE", 6, 5, 6, VariantKind::Acquisition},
    {"MSD SPECTRAL FILE", 2, 2, 2, VariantKind::Acquisition},
    {"delta_records", 5, 5, 5, VariantKind::Codec},
    {"float64", 2, 2, 2, VariantKind::Codec},
    {"mass_spectrum_records", 16, 4, 16, VariantKind::Codec},
    {"second_difference", 7, 4, 7, VariantKind::Codec},
    {"spectrum_records", 3, 3, 3, VariantKind::Codec},
    {"experiment.acquisition.started_at", 10, 5, 29, VariantKind::Field},
    {"experiment.instrument.model", 5, 4, 21, VariantKind::Field},
    {"MS 2", 16, 4, 16, VariantKind::FormatVersion},
    {"signal 130", 3, 3, 3, VariantKind::FormatVersion},
    {"signal 131", 3, 3, 3, VariantKind::FormatVersion},
    {"signal 179", 2, 2, 2, VariantKind::FormatVersion},
    {"signal 181", 5, 2, 5, VariantKind::FormatVersion},
    {"signal 30", 2, 2, 2, VariantKind::FormatVersion},
    {"signal 81", 2, 2, 2, VariantKind::FormatVersion},
    {"DAD1", 2, 2, 2, VariantKind::Instrument},
    {"G1315B", 2, 2, 2, VariantKind::Instrument},
    {"G1365B", 1, 1, 1, VariantKind::Instrument},
    {"GCI", 10, 6, 10, VariantKind::Instrument},
    {"HP G1530A", 2, 2, 2, VariantKind::Instrument},
    {"spectra at uneven times", 2, 2, 2, VariantKind::Layout},
    {"ChemStation 1", 2, 2, 2, VariantKind::WriterVersion},
    {"ChemStation 3", 4, 1, 4, VariantKind::WriterVersion},
    {"ChemStation 5", 1, 1, 1, VariantKind::WriterVersion},
    {"ChemStation 6", 1, 1, 1, VariantKind::WriterVersion},
    {"ChemStation 7", 2, 2, 2, VariantKind::WriterVersion},
}};

constexpr core::FormatSpec kSpec{"chemstation", kCorpusRows, &summarise_chemstation, 2,
                                 core::ReaderConfidence::High};

constexpr std::array<std::string_view, 7> kDecodedVersions{"2",   "30",  "81", "130",
                                                           "131", "179", "181"};

FormatMatch match(DetectConfidence confidence, std::optional<std::string> note = std::nullopt) {
    return {"chemstation", confidence, std::move(note)};
}

// A folder whose top level holds a ChemStation signal file.
bool folder_holds_signal(const core::Fs& fs, const std::string& path) {
    auto listing = fs.read_dir(path);
    if (!listing) return false;
    for (const core::DirEntry& entry : *listing) {
        if (!core::source::has_extension(entry.path(), {"ch", "uv", "ms"})) continue;
        auto meta = entry.metadata();
        if (!meta || meta->is_dir) continue;
        auto head = chemstation_report::read_head(fs, entry.path(), 512);
        if (!head) continue;
        if (chemstation_header::sniff_version(*head)) return true;
    }
    return false;
}

class ChemStationFormat final : public core::Format {
public:
    core::FormatDescriptor info() const override { return chemstation_descriptor(); }

    std::optional<FormatMatch> sniff(std::span<const std::uint8_t> head,
                                     std::string_view name) const override {
        return detect(head, core::OpenRequest{std::string(name), core::LocalFs::shared()});
    }

    std::optional<FormatMatch> detect(std::span<const std::uint8_t> head,
                                      const core::OpenRequest& request) const override {
        const auto meta = request.fs->metadata(request.path);
        if (meta && meta->is_dir) {
            if (!core::source::has_extension(request.path, {"d"})) return std::nullopt;
            if (folder_holds_signal(*request.fs, request.path))
                return match(DetectConfidence::Definite);
            return std::nullopt;
        }
        if (const auto version = chemstation_header::sniff_version(head)) {
            const bool decoded = std::find(kDecodedVersions.begin(), kDecodedVersions.end(),
                                           *version) != kDecodedVersions.end();
            if (decoded) return match(DetectConfidence::Definite);
            return match(DetectConfidence::Definite,
                         "ChemStation file version " + *version + " is listed but not decoded");
        }
        if (core::source::has_extension(request.path, {"ch", "uv"}))
            return match(DetectConfidence::ExtensionOnly,
                         "ChemStation extension but no version string at byte 0");
        return std::nullopt;
    }

    core::Result<core::DatasetPtr> open(const core::OpenRequest& request) const override {
        TW_TRY(dataset, ChemStationDataset::open(request));
        return core::DatasetPtr(std::move(dataset));
    }

    const core::FormatSpec* spec() const override { return &kSpec; }
};

} // namespace

core::FormatDescriptor chemstation_descriptor() {
    core::FormatDescriptor d;
    d.id = "chemstation";
    d.name = "Agilent ChemStation data directory (.D: .ch, .uv, .ms)";
    d.vendor = "Agilent";
    d.extensions = {"d", "ch", "uv", "ms"};
    d.family = "chromatography";
    d.can_read = true;
    d.can_write = false;
    d.confidence = core::ReaderConfidence::High;
    d.known_gaps = {
        "Signal-file versions other than 2 (.ms), 30, 81, 130, 131 (.uv), 179 and 181 are listed "
        "but not decoded",
        "Signal files are read whole; .ch files above 512 MiB are refused (exit 6)",
        ".reg register files, RUN.LOG and method (.M) files are listed with sizes, not decoded",
        "Vendor peak reports are tables[0] vendor_peaks: Result.xml (limits, baselines, named "
        "compounds and amounts), else Report.TXT (the printed report), and RESULTS.CSV (MSD "
        "ChemStation TIC integration); check finds every reported peak on our decoded signal, "
        "Result.xml areas recomputed between the vendor's limits (median ratio 0.9999 on 66 "
        "peaks) (2 + 4 GC runs, 144 peaks; 12 MSD runs, 46 peaks). Binary reports (REPORT.REG, "
        ".rpt) and calibration curves/levels are not read",
        "MS scans are reported as stored (thresholded m/z–intensity pairs at 0.05 m/z "
        "resolution), MS level 1, polarity unknown",
        "Agilent MassHunter (.d with AcqData/) and OpenLab CDS (.dx) are different formats: "
        "agilent-masshunter and openlab-cds read them",
        ".ch headers hold no point count: a version 81/179/181 body cut exactly at a value "
        "boundary cannot be told from a complete one (check reports the interval the header time "
        "range implies)",
    };
    return d;
}

core::FormatPtr chemstation_format() {
    return std::make_shared<ChemStationFormat>();
}

} // namespace tarnwhistle::chrom
