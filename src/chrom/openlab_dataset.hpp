#pragma once
// An opened OpenLab CDS injection behind the data-set operations: detector signals, instrument
// curves and diode-array spectra parts as traces (in that order, each group in manifest order),
// the vendor's peaks as a table, the package's documents as the vendor tree, its members and
// companion files as entries, and the check that re-reads the container.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "chrom/openlab_open.hpp"
#include "core/check.hpp"
#include "core/dataset.hpp"
#include "core/format.hpp"
#include "core/ls_entry.hpp"

namespace tarnwhistle::chrom {

class OpenLabCdsDataset final : public core::Dataset {
public:
    explicit OpenLabCdsDataset(OpenLabDataset data) : data_(std::move(data)) {}
    const OpenLabDataset& data() const { return data_; }

    [[nodiscard]] core::Result<core::FileInfo> info() const override;
    [[nodiscard]] core::Result<core::JsonValue> vendor() const override;
    core::ProvenanceMap provenance() const override;
    [[nodiscard]] core::Result<std::vector<core::LsEntry>> entries() const override;
    [[nodiscard]] core::Result<core::Plane> read_plane(std::uint32_t image,
                                                       core::PlaneIndex plane) const override;
    [[nodiscard]] core::Result<core::CheckReport> check() const override;
    [[nodiscard]] core::Result<core::CheckReport> check_structure() const override;
    std::vector<std::string> member_files() const override;
    [[nodiscard]] core::Result<core::TableSlice>
    read_table(std::uint32_t table, std::uint64_t first_row, std::uint64_t max_rows) const override;
    [[nodiscard]] core::Result<core::TraceSlice>
    read_trace(std::uint32_t trace, std::uint32_t sweep, std::uint64_t first_sample,
               std::uint64_t max_samples) const override;
    [[nodiscard]] core::Result<void>
    read_regions(std::uint32_t image, core::PlaneIndex plane, std::uint32_t level,
                 std::span<const core::Region> regions,
                 const core::RegionVisitor& visitor) const override;
    std::optional<core::Assurance> assurance() const override;

private:
    OpenLabDataset data_;
};

namespace openlab_dataset {

// Part indices in trace order: signals, then curves, then spectra, each in manifest order.
std::vector<std::size_t> exposed_signals(const std::vector<SignalPart>& parts);
// The extra map of one part's trace.
core::ExtraMap signal_extra(const OpenLabDataset& dataset, const SignalPart& part);
core::FileInfo info(const OpenLabDataset& dataset);
core::ProvenanceMap provenance();

[[nodiscard]] core::Result<core::TraceSlice> read_trace(const OpenLabDataset& dataset,
                                                        std::uint32_t trace, std::uint32_t sweep,
                                                        std::uint64_t first_sample,
                                                        std::uint64_t max_samples);
core::JsonValue vendor(const OpenLabDataset& dataset);
std::vector<core::LsEntry> entries(const OpenLabDataset& dataset);
std::vector<std::string> member_files(const OpenLabDataset& dataset);
[[nodiscard]] core::Result<core::CheckReport> check(const OpenLabDataset& dataset);

// The number of samples a decoded signal or curve part stores; 0 for other parts.
std::size_t stored_value_count(const PartContent& content);
// raw × scale + offset for every value.
std::vector<double> scaled_values(std::span<const double> values, double scale, double offset);
// First time and step (ms) of a curve whose times are evenly spaced; none otherwise.
std::optional<std::pair<double, double>> regular_axis(const InstrumentCurve& curve);
std::vector<double> times_in_minutes(std::span<const double> times_ms);
// The last component of a path when it is a plain name (invalid UTF-8 replaced), else "".
std::string final_name(std::string_view path);

core::FormatDescriptor format_info();
core::FormatPtr openlab_format();
[[nodiscard]] core::Result<core::DatasetPtr> open(const core::OpenRequest& request);
[[nodiscard]] core::Result<core::DatasetPtr> open_path(const std::string& path);

} // namespace openlab_dataset

} // namespace tarnwhistle::chrom
