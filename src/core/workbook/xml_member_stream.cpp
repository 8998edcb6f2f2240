#include "core/workbook/xml_member_stream.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace tarnwhistle::core::workbook {
namespace {

constexpr std::size_t kWindow = 256 * 1024;
constexpr std::size_t kInputChunk = 64 * 1024;

} // namespace

XmlMemberStream::XmlMemberStream(const zip::ZipArchive& archive, zip::ZipMember member,
                                 std::uint64_t start)
    : archive_(archive), member_(std::move(member)), data_start_(start),
      crc_(static_cast<std::uint32_t>(crc32_z(0, nullptr, 0))),
      reader_(xml::PullReader::streaming()) {}

XmlMemberStream::~XmlMemberStream() {
    if (z_ready_) inflateEnd(&z_);
}

Error XmlMemberStream::corrupt(std::string detail) const {
    return error::corrupt_error(archive_.format(),
                                "zip container: " + member_.name + ": " + detail);
}

Result<std::unique_ptr<XmlMemberStream>> XmlMemberStream::open(const zip::ZipArchive& archive,
                                                               const zip::ZipMember& member) {
    if (member.encrypted)
        return fail(error::unsupported_error(fmt::format("encrypted zip member `{}`", member.name),
                                             "", archive.format()));
    if (member.method != 0 && member.method != 8)
        return fail(error::unsupported_error(
            fmt::format("zip compression method {} (member `{}`)", member.method, member.name), "",
            archive.format()));
    if (member.uncompressed_size > archive.member_size_cap())
        return fail(error::unsupported_error(
            fmt::format("a {} MiB zip member (`{}`)", member.uncompressed_size >> 20, member.name),
            "", archive.format()));
    if (member.method == 0 && member.compressed_size != member.uncompressed_size)
        return fail(error::corrupt_error(archive.format(), "zip container: " + member.name +
                                                               ": stored sizes disagree"));
    TW_TRY(start, archive.member_data(member));
    std::unique_ptr<XmlMemberStream> s(new XmlMemberStream(archive, member, start));
    if (member.method == 8) {
        if (inflateInit2(&s->z_, -15) != Z_OK)
            return fail(error::other_error("zip container: inflate could not start"));
        s->z_ready_ = true;
    }
    return s;
}

// Decodes up to `room` bytes into `out`; 0 only at the end of the member.
Result<std::size_t> XmlMemberStream::produce(char* out, std::size_t room) {
    std::size_t made = 0;
    const auto fetch = [&]() -> Result<void> {
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(kInputChunk, member_.compressed_size - in_pos_));
        in_.resize(n);
        auto ok = archive_.source()->read_exact_at(
            data_start_ + in_pos_, {reinterpret_cast<std::uint8_t*>(in_.data()), n});
        if (!ok) return fail(error::io_error(archive_.name(), std::move(ok).error()));
        in_pos_ += n;
        return {};
    };
    while (made < room && !stream_end_) {
        if (member_.method == 0) {
            if (in_.empty()) {
                if (in_pos_ >= member_.compressed_size) {
                    stream_end_ = true;
                    break;
                }
                TW_CHECK(fetch());
            }
            const std::size_t n = std::min(room - made, in_.size());
            std::memcpy(out + made, in_.data(), n);
            in_.erase(0, n);
            made += n;
            continue;
        }
        if (z_.avail_in == 0) {
            in_.clear(); // all of it given to zlib
            if (in_pos_ < member_.compressed_size) TW_CHECK(fetch());
            z_.next_in = reinterpret_cast<Bytef*>(in_.data());
            z_.avail_in = static_cast<uInt>(in_.size());
        }
        const std::size_t before = made;
        z_.next_out = reinterpret_cast<Bytef*>(out + made);
        z_.avail_out = static_cast<uInt>(room - made);
        const int rc = inflate(&z_, Z_NO_FLUSH);
        made = room - z_.avail_out;
        if (rc == Z_STREAM_END) {
            stream_end_ = true;
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            return fail(corrupt("deflate stream: invalid data"));
        } else if (made == before && z_.avail_in == 0 && in_pos_ >= member_.compressed_size) {
            return fail(corrupt("deflate stream: the input ended before the stream"));
        }
    }
    if (made > 0) {
        crc_ = static_cast<std::uint32_t>(crc32_z(crc_, reinterpret_cast<const Bytef*>(out), made));
        out_pos_ += made;
        if (out_pos_ > member_.uncompressed_size)
            return fail(corrupt(
                fmt::format("decodes past the declared {} bytes", member_.uncompressed_size)));
    }
    return made;
}

Result<void> XmlMemberStream::refill() {
    // Keep what the reader has not consumed; grow when that fills most of the window.
    buf_.erase(0, reader_.consumed());
    const std::size_t keep = buf_.size();
    const std::size_t want = std::max(kWindow, keep * 2);
    buf_.resize(want);
    std::size_t filled = keep;
    while (filled < want && !stream_end_) {
        TW_TRY(n, produce(buf_.data() + filled, want - filled));
        filled += n;
    }
    buf_.resize(filled);
    const bool last = stream_end_;
    if (last) {
        if (out_pos_ != member_.uncompressed_size)
            return fail(corrupt(fmt::format("decoded to {} bytes, the directory says {}", out_pos_,
                                            member_.uncompressed_size)));
        if (crc_ != member_.crc32) return fail(corrupt("CRC-32 mismatch"));
    }
    reader_.supply(buf_, last);
    return {};
}

Result<xml::Event> XmlMemberStream::next() {
    for (;;) {
        TW_TRY(event, reader_.next());
        if (event.kind != xml::EventKind::NeedMore) return event;
        TW_CHECK(refill());
    }
}

} // namespace tarnwhistle::core::workbook
