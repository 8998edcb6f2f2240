#include "core/source/gzip_reader.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "core/byte_cursor.hpp"
#include "core/source/lossy_utf8.hpp"

namespace tarnwhistle::core::gzip {

namespace {

constexpr std::size_t kHeaderLookahead = 65'536;

// The decoder's failure named as the problem texts name it.
std::string_view status_name(int status) {
    return status == Z_STREAM_ERROR ? "BadParam" : "Failed";
}

Error decoder_memory() {
    return error::other_error("out of memory for a gzip decoder");
}

} // namespace

HeaderParse parse_member_header(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 10) return HeaderTruncated{};
    if (bytes[0] != 0x1F || bytes[1] != 0x8B)
        return NotGzip{"not a gzip member (no 1F 8B signature)"};
    if (bytes[2] != 8)
        return NotGzip{
            fmt::format("gzip compression method {} (only 8, deflate, exists)", bytes[2])};
    const std::uint8_t flags = bytes[3];
    if ((flags & 0xE0) != 0)
        return NotGzip{fmt::format("gzip header flags 0x{:02x} set reserved bits", flags)};
    GzipHeader header;
    header.mtime = *load_u32_le(bytes, 4); // the size was checked above
    std::uint64_t pos = 10;
    if ((flags & 0x04) != 0) {
        if (bytes.size() < 12) return HeaderTruncated{};
        pos = 12 + std::uint64_t{*load_u16_le(bytes, 10)};
    }
    auto zero_terminated = [&](std::optional<std::string>& out) -> bool {
        if (pos >= bytes.size()) return false;
        const auto* begin = bytes.data() + pos;
        const auto* end = bytes.data() + bytes.size();
        const auto* zero = std::find(begin, end, std::uint8_t{0});
        if (zero == end) return false;
        out = source::lossy_utf8(std::string_view(reinterpret_cast<const char*>(begin),
                                                  static_cast<std::size_t>(zero - begin)));
        pos += static_cast<std::uint64_t>(zero - begin) + 1;
        return true;
    };
    if ((flags & 0x08) != 0 && !zero_terminated(header.name)) return HeaderTruncated{};
    if ((flags & 0x10) != 0 && !zero_terminated(header.comment)) return HeaderTruncated{};
    if ((flags & 0x02) != 0) pos += 2;
    if (pos > bytes.size()) return HeaderTruncated{};
    header.len = pos;
    return header;
}

Inflater::~Inflater() {
    if (stream_ready_) ::inflateEnd(&stream_);
}

bool Inflater::init(bool verify) {
    auto input = Bytes::zeroed(kInputSize);
    auto ring = Bytes::zeroed(kRingSize);
    if (!input || !ring) return false;
    input_ = std::move(*input);
    ring_ = std::move(*ring);
    if (::inflateInit2(&stream_, -15) != Z_OK) return false;
    stream_ready_ = true;
    verify_ = verify;
    crc_ = ::crc32(0, Z_NULL, 0);
    return true;
}

Result<std::unique_ptr<Inflater>> Inflater::create(std::uint64_t compressed_offset,
                                                   std::uint64_t decompressed_offset, bool verify) {
    std::unique_ptr<Inflater> inflater(new Inflater());
    if (!inflater->init(verify)) return fail(decoder_memory());
    inflater->compressed_position_ = compressed_offset;
    inflater->decompressed_position_ = decompressed_offset;
    return inflater;
}

Result<std::unique_ptr<Inflater>> Inflater::resume(const GzipCheckpoint& checkpoint) {
    TW_TRY(inflater, create(checkpoint.compressed_offset, checkpoint.decompressed_offset, false));
    inflater->state_ = State::Inflating;
    if (checkpoint.kind == CheckpointKind::BlockBoundary) {
        if (checkpoint.bit_count > 0 &&
            ::inflatePrime(&inflater->stream_, checkpoint.bit_count, checkpoint.bit_value) != Z_OK)
            return fail(error::other_error("gzip checkpoint cannot be resumed"));
        const auto window = checkpoint.window.span();
        const std::size_t w = std::min(window.size(), kWindowSize);
        const auto last = window.last(w);
        if (w > 0) {
            std::memcpy(inflater->ring_.data(), last.data(), w);
            if (::inflateSetDictionary(&inflater->stream_, last.data(), static_cast<uInt>(w)) !=
                Z_OK)
                return fail(error::other_error("gzip checkpoint cannot be resumed"));
        }
        inflater->write_ = w;
        inflater->fill_ = w;
    }
    return inflater;
}

void Inflater::copy_from_ring(std::size_t behind, std::span<std::uint8_t> out) const {
    std::size_t from = (write_ % kRingSize + kRingSize - behind) % kRingSize;
    std::size_t done = 0;
    while (done < out.size()) {
        const std::size_t n = std::min(out.size() - done, kRingSize - from);
        std::memcpy(out.data() + done, ring_.data() + from, n);
        done += n;
        from = (from + n) % kRingSize;
    }
}

