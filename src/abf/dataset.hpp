#pragma once
// The ABF data set: the recording as trace 0 (sweeps of all channels, scaled as Clampex shows
// them) and the synthesised DAC command waveforms as trace 1, with the vendor tree, the section
// and sweep listing, the check and the format's variant summary.

#include <memory>
#include <string>

#include "abf/command.hpp"
#include "abf/file.hpp"
#include "core/dataset.hpp"
#include "core/format.hpp"

namespace tarnwhistle::abf::dataset {

class AbfDataset final : public core::Dataset {
public:
    AbfDataset(file::AbfFile file, core::OpenRequest request);

    const file::AbfFile& file() const { return file_; }
    const command::CommandPlan& plan() const { return plan_; }

    core::Result<core::FileInfo> info() const override;
    core::Result<core::JsonValue> vendor() const override;
    core::ProvenanceMap provenance() const override;
    core::Result<std::vector<core::LsEntry>> entries() const override;
    core::Result<core::Plane> read_plane(std::uint32_t image,
                                         core::PlaneIndex plane) const override;
    core::Result<core::CheckReport> check() const override;
    core::Result<core::CheckReport> check_structure() const override;
    core::Result<core::TraceSlice> read_trace(std::uint32_t trace, std::uint32_t sweep,
                                              std::uint64_t first_sample,
                                              std::uint64_t max_samples) const override;
    std::optional<core::Assurance> assurance() const override;

private:
    core::Result<core::TraceSlice> read_recording(std::uint32_t sweep, std::uint64_t first,
                                                  std::uint64_t most) const;
    core::Result<core::TraceSlice> read_command(std::uint32_t sweep, std::uint64_t first,
                                                std::uint64_t most) const;

    file::AbfFile file_;
    command::CommandPlan plan_;
    core::OpenRequest request_;
    mutable core::SourcePtr source_{}; // opened by the first sample read
};

// A finite number, or null.
core::JsonValue finite_or_null(double value);
// The DAC output object of info's `outputs` and the vendor tree.
core::JsonValue output_object(const file::AbfOutput& output);
// The check report of a parsed file (never fails).
core::CheckReport check_file(const file::AbfFile& file, const std::string& path);
// The variant features a FileInfo of this format shows.
core::VariantFeatures summarise(const core::FileInfo& info);

core::FormatDescriptor descriptor();
core::FormatPtr abf_format();

} // namespace tarnwhistle::abf::dataset
