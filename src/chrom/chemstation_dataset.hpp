#pragma once
// A ChemStation data folder (.D) or a single signal file, opened: every listed file, every signal
// file with its header and decoded body (chromatograms) or record index (spectra files), and the
// file system through which spectra are read again on request.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "chrom/chemstation_body.hpp"
#include "chrom/chemstation_header.hpp"
#include "chrom/chemstation_report.hpp"
#include "core/dataset.hpp"
#include "core/source/fs.hpp"

namespace tarnwhistle::chrom {

struct ChemStationListedFile {
    std::string name{};
    std::optional<std::string> version{};
    std::uint64_t size = 0;
};

struct ChemStationSpectrumRecord {
    std::uint64_t offset = 0; // of the record header in the file
    std::uint64_t length = 0; // bytes, header included
    std::uint32_t time = 0;   // ms, as stored
    std::uint32_t point_count = 0;
    std::uint16_t first = 0, last = 0, step = 0; // 0.05 nm units; 0 for mass spectra
    bool float_points = false;                   // .uv record tagged 70
};

struct ChemStationRecordIndex {
    std::vector<ChemStationSpectrumRecord> records{};
    BodyEnd end{};
};

struct NotDecoded {};

using SignalBody = std::variant<DecodedBody, ChemStationRecordIndex, NotDecoded>;

struct ChemStationSignalFile {
    ChemStationHeader header{};
    std::string name{};
    std::string path{};
    SignalBody body{};
    std::uint64_t size = 0;
};

struct ChemStationDatasetContent {
    std::string name{};
    std::vector<ChemStationListedFile> listed_files{};
    std::vector<ChemStationSignalFile> signal_files{};
    std::vector<VendorPeakTable> vendor_tables{}; // Result.xml first, then the printed reports
    std::vector<ResultModule> result_modules{};
    std::optional<core::JsonValue> method_file{};
    core::FsPtr fs{};
    std::uint64_t total_bytes = 0;
    bool folder = false;
};

// Signal files above this size are not read whole.
inline constexpr std::uint64_t kMaxSignalFileBytes = 536'870'912;
// The signal bodies of one data set read whole at open, all files together.
inline constexpr std::uint64_t kMaxSignalBodyTotal = 1ull << 30;
// Method texts and vendor reports larger than these are passed over.
inline constexpr std::uint64_t kMaxMethodTextBytes = 1'048'576;
inline constexpr std::uint64_t kMaxReportBytes = 4'194'304;

class ChemStationDataset final : public core::Dataset {
public:
    [[nodiscard]] static core::Result<std::unique_ptr<ChemStationDataset>>
    open(const core::OpenRequest& request);
    // The same with another cap on the chromatogram bodies read whole at open.
    [[nodiscard]] static core::Result<std::unique_ptr<ChemStationDataset>>
    open(const core::OpenRequest& request, std::uint64_t body_total_cap);

    const ChemStationDatasetContent& content() const { return content_; }
    // Positions in the signal files of those served as traces: chromatograms and diode-array
    // files whose body was decoded or indexed.
    std::vector<std::size_t> trace_files() const;
    std::vector<std::size_t> spectra_files() const;

    [[nodiscard]] core::Result<core::FileInfo> info() const override;
    [[nodiscard]] core::Result<core::JsonValue> vendor() const override;
    core::ProvenanceMap provenance() const override;
    [[nodiscard]] core::Result<std::vector<core::LsEntry>> entries() const override;
    [[nodiscard]] core::Result<core::Plane> read_plane(std::uint32_t image,
                                                       core::PlaneIndex plane) const override;
    [[nodiscard]] core::Result<core::CheckReport> check() const override;
    [[nodiscard]] core::Result<core::CheckReport> check_structure() const override;
    [[nodiscard]] core::Result<core::TableSlice>
    read_table(std::uint32_t table, std::uint64_t first_row, std::uint64_t max_rows) const override;

    // The vendor's peak reports as one table; none when no report holds a peak.
    std::optional<core::TableInfo> vendor_peaks_table() const;
    // Every reported peak with the trace name its report's signal resolves to, in report order.
    std::vector<std::pair<std::string, const VendorPeak*>> report_peaks() const;
    // The trace name a report's signal text stands for, or the text itself when none matches.
    static std::string report_signal_name(const std::vector<ChemStationSignalFile>& files,
                                          std::string_view signal);
    [[nodiscard]] core::Result<core::TraceSlice>
    read_trace(std::uint32_t trace, std::uint32_t sweep, std::uint64_t first_sample,
               std::uint64_t max_samples) const override;
    [[nodiscard]] core::Result<core::Spectrum>
    read_spectrum_as_stored(std::uint32_t run, std::uint64_t index) const override;
    [[nodiscard]] core::Result<bool> scans(std::uint32_t run, std::uint64_t first_index,
                                           const core::ScanVisitor& visitor) const override;
    [[nodiscard]] core::Result<core::Spectrum> read_spectrum(std::uint32_t run, std::uint64_t index,
                                                             bool centroid) const override;
    [[nodiscard]] core::Result<core::Plane> read_plane_level(std::uint32_t image,
                                                             core::PlaneIndex plane,
                                                             std::uint32_t level) const override;
    [[nodiscard]] core::Result<core::Plane>
    read_region_level(std::uint32_t image, core::PlaneIndex plane, std::uint32_t level,
                      const core::Region& region) const override;
    [[nodiscard]] core::Result<void>
    read_regions(std::uint32_t image, core::PlaneIndex plane, std::uint32_t level,
                 std::span<const core::Region> regions,
                 const core::RegionVisitor& visitor) const override;
    std::optional<core::Assurance> assurance() const override;

private:
    explicit ChemStationDataset(ChemStationDatasetContent content) : content_(std::move(content)) {}
    [[nodiscard]] core::Result<core::TraceSlice> read_uv_trace(const ChemStationSignalFile& file,
                                                               std::uint32_t trace,
                                                               std::uint64_t first,
                                                               std::uint64_t count) const;
    [[nodiscard]] core::Result<const ChemStationSignalFile*> spectra_run(std::uint32_t run) const;

    ChemStationDatasetContent content_;
};

namespace chemstation_dataset {

// The last path component without its final extension.
std::string file_stem(std::string_view name);

// The texts of a column's "categories"; empty when it has none.
std::vector<std::string> column_categories(const std::vector<core::ColumnInfo>& columns,
                                           std::size_t column);
// The area or height unit shared byte for byte by every report; none otherwise.
std::optional<std::string> common_unit(const std::vector<VendorPeakTable>& reports, bool area);

// The per-file extra of traces and spectra runs.
core::ExtraMap signal_extra(const ChemStationDatasetContent& dataset,
                            const ChemStationSignalFile& file);

} // namespace chemstation_dataset

} // namespace tarnwhistle::chrom
