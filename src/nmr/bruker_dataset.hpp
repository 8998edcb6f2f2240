#pragma once
// The data set of an opened Bruker TopSpin experiment: the FID (one ser row per sweep) and each
// processed spectrum as traces, the nuslist as a table, the parameter files as the vendor tree.

#include <memory>

#include "core/dataset.hpp"
#include "core/format.hpp"
#include "nmr/bruker_experiment.hpp"

namespace tarnwhistle::nmr::bruker {

// Samples per channel and call; a caller pages through longer traces.
inline constexpr std::uint64_t kMaxSamplesPerRead = 1ull << 28;
// Bytes of values one call returns over all channels.
inline constexpr std::uint64_t kMaxReadBytes = 1ull << 30;

class BrukerDataset final : public core::Dataset {
public:
    explicit BrukerDataset(BrukerExperiment experiment) : e_(std::move(experiment)) {}

    const BrukerExperiment& experiment() const { return e_; }

    [[nodiscard]] core::Result<core::FileInfo> info() const override;
    [[nodiscard]] core::Result<core::JsonValue> vendor() const override;
    core::ProvenanceMap provenance() const override;
    [[nodiscard]] core::Result<std::vector<core::LsEntry>> entries() const override;
    [[nodiscard]] core::Result<core::Plane> read_plane(std::uint32_t image,
                                                       core::PlaneIndex plane) const override;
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
    [[nodiscard]] core::Result<core::CheckReport> check() const override;
    [[nodiscard]] core::Result<core::CheckReport> check_structure() const override {
        return check();
    }
    [[nodiscard]] core::Result<core::TableSlice>
    read_table(std::uint32_t table, std::uint64_t first_row, std::uint64_t max_rows) const override;
    [[nodiscard]] core::Result<core::TraceSlice>
    read_trace(std::uint32_t trace, std::uint32_t sweep, std::uint64_t first_sample,
               std::uint64_t max_samples) const override;
    std::optional<core::Experiment> experiment_facts() const override;
    std::optional<core::Assurance> assurance() const override;

private:
    BrukerExperiment e_;
};

core::FormatPtr bruker_nmr_format();
core::FormatDescriptor bruker_descriptor();

// One parameter file as the vendor tree shows it.
core::JsonValue to_json(const ParameterFile& file);
// Empty, "none" or "user" once brackets and white space are removed.
bool is_placeholder(std::string_view text);

} // namespace tarnwhistle::nmr::bruker
