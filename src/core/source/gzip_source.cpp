#include "core/source/gzip_source.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "core/checked_math.hpp"

namespace tarnwhistle::core {

namespace {

using gzip::CheckpointKind;
using gzip::GzipCheckpoint;
using gzip::Inflater;

constexpr std::uint64_t kMinStepOutput = 65'536;

// Drops every other checkpoint of one kind (the 2nd, 4th, … of that kind); the other kind stays.
void thin(std::vector<GzipCheckpoint>& list, CheckpointKind kind) {
    std::size_t seen = 0;
    std::erase_if(list,
                  [&](const GzipCheckpoint& c) { return c.kind == kind && (seen++ % 2) == 1; });
}

} // namespace

GzipSource::GzipSource(std::string name, std::vector<gzip::GzipCheckpoint> checkpoints,
                       GzipSummary summary, SourcePtr compressed)
    : name_(std::move(name)), checkpoints_(std::move(checkpoints)), summary_(std::move(summary)),
      compressed_(std::move(compressed)) {}

std::string GzipSource::describe() const {
    const auto& s = summary_;
    return fmt::format(
        "GzipSource {{ name: {:?}, summary: GzipSummary {{ members: {}, compressed_len: {}, "
        "decompressed_len: {}, checkpoints: {}, header: GzipHeader {{ len: {}, name: {}, mtime: "
        "{}, "
        "comment: {} }}, problem: {} }}, .. }}",
        name_, s.members, s.compressed_len, s.decompressed_len, s.checkpoints, s.header.len,
        s.header.name ? fmt::format("Some({:?})", *s.header.name) : "None", s.header.mtime,
        s.header.comment ? fmt::format("Some({:?})", *s.header.comment) : "None",
        s.problem ? fmt::format("Some({:?})", *s.problem) : "None");
}

std::uint64_t GzipSource::cursor_starts() const {
    std::lock_guard lock(mutex_);
    return cursor_starts_;
}

std::size_t GzipSource::cursor_count() const {
    std::lock_guard lock(mutex_);
    return cursors_.size();
}

IoResult<GzipSource::Cursor*> GzipSource::choose_cursor(std::uint64_t offset) const {
    // The last checkpoint at or before the offset; the first one is at offset 0.
    auto after = std::upper_bound(
        checkpoints_.begin(), checkpoints_.end(), offset,
        [](std::uint64_t o, const GzipCheckpoint& c) { return o < c.decompressed_offset; });
    const GzipCheckpoint& checkpoint = *(after == checkpoints_.begin() ? after : after - 1);

    Cursor* best = nullptr;
    std::uint64_t best_distance = 0;
    for (auto& cursor : cursors_) {
        const std::uint64_t position = cursor.inflater->decompressed_position();
        const std::uint64_t fill = cursor.inflater->ring_fill();
        const std::uint64_t oldest = position > fill ? position - fill : 0;
        if (offset < oldest) continue;
        if (saturating_add(position, Inflater::kRingSize) < checkpoint.decompressed_offset)
            continue;
        const std::uint64_t distance = offset > position ? offset - position : 0;
        if (!best || distance < best_distance) {
            best = &cursor;
            best_distance = distance;
        }
    }
    if (best) return best;

    auto inflater = Inflater::resume(checkpoint);
    if (!inflater)
        return io_fail(
            IoError::with_message(IoErrorKind::Other, error::display_error(inflater.error())));
    ++cursor_starts_;
    Cursor fresh{std::move(*inflater), 0};
    if (cursors_.size() < kMaxCursors) {
        cursors_.push_back(std::move(fresh));
        return &cursors_.back();
    }
    auto oldest =
        std::min_element(cursors_.begin(), cursors_.end(),
                         [](const Cursor& a, const Cursor& b) { return a.stamp < b.stamp; });
    *oldest = std::move(fresh);
    return &*oldest;
}

IoResult<std::size_t> GzipSource::read_at(std::uint64_t offset,
                                          std::span<std::uint8_t> buffer) const {
    const std::uint64_t total = summary_.decompressed_len;
    if (offset >= total || buffer.empty() || checkpoints_.empty()) return 0;
    const std::size_t want = std::min<std::uint64_t>(buffer.size(), total - offset);

    std::lock_guard lock(mutex_);
    ++clock_;
    auto chosen = choose_cursor(offset);
    if (!chosen) return io_fail(std::move(chosen).error());
    Cursor& cursor = **chosen;
    cursor.stamp = clock_;
    Inflater& inflater = *cursor.inflater;

    std::size_t copied = 0;
    if (const std::uint64_t position = inflater.decompressed_position(); offset < position) {
        const std::size_t behind = static_cast<std::size_t>(position - offset);
        copied = std::min(want, behind);
        inflater.copy_from_ring(behind, buffer.first(copied));
    }
    while (copied < want) {
        // Decode what the read still needs (at least 64 KiB a step, so that small sequential reads
        // do not call the decoder for a few bytes each), not a whole ring's worth.
        const std::uint64_t target = offset + want;
        const std::uint64_t position = inflater.decompressed_position();
        const std::size_t limit = static_cast<std::size_t>(std::clamp<std::uint64_t>(
            target > position ? target - position : 0, kMinStepOutput, Inflater::kRingSize));
        auto event = inflater.advance(*compressed_, /*stop_at_blocks=*/false, limit);
        if (event.kind == Inflater::EventKind::IoFailure) return io_fail(std::move(event.error));
        if (event.kind == Inflater::EventKind::End) break;
        if (event.kind != Inflater::EventKind::Data) continue;
        const std::uint64_t end = inflater.decompressed_position();
        const std::uint64_t begin = end - event.length;
        const std::uint64_t lo = std::max(begin, offset + copied);
        const std::uint64_t hi = std::min(end, offset + want);
        if (lo >= hi) continue;
        std::memcpy(buffer.data() + (lo - offset),
                    inflater.ring().data() + event.ring_offset + (lo - begin), hi - lo);
        copied = static_cast<std::size_t>(hi - offset);
    }
    return copied;
}

namespace gzip {

Result<std::shared_ptr<GzipSource>> open_gzip(SourcePtr source, std::string name,
                                              std::string_view format, const ScanLimits& limits) {
    auto compressed_len = source->len();
    if (!compressed_len)
        return fail(error::io_error(source->name(), std::move(compressed_len).error()));
    TW_TRY(inflater, Inflater::create(0, 0, true));

    std::vector<GzipCheckpoint> checkpoints;
    std::uint64_t spacing = std::max<std::uint64_t>(limits.start_spacing, 1);
    std::size_t block_checkpoints = 0;
    std::size_t member_starts = 0;
    std::uint64_t member_stride = 1;
    for (;;) {
        auto event = inflater->advance(*source, /*stop_at_blocks=*/true);
        switch (event.kind) {
        case Inflater::EventKind::Data:
            continue;
        case Inflater::EventKind::IoFailure:
            return fail(error::io_error(source->name(), std::move(event.error)));
        case Inflater::EventKind::MemberStart: {
            if ((inflater->member_count() - 1) % member_stride != 0) continue;
            GzipCheckpoint start;
            start.decompressed_offset = inflater->decompressed_position();
            start.compressed_offset = inflater->compressed_position();
            checkpoints.push_back(std::move(start));
            // Member starts cost no window, but a file of millions of tiny members must not hold
            // millions of them.
            if (++member_starts > limits.max_member_starts) {
                thin(checkpoints, CheckpointKind::MemberStart);
                member_starts = (member_starts + 1) / 2;
                member_stride *= 2;
            }
            continue;
        }
        case Inflater::EventKind::BlockBoundary: {
            const std::uint64_t last =
                checkpoints.empty() ? 0 : checkpoints.back().decompressed_offset;
            if (inflater->decompressed_position() - last < spacing) continue;
            TW_TRY(checkpoint, inflater->block_checkpoint());
            checkpoints.push_back(std::move(checkpoint));
            if (++block_checkpoints > limits.max_block_checkpoints) {
                thin(checkpoints, CheckpointKind::BlockBoundary);
                block_checkpoints = (block_checkpoints + 1) / 2;
                spacing = spacing > UINT64_MAX / 2 ? UINT64_MAX : spacing * 2;
            }
            continue;
        }
        case Inflater::EventKind::End:
            break;
        }
        break;
    }

    if (inflater->member_count() == 0)
        return fail(error::corrupt_error(
            format, fmt::format("not a readable gzip file: {}",
                                inflater->problem().value_or("no gzip member"))));
    GzipSummary summary;
    summary.members = inflater->member_count();
    summary.compressed_len = *compressed_len;
    summary.decompressed_len = inflater->decompressed_position();
    summary.checkpoints = checkpoints.size();
    summary.header = inflater->header().value_or(GzipHeader{});
    summary.problem = inflater->problem();
    summary.problem_kind = inflater->problem_kind();
    checkpoints.shrink_to_fit();
    return std::make_shared<GzipSource>(std::move(name), std::move(checkpoints), std::move(summary),
                                        std::move(source));
}

std::optional<Finding> problem_finding(const GzipSummary& summary) {
    if (!summary.problem) return std::nullopt;
    Finding finding;
    finding.message = *summary.problem;
    switch (summary.problem_kind) {
    case ProblemKind::TrailingData:
        finding.severity = Severity::Warning;
        finding.code = "gzip_trailing_data";
        break;
    case ProblemKind::Damaged:
        finding.severity = Severity::Error;
        finding.code = "gzip_damaged";
        break;
    case ProblemKind::Truncated:
    case ProblemKind::NotGzip:
        finding.severity = Severity::Error;
        finding.code = "gzip_truncated";
        break;
    }
    return finding;
}

} // namespace gzip

namespace source {

std::optional<Bytes> gzip_decompress_all(std::span<const std::uint8_t> bytes, std::uint64_t cap) {
    const auto parsed = gzip::parse_member_header(bytes);
    const auto* header = std::get_if<gzip::GzipHeader>(&parsed);
    if (!header || bytes.size() < header->len) return std::nullopt;
    if (cap > SIZE_MAX) return std::nullopt;
    auto out = Bytes::zeroed(static_cast<std::size_t>(cap));
    if (!out) return std::nullopt;
    z_stream stream{};
    if (::inflateInit2(&stream, -15) != Z_OK) return std::nullopt;
    auto input = bytes.subspan(static_cast<std::size_t>(header->len));
    std::size_t produced = 0;
    // zlib counts in 32-bit units: feed and drain in pieces.
    constexpr std::size_t kPiece = 1u << 30;
    for (;;) {
        if (produced == out->size()) break;
        const std::size_t in_piece = std::min(input.size(), kPiece);
        const std::size_t out_piece = std::min(out->size() - produced, kPiece);
        stream.next_in = const_cast<Bytef*>(input.data());
        stream.avail_in = static_cast<uInt>(in_piece);
        stream.next_out = out->data() + produced;
        stream.avail_out = static_cast<uInt>(out_piece);
        const int status = ::inflate(&stream, Z_SYNC_FLUSH);
        const std::size_t consumed = in_piece - stream.avail_in;
        const std::size_t made = out_piece - stream.avail_out;
        input = input.subspan(consumed);
        produced += made;
        if (status != Z_OK || (consumed == 0 && made == 0)) break;
    }
    ::inflateEnd(&stream);
    out->truncate(produced);
    return out;
}

} // namespace source
} // namespace tarnwhistle::core