Result<GzipCheckpoint> Inflater::block_checkpoint() const {
    const std::size_t w = std::min(fill_, kWindowSize);
    auto window = Bytes::zeroed(w);
    if (!window) return fail(decoder_memory());
    copy_from_ring(w, window->span());
    GzipCheckpoint checkpoint;
    checkpoint.window = SharedBytes(std::move(*window));
    checkpoint.decompressed_offset = decompressed_position_;
    checkpoint.compressed_offset = compressed_position_;
    checkpoint.kind = CheckpointKind::BlockBoundary;
    checkpoint.bit_count = boundary_bits_;
    checkpoint.bit_value =
        boundary_bits_ == 0 ? 0 : static_cast<std::uint8_t>(last_byte_ >> (8 - boundary_bits_));
    return checkpoint;
}

IoResult<void> Inflater::refill(const Source& source) {
    if (input_available() > 0 || end_of_input_) return {};
    for (;;) {
        auto n = source.read_at(compressed_position_, input_.span());
        if (!n) {
            if (n.error().is_interrupted()) continue;
            return io_fail(std::move(n).error());
        }
        input_pos_ = 0;
        input_len_ = std::min(*n, input_.size());
        if (input_len_ == 0) end_of_input_ = true;
        return {};
    }
}

void Inflater::consume(std::uint64_t count) {
    if (count <= input_available()) {
        input_pos_ += static_cast<std::size_t>(count);
    } else {
        // Consumed past what the buffer holds (a long header read beyond it): read anew from the
        // new position.
        input_pos_ = input_len_;
    }
    compressed_position_ += count;
}

Inflater::Event Inflater::end(std::string problem, ProblemKind kind) {
    if (!problem_) {
        problem_ = std::move(problem);
        problem_kind_ = kind;
    }
    state_ = State::Ended;
    return Event{EventKind::End, 0, 0, {}};
}

Inflater::Event Inflater::advance(const Source& source, bool stop_at_blocks,
                                  std::size_t output_limit) {
    if (pending_block_) {
        pending_block_ = false;
        return Event{EventKind::BlockBoundary, 0, 0, {}};
    }
    for (;;) {
        switch (state_) {
        case State::Ended:
            return Event{EventKind::End, 0, 0, {}};
        case State::Header:
            return read_header(source);
        case State::Trailer: {
            auto ok = read_trailer(source);
            if (!ok) return Event{EventKind::IoFailure, 0, 0, std::move(ok).error()};
            continue;
        }
        case State::Inflating: {
            auto event = inflate_step(source, stop_at_blocks, output_limit);
            if (!event) continue;
            return std::move(*event);
        }
        }
    }
}

std::optional<Inflater::Event> Inflater::inflate_step(const Source& source, bool stop_at_blocks,
                                                      std::size_t output_limit) {
    constexpr std::nullopt_t keep_going = std::nullopt;
    if (input_available() == 0 && !end_of_input_) {
        auto ok = refill(source);
        if (!ok) return Event{EventKind::IoFailure, 0, 0, std::move(ok).error()};
    }
    if (write_ == kRingSize) write_ = 0;
    const std::size_t in_before = input_available();
    const std::size_t out_before = std::clamp<std::size_t>(output_limit, 1, kRingSize - write_);
    stream_.next_in = input_.data() + input_pos_;
    stream_.avail_in = static_cast<uInt>(in_before);
    stream_.next_out = ring_.data() + write_;
    stream_.avail_out = static_cast<uInt>(out_before);
    const int status = ::inflate(&stream_, stop_at_blocks ? Z_BLOCK : Z_NO_FLUSH);
    const std::size_t consumed = in_before - stream_.avail_in;
    const std::size_t produced = out_before - stream_.avail_out;
    if (consumed > 0) last_byte_ = input_[input_pos_ + consumed - 1];
    input_pos_ += consumed;
    compressed_position_ += consumed;
    const Event data{EventKind::Data, write_, produced, {}};
    if (produced > 0) {
        if (verify_) crc_ = ::crc32(crc_, ring_.data() + write_, static_cast<uInt>(produced));
        member_len_ += produced;
        decompressed_position_ += produced;
        write_ += produced;
        fill_ = std::min(kRingSize, fill_ + produced);
    }
    switch (status) {
    case Z_STREAM_END:
        state_ = State::Trailer;
        if (produced > 0) return data;
        return keep_going;
    case Z_OK:
    case Z_BUF_ERROR:
        if (stop_at_blocks && (stream_.data_type & 128) != 0) {
            boundary_bits_ = static_cast<std::uint8_t>(stream_.data_type & 7);
            if (produced == 0) return Event{EventKind::BlockBoundary, 0, 0, {}};
            pending_block_ = true;
            return data;
        }
        if (produced > 0) return data;
        if (consumed > 0 || (stream_.avail_in == 0 && !end_of_input_)) return keep_going;
        end(fmt::format(
                "the file ends inside compressed data (truncated after {} decompressed bytes)",
                decompressed_position_),
            ProblemKind::Truncated);
        return Event{EventKind::End, 0, 0, {}};
    default:
        // Output decoded before the damage is good data: it is handed out, then the cursor ends.
        end(fmt::format("damaged deflate data near compressed byte {} ({}); the first {} "
                        "decompressed bytes are readable",
                        compressed_position_, status_name(status), decompressed_position_),
            ProblemKind::Damaged);
        if (produced > 0) return data;
        return Event{EventKind::End, 0, 0, {}};
    }
}

