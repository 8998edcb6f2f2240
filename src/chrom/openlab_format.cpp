// The openlab-cds format: what it is, how it is recognised and opened, and the data set's
// operations that forward to the summary, trace, check and table code of the reader.
#include "chrom/chrom_summaries.hpp"
#include "chrom/openlab_dataset.hpp"
#include "core/assurance/inputs.hpp"
#include "core/error.hpp"
#include "core/source/local_fs.hpp"

namespace tarnwhistle::chrom {

namespace {

constexpr std::string_view kPlaneHint =
    "OpenLab CDS injections hold chromatograms and instrument curves: use `tarnwhistle analyze "
    "chromatogram --trace N`, `analyze peaks`, or `export --format csv`.";

class OpenLabFormat final : public core::Format {
public:
    core::FormatDescriptor info() const override { return openlab_dataset::format_info(); }

    std::optional<core::FormatMatch> sniff(std::span<const std::uint8_t> head,
                                           std::string_view name) const override {
        return detect(head, core::OpenRequest{std::string(name), core::LocalFs::shared()});
    }

    std::optional<core::FormatMatch> detect(std::span<const std::uint8_t> head,
                                            const core::OpenRequest& request) const override {
        return openlab_dataset::detect(head, request);
    }

    core::Result<core::DatasetPtr> open(const core::OpenRequest& request) const override {
        return openlab_dataset::open(request);
    }

    core::Result<core::DatasetPtr> open_path(const std::string& path) const override {
        return openlab_dataset::open_path(path);
    }

    const core::FormatSpec* spec() const override { return &openlab_cds_spec(); }
};

} // namespace

core::Result<core::FileInfo> OpenLabCdsDataset::info() const {
    return openlab_dataset::info(data_);
}

core::Result<core::JsonValue> OpenLabCdsDataset::vendor() const {
    return openlab_dataset::vendor(data_);
}

core::ProvenanceMap OpenLabCdsDataset::provenance() const {
    return openlab_dataset::provenance();
}

core::Result<std::vector<core::LsEntry>> OpenLabCdsDataset::entries() const {
    return openlab_dataset::entries(data_);
}

core::Result<core::Plane> OpenLabCdsDataset::read_plane(std::uint32_t, core::PlaneIndex) const {
    return core::fail(core::error::unsupported_error("image planes", kPlaneHint, "openlab-cds"));
}

core::Result<core::CheckReport> OpenLabCdsDataset::check() const {
    return openlab_dataset::check(data_);
}

core::Result<core::CheckReport> OpenLabCdsDataset::check_structure() const {
    return check();
}

std::vector<std::string> OpenLabCdsDataset::member_files() const {
    return openlab_dataset::member_files(data_);
}

core::Result<core::TableSlice> OpenLabCdsDataset::read_table(std::uint32_t table,
                                                             std::uint64_t first_row,
                                                             std::uint64_t max_rows) const {
    return openlab_dataset::read_table(data_, table, first_row, max_rows);
}

core::Result<core::TraceSlice> OpenLabCdsDataset::read_trace(std::uint32_t trace,
                                                             std::uint32_t sweep,
                                                             std::uint64_t first_sample,
                                                             std::uint64_t max_samples) const {
    return openlab_dataset::read_trace(data_, trace, sweep, first_sample, max_samples);
}

core::Result<void> OpenLabCdsDataset::read_regions(std::uint32_t image, core::PlaneIndex plane,
                                                   std::uint32_t level,
                                                   std::span<const core::Region> regions,
                                                   const core::RegionVisitor&) const {
    if (regions.empty()) return {};
    auto refused = read_region_level(image, plane, level, regions.front());
    if (!refused) return core::fail(std::move(refused).error());
    return {};
}

std::optional<core::Assurance> OpenLabCdsDataset::assurance() const {
    return core::assurance::dataset_assurance(*this);
}

namespace openlab_dataset {

core::FormatDescriptor format_info() {
    core::FormatDescriptor d;
    d.id = "openlab-cds";
    d.name = "Agilent OpenLab CDS injection (.dx, with its .rx results)";
    d.vendor = "Agilent";
    d.extensions = {"dx", "rx"};
    d.family = "chromatography";
    d.can_read = true;
    d.can_write = false;
    d.confidence = core::ReaderConfidence::Medium;
    d.known_gaps = {
        "Detector signals (.CH, Signal179), instrument curves (.IT: pressure, flow, solvent "
        "ratios, temperatures) and DAD spectra parts (.UV, Spectra131: one trace, one channel per "
        "wavelength; bit-identical to rainbow-api, unit checked against the DAD's own channels) "
        "are traces; spectra directories (.UVD) and parts of other content types are listed, not "
        "decoded",
        "Vendor peaks (.rx) are a table with the vendor's retention times, areas, heights, area %, "
        "limits and baseline codes; compound amounts, calibration and custom fields (e.g. GPC "
        "results) are not read, and every corpus file has unnamed compounds",
        "Without the result set's .acaml sequence file, vendor peaks are matched to a signal by "
        "their baseline values (the vendor's baseline at a BB peak limit is the signal sample "
        "there); tables[0].extra.signal_mapping says how",
        "A result-set folder (.rslt) is not one data set: open its .dx files (tarnwhistle batch "
        "'set.rslt/*.dx')",
        "Validated on GC-FID (54 injections, OpenLab CDS 2.6 and a YADG GC injection), one "
        "LC-DAD/FLD result set whose detector signals were cut to 4 values by its publisher and "
        "two LC-DAD injections with spectra; no LC-MS .dx in the corpus",
    };
    return d;
}

core::FormatPtr openlab_format() {
    return std::make_shared<OpenLabFormat>();
}

core::Result<core::DatasetPtr> open(const core::OpenRequest& request) {
    TW_TRY(data, open_package(request));
    return core::DatasetPtr(std::make_unique<OpenLabCdsDataset>(std::move(data)));
}

core::Result<core::DatasetPtr> open_path(const std::string& path) {
    return open(core::OpenRequest{path, core::LocalFs::shared()});
}

} // namespace openlab_dataset

} // namespace tarnwhistle::chrom
