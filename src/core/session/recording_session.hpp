#pragma once
// One recording written as several files (one per stream, per electrode, an event file beside the
// signal files), presented as one data set: one summary, trace list, table list, check report,
// vendor tree and listing. The session holds no samples; every read goes to the member that holds
// them.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/assurance_builder.hpp"
#include "core/dataset.hpp"

namespace tarnwhistle::core {

class RecordingSession;

namespace dataset {

// Builds a session from opened member data sets (taken over, released on failure). With
// merge_channels, a member trace on the same sample grid as an earlier one of another member joins
// it as more channels. `format` is static text and tags every error and report of the session.
// Services left empty take the common assurance routine and feature merge.
[[nodiscard]] Result<std::unique_ptr<RecordingSession>>
recording_open(std::string_view format, std::string session_path, std::vector<DatasetPtr> members,
               bool merge_channels, AssuranceServices assurance = {});

// A copy of the session's summary.
FileInfo recording_info(const RecordingSession& session);
// The members' provenance maps merged; the first member to name a path wins.
ProvenanceMap recording_provenance(const RecordingSession& session);

} // namespace dataset

class RecordingSession final : public Dataset {
public:
    // (member index, the trace's or table's index in that member's own summary)
    using Source = std::pair<std::uint64_t, std::uint32_t>;

    const std::vector<std::string>& member_names() const { return member_names_; }
    const std::vector<std::vector<Source>>& trace_sources() const { return trace_sources_; }
    const std::vector<Source>& table_sources() const { return table_sources_; }

    [[nodiscard]] Result<FileInfo> info() const override { return info_; }
    [[nodiscard]] Result<JsonValue> vendor() const override;
    ProvenanceMap provenance() const override;
    [[nodiscard]] Result<std::vector<LsEntry>> entries() const override;
    [[nodiscard]] Result<Plane> read_plane(std::uint32_t image, PlaneIndex plane) const override;
    [[nodiscard]] Result<CheckReport> check() const override;
    [[nodiscard]] Result<CheckReport> check_structure() const override;
    [[nodiscard]] Result<TableSlice> read_table(std::uint32_t table, std::uint64_t first_row,
                                                std::uint64_t max_rows) const override;
    [[nodiscard]] Result<TraceSlice> read_trace(std::uint32_t trace, std::uint32_t sweep,
                                                std::uint64_t first_sample,
                                                std::uint64_t max_samples) const override;
    VariantFeatures variant_features() const override;
    std::optional<Assurance> assurance() const override;

private:
    friend Result<std::unique_ptr<RecordingSession>>
    dataset::recording_open(std::string_view, std::string, std::vector<DatasetPtr>, bool,
                            AssuranceServices);
    friend FileInfo dataset::recording_info(const RecordingSession&);

    RecordingSession() = default;

    // Merges the members' reports; `full` runs their check, else their check_structure.
    [[nodiscard]] Result<CheckReport> merged_report(bool full) const;

    std::vector<DatasetPtr> members_{};
    std::vector<std::string> member_names_{};
    FileInfo info_{};
    std::vector<std::vector<Source>> trace_sources_{};
    std::vector<Source> table_sources_{};
    std::string_view format_{};
    AssuranceServices assurance_{};
};

} // namespace tarnwhistle::core