IoResult<void> Inflater::read_trailer(const Source& source) {
    std::uint8_t trailer[8];
    std::size_t got = 0;
    while (got < sizeof trailer) {
        if (input_available() == 0) {
            if (end_of_input_) break;
            auto ok = refill(source);
            if (!ok) return ok;
            continue;
        }
        const std::size_t take = std::min(sizeof trailer - got, input_available());
        std::memcpy(trailer + got, input_.data() + input_pos_, take);
        consume(take);
        got += take;
    }
    const std::uint32_t n = std::max<std::uint32_t>(member_count_, 1);
    if (got < sizeof trailer) {
        end(fmt::format("the file ends inside the gzip trailer of member {} (truncated)", n),
            ProblemKind::Truncated);
        return {};
    }
    if (verify_) {
        const std::span<const std::uint8_t> stored(trailer, sizeof trailer);
        const std::uint32_t stored_crc = *load_u32_le(stored, 0);
        const std::uint32_t stored_len = *load_u32_le(stored, 4);
        if (stored_crc != crc_) {
            end(fmt::format("CRC-32 mismatch in gzip member {} (recorded {:08x}, data {:08x}): the "
                            "data is damaged",
                            n, stored_crc, crc_),
                ProblemKind::Damaged);
            return {};
        }
        if (stored_len != static_cast<std::uint32_t>(member_len_)) {
            end(fmt::format("gzip member {} length mismatch (recorded {} mod 2^32, decoded {})", n,
                            stored_len, member_len_),
                ProblemKind::Damaged);
            return {};
        }
    }
    state_ = State::Header;
    return {};
}

Inflater::Event Inflater::read_header(const Source& source) {
    if (input_available() == 0 && !end_of_input_) {
        auto ok = refill(source);
        if (!ok) return Event{EventKind::IoFailure, 0, 0, std::move(ok).error()};
    }
    if (input_available() == 0) {
        if (member_count_ == 0) return end("the file is empty", ProblemKind::Truncated);
        state_ = State::Ended;
        return Event{EventKind::End, 0, 0, {}};
    }
    // A header may run past the buffered bytes: with fewer than 64 KiB left, the rest moves to the
    // front of the buffer and one read fills it up. The examined bytes are what is buffered, but
    // at least 64 KiB when the file holds that much.
    const std::size_t had = input_available();
    if (had < kHeaderLookahead && !end_of_input_) {
        std::memmove(input_.data(), input_.data() + input_pos_, had);
        input_pos_ = 0;
        input_len_ = had;
        for (;;) {
            auto n = source.read_at(compressed_position_ + had, input_.span().subspan(had));
            if (!n) {
                if (n.error().is_interrupted()) continue;
                return Event{EventKind::IoFailure, 0, 0, std::move(n).error()};
            }
            input_len_ = had + std::min(*n, input_.size() - had);
            if (*n == 0) end_of_input_ = true;
            break;
        }
    }
    const std::size_t examined =
        had >= kHeaderLookahead ? had : std::min(kHeaderLookahead, input_available());
    const std::span<const std::uint8_t> gathered(input_.data() + input_pos_, examined);
    if (member_count_ > 0 &&
        std::all_of(gathered.begin(), gathered.end(), [](std::uint8_t b) { return b == 0; })) {
        state_ = State::Ended;
        return Event{EventKind::End, 0, 0, {}};
    }
    auto parsed = parse_member_header(gathered);
    if (std::holds_alternative<HeaderTruncated>(parsed))
        return end("the file ends inside a gzip header (truncated)", ProblemKind::Truncated);
    if (const auto* not_gzip = std::get_if<NotGzip>(&parsed)) {
        if (member_count_ == 0) return end(not_gzip->detail, ProblemKind::NotGzip);
        return end(
            fmt::format("{} bytes after gzip member {} are not gzip data and were ignored ({})",
                        gathered.size(), member_count_, not_gzip->detail),
            ProblemKind::TrailingData);
    }
    auto& header = std::get<GzipHeader>(parsed);
    consume(header.len);
    if (!header_) header_ = std::move(header);
    ++member_count_;
    ::inflateReset(&stream_);
    crc_ = ::crc32(0, Z_NULL, 0);
    member_len_ = 0;
    state_ = State::Inflating;
    return Event{EventKind::MemberStart, 0, 0, {}};
}

} // namespace tarnwhistle::core::gzip
