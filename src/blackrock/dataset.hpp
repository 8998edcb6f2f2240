#pragma once
// The `blackrock` format: an NSx file as one trace whose sweeps are its data packets, a NEV file
// as one table of packets, and a recording directory of both as one session.

#include <memory>
#include <string>

#include "blackrock/nev.hpp"
#include "blackrock/nsx.hpp"
#include "core/dataset.hpp"
#include "core/format.hpp"

namespace tarnwhistle::blackrock::dataset {

// The byte source of a data set's file, opened through the request's Fs on first need. A data set
// of a single file keeps it; the members of a session (up to thousands of files) drop it after
// each use, so the session holds no file open between calls.
class SourceCell {
public:
    SourceCell(core::FsPtr fs, std::string name, bool keep, core::SourcePtr opened = nullptr)
        : fs_(std::move(fs)), name_(std::move(name)), keep_(keep),
          source_(keep ? std::move(opened) : nullptr) {}

    [[nodiscard]] core::Result<core::SourcePtr> get() const {
        if (source_) return source_;
        auto opened = fs_->open(name_);
        if (!opened) return core::fail(core::error::io_error(name_, opened.error()));
        if (keep_) source_ = *opened;
        return std::move(*opened);
    }
    bool holds_open() const { return source_ != nullptr; }
    const std::string& name() const { return name_; }
    const core::FsPtr& fs() const { return fs_; }
    bool keeps() const { return keep_; }

private:
    core::FsPtr fs_;
    std::string name_;
    bool keep_ = true;
    mutable core::SourcePtr source_{};
};

class NsxDataset final : public core::Dataset {
public:
    NsxDataset(nsx::NsxFile file, SourceCell cell) : f_(std::move(file)), cell_(std::move(cell)) {}

    const nsx::NsxFile& file() const { return f_; }
    const SourceCell& cell() const { return cell_; }

    core::Result<core::FileInfo> info() const override;
    core::Result<core::JsonValue> vendor() const override;
    core::ProvenanceMap provenance() const override;
    core::Result<std::vector<core::LsEntry>> entries() const override;
    core::Result<core::Plane> read_plane(std::uint32_t image,
                                         core::PlaneIndex plane) const override;
    core::Result<core::CheckReport> check() const override;
    core::Result<core::CheckReport> check_structure() const override { return check(); }
    core::Result<core::TraceSlice> read_trace(std::uint32_t trace, std::uint32_t sweep,
                                              std::uint64_t first_sample,
                                              std::uint64_t max_samples) const override;
    std::optional<core::Assurance> assurance() const override;

private:
    nsx::NsxFile f_;
    SourceCell cell_;
};

class NevDataset final : public core::Dataset {
public:
    NevDataset(nev::NevHeader header, SourceCell cell)
        : h_(std::move(header)), cell_(std::move(cell)) {}

    const nev::NevHeader& header() const { return h_; }
    const SourceCell& cell() const { return cell_; }

    core::Result<core::FileInfo> info() const override;
    core::Result<core::JsonValue> vendor() const override;
    core::ProvenanceMap provenance() const override;
    core::Result<std::vector<core::LsEntry>> entries() const override;
    core::Result<core::Plane> read_plane(std::uint32_t image,
                                         core::PlaneIndex plane) const override;
    core::Result<core::CheckReport> check() const override;
    core::Result<core::CheckReport> check_structure() const override { return check(); }
    core::Result<core::TableSlice> read_table(std::uint32_t table, std::uint64_t first_row,
                                              std::uint64_t max_rows) const override;
    std::optional<core::Assurance> assurance() const override;

private:
    nev::NevHeader h_;
    SourceCell cell_;
};

// The Blackrock refusal of image planes (NSx and NEV alike).
core::Error refuse_image();

core::VariantFeatures summarize(const core::FileInfo& info);
bool is_member_file(std::string_view name);
core::FormatDescriptor descriptor();
core::FormatPtr blackrock_format();

// Opens one NSx file (with the companion .nev scaling of a spec 2.1 file); `keep_open` keeps the
// source in the data set.
[[nodiscard]] core::Result<std::unique_ptr<NsxDataset>>
open_nsx_file(const core::OpenRequest& request, bool keep_open = true);

} // namespace tarnwhistle::blackrock::dataset
