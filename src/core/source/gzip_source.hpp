#pragma once
// The decompressed content of a gzip file as a random-access Source. One pass at open records
// checkpoints (member starts and deflate block boundaries with their 32 KiB window); a read
// resumes from the nearest checkpoint or continues one of up to four cursors left by earlier
// reads. Damage after the first member started does not fail the open: the bytes before it stay
// readable, and the summary's problem says what happened (problem_finding turns it into a check
// finding, so no reader drops it silently).

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/check.hpp"
#include "core/result.hpp"
#include "core/source/gzip_reader.hpp"
#include "core/source/source.hpp"

namespace tarnwhistle::core {

struct GzipSummary {
    std::uint32_t members = 0;
    std::uint64_t compressed_len = 0;
    std::uint64_t decompressed_len = 0; // everything decoded before the pass ended
    std::uint64_t checkpoints = 0;
    gzip::GzipHeader header;            // the first member's
    std::optional<std::string> problem; // why the pass stopped before the end of the file
    gzip::ProblemKind problem_kind = gzip::ProblemKind::Truncated; // meaningful with a problem
};

class GzipSource final : public Source {
public:
    static constexpr std::size_t kMaxCursors = 4;

    GzipSource(std::string name, std::vector<gzip::GzipCheckpoint> checkpoints, GzipSummary summary,
               SourcePtr compressed);

    std::string describe() const override;
    IoResult<std::uint64_t> len() const override { return summary_.decompressed_len; }
    IoResult<std::size_t> read_at(std::uint64_t offset,
                                  std::span<std::uint8_t> buffer) const override;
    std::string name() const override { return name_; }

    const GzipSummary& summary() const { return summary_; }
    std::span<const gzip::GzipCheckpoint> checkpoint_list() const { return checkpoints_; }
    // How many cursors reads have started from checkpoints so far, and how many are kept.
    std::uint64_t cursor_starts() const;
    std::size_t cursor_count() const;

private:
    struct Cursor {
        std::unique_ptr<gzip::Inflater> inflater;
        std::uint64_t stamp = 0;
    };
    [[nodiscard]] IoResult<Cursor*> choose_cursor(std::uint64_t offset) const;

    std::string name_;
    std::vector<gzip::GzipCheckpoint> checkpoints_; // by decompressed offset, the first at 0
    GzipSummary summary_;
    SourcePtr compressed_;
    mutable std::mutex mutex_; // held for a whole read
    mutable std::vector<Cursor> cursors_;
    mutable std::uint64_t clock_ = 0;
    mutable std::uint64_t cursor_starts_ = 0;
};

namespace gzip {

// How densely the scan records checkpoints: a block boundary at least `start_spacing` bytes of
// output after the previous checkpoint; past `max_block_checkpoints` of them every other one is
// dropped and the spacing doubles; past `max_member_starts` member starts every other one is
// dropped and only every 2^k-th member start is recorded from then on.
struct ScanLimits {
    std::uint64_t start_spacing = 1'048'576;
    std::size_t max_block_checkpoints = 1'024;
    std::size_t max_member_starts = 65'536;
};

// Scans the whole file once and answers its decompressed content. Fails with the corrupt-file
// error "not a readable gzip file: {problem}" when not even one member can be read.
[[nodiscard]] Result<std::shared_ptr<GzipSource>> open_gzip(SourcePtr source, std::string name,
                                                            std::string_view format,
                                                            const ScanLimits& limits = {});

// The summary's problem as a check finding: trailing non-gzip bytes are a warning
// ("gzip_trailing_data"), truncation ("gzip_truncated") and damage ("gzip_damaged") are errors.
// None without a problem.
std::optional<Finding> problem_finding(const GzipSummary& summary);

} // namespace gzip

namespace source {

// Inflates the first member of gzip head bytes into at most `cap` bytes, for detection: whatever
// decodes before the bytes end, the cap is reached or the data turn out damaged. None when the
// bytes do not start with a complete gzip header. CRC and length are not checked.
std::optional<Bytes> gzip_decompress_all(std::span<const std::uint8_t> bytes, std::uint64_t cap);

} // namespace source
} // namespace tarnwhistle::core
