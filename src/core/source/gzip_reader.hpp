#pragma once
// gzip files (RFC 1952) of one or more members, read through a Source without holding the
// compressed or decompressed file in memory. The Inflater advances member by member, checks each
// trailer when asked, and can stop at deflate block boundaries so that a scan can record places
// from which a later read resumes.

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "core/result.hpp"
#include "core/source/source.hpp"

namespace tarnwhistle::core::gzip {

struct GzipHeader {
    std::uint64_t len = 0;              // header length in bytes, optional fields included
    std::optional<std::string> name;    // FNAME, invalid UTF-8 replaced by U+FFFD
    std::uint32_t mtime = 0;            // seconds since 1970, 0 when not set
    std::optional<std::string> comment; // FCOMMENT
};

struct HeaderTruncated {};
struct NotGzip {
    std::string detail;
};
using HeaderParse = std::variant<GzipHeader, HeaderTruncated, NotGzip>;

// A member header at the start of `bytes`; FEXTRA and the header CRC are skipped, not checked.
HeaderParse parse_member_header(std::span<const std::uint8_t> bytes);

// Why a pass ended before the end of the file.
enum class ProblemKind : std::uint8_t {
    Truncated,    // the file ends inside a header, deflate data or a trailer
    Damaged,      // damaged deflate data, or a CRC-32 or length mismatch
    TrailingData, // bytes after the last member that are not gzip data
    NotGzip,      // the first member's header is not gzip
};

enum class CheckpointKind : std::uint8_t { MemberStart = 0, BlockBoundary = 1 };

// A place where decompression can restart.
struct GzipCheckpoint {
    SharedBytes
        window; // the last min(32 KiB, output so far) bytes before it; empty at a member start
    std::uint64_t decompressed_offset = 0;
    std::uint64_t compressed_offset = 0; // first byte not yet consumed by the decoder
    CheckpointKind kind = CheckpointKind::MemberStart;
    std::uint8_t bit_value = 0; // block boundary: the unconsumed high bits of the previous byte
    std::uint8_t bit_count = 0; // their count, below 8
};

class Inflater {
public:
    static constexpr std::size_t kInputSize = 262'144;
    static constexpr std::size_t kRingSize = 1'048'576;
    static constexpr std::size_t kWindowSize = 32'768;

    enum class EventKind : std::uint8_t { Data, BlockBoundary, MemberStart, End, IoFailure };
    struct Event {
        EventKind kind = EventKind::End;
        std::size_t ring_offset =
            0; // Data: the bytes just decoded are ring()[ring_offset, +length)
        std::size_t length = 0;
        IoError error; // IoFailure
    };

    // A cursor expecting a member header at the compressed offset.
    [[nodiscard]] static Result<std::unique_ptr<Inflater>>
    create(std::uint64_t compressed_offset, std::uint64_t decompressed_offset, bool verify);
    // A cursor inflating from a checkpoint, trailers not verified; a block boundary's window is
    // placed in the ring as the most recent output.
    [[nodiscard]] static Result<std::unique_ptr<Inflater>> resume(const GzipCheckpoint& checkpoint);
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // One step: data (at most `output_limit` bytes), a block boundary (only when asked to stop
    // there), a member start, the end (also after a problem) or a read failure of the source.
    Event advance(const Source& source, bool stop_at_blocks, std::size_t output_limit = kRingSize);

    std::uint64_t compressed_position() const { return compressed_position_; }
    std::uint64_t decompressed_position() const { return decompressed_position_; }
    std::uint32_t member_count() const { return member_count_; }
    const std::optional<GzipHeader>& header() const { return header_; }
    const std::optional<std::string>& problem() const { return problem_; }
    ProblemKind problem_kind() const { return problem_kind_; }

    std::span<const std::uint8_t> ring() const { return ring_.span(); }
    std::size_t ring_write() const { return write_; }
    std::size_t ring_fill() const { return fill_; }
    // Copies the `count` bytes that end `behind` bytes before the write point (count ≤ behind ≤
    // fill), wrapping around the ring's end.
    void copy_from_ring(std::size_t behind, std::span<std::uint8_t> out) const;

    // At a block boundary: a checkpoint there, its window copied out of the ring.
    [[nodiscard]] Result<GzipCheckpoint> block_checkpoint() const;

private:
    enum class State : std::uint8_t { Header, Inflating, Trailer, Ended };
    Inflater() = default;
    [[nodiscard]] bool init(bool verify);
    [[nodiscard]] IoResult<void> refill(const Source& source);
    std::size_t input_available() const { return input_len_ - input_pos_; }
    void consume(std::uint64_t count);
    Event read_header(const Source& source);
    [[nodiscard]] IoResult<void> read_trailer(const Source& source);
    // One call of the decoder; none when it neither produced output nor reached an end.
    std::optional<Event> inflate_step(const Source& source, bool stop_at_blocks,
                                      std::size_t output_limit);
    Event end(std::string problem, ProblemKind kind);

    z_stream stream_{};
    bool stream_ready_ = false;
    Bytes input_;
    std::size_t input_pos_ = 0;
    std::size_t input_len_ = 0;
    bool end_of_input_ = false;
    std::uint64_t compressed_position_ = 0;
    std::uint64_t decompressed_position_ = 0;
    Bytes ring_;
    std::size_t write_ = 0;
    std::size_t fill_ = 0;
    std::uint8_t last_byte_ = 0; // the last compressed byte the decoder consumed
    std::uint8_t boundary_bits_ = 0;
    std::uint32_t crc_ = 0;
    std::uint64_t member_len_ = 0;
    std::uint32_t member_count_ = 0;
    std::optional<GzipHeader> header_;
    std::optional<std::string> problem_;
    ProblemKind problem_kind_ = ProblemKind::Truncated;
    bool verify_ = true;
    bool pending_block_ = false;
    State state_ = State::Header;
};

} // namespace tarnwhistle::core::gzip
