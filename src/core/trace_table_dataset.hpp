#pragma once
// The data set of files that hold only sampled signals and result tables. Their readers parse the
// whole file while opening, fill the records below and hand the data set over; it never reads the
// file again and answers every operation from the records.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/assurance_builder.hpp"
#include "core/dataset.hpp"

namespace tarnwhistle::core {

struct ChannelRecord {
    std::string name{};
    std::optional<std::string> unit{};
    std::optional<std::string> dtype{}; // "float64" when absent
    ExtraMap extra{};
};

// One sweep: one sample list per channel, in channel order. Its sample count is its first
// channel's.
using SweepRecord = std::vector<std::vector<double>>;

struct TraceRecord {
    std::optional<double> start_s{};
    std::string name{};
    std::vector<ChannelRecord> channels{};
    std::vector<SweepRecord> sweeps{};
    double sample_rate_hz = 0.0;
    ExtraMap extra{};
};

struct ColumnRecord {
    std::string name{};
    std::vector<double> values{};
    std::optional<std::string> unit{};
    // When present, the values are 0-based indices into it.
    std::optional<std::vector<std::string>> categories{};
    ExtraMap extra{};
};

// Its row count is the length of its longest column.
struct TableRecord {
    std::string name{};
    std::vector<ColumnRecord> columns{};
    ExtraMap extra{};
};

// Everything a reader found in the file.
struct TraceTableContent {
    std::optional<Experiment> experiment_facts{};
    std::vector<TraceRecord> traces{};
    std::vector<TableRecord> tables{};
    std::vector<LsEntry> entries{};
    std::vector<Finding> findings{};  // noticed while parsing
    std::vector<std::string> notes{}; // for the info output
    VariantFeatures variant_features{};
    std::vector<std::string> checks_performed{}; // one sentence per check made while parsing
    std::vector<std::string> member_files{};
    std::optional<std::string> format_version{};
    JsonValue vendor{};
    ProvenanceMap provenance{};
    FormatDescriptor format{};
    std::string path{};
    std::uint64_t size = 0;
};

class TraceTableDataset final : public Dataset {
public:
    // `assurance` is the reader's assurance routine; without one the data set runs the common
    // steps (`assurance::dataset_assurance`).
    explicit TraceTableDataset(TraceTableContent content, AssuranceBuilder assurance = {})
        : content_(std::move(content)), assurance_(std::move(assurance)) {}

    [[nodiscard]] Result<FileInfo> info() const override;
    [[nodiscard]] Result<JsonValue> vendor() const override { return content_.vendor; }
    ProvenanceMap provenance() const override { return content_.provenance; }
    [[nodiscard]] Result<std::vector<LsEntry>> entries() const override { return content_.entries; }
    // Always the usage error "a {name} file holds traces and tables, not images".
    [[nodiscard]] Result<Plane> read_plane(std::uint32_t image, PlaneIndex plane) const override;
    [[nodiscard]] Result<CheckReport> check() const override;
    [[nodiscard]] Result<CheckReport> check_structure() const override;
    std::vector<std::string> member_files() const override { return content_.member_files; }
    // Rows from first_row on; a column shorter than the table gives NaN for its missing rows.
    [[nodiscard]] Result<TableSlice> read_table(std::uint32_t table, std::uint64_t first_row,
                                                std::uint64_t max_rows) const override;
    // Samples of one sweep; a channel shorter than the window's end gives an empty list.
    [[nodiscard]] Result<TraceSlice> read_trace(std::uint32_t trace, std::uint32_t sweep,
                                                std::uint64_t first_sample,
                                                std::uint64_t max_samples) const override;
    std::optional<Experiment> experiment_facts() const override {
        return content_.experiment_facts;
    }
    VariantFeatures variant_features() const override { return content_.variant_features; }
    std::optional<Assurance> assurance() const override;

private:
    TraceTableContent content_;
    AssuranceBuilder assurance_;
};

} // namespace tarnwhistle::core
