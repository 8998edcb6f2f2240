#include "qpcr/rdml_zip.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <zlib.h>

#include "core/error.hpp"

namespace tarnwhistle::qpcr::rdml_write {

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint16_t kVersion = 20;
constexpr std::uint16_t kUtf8Name = 0x0800;
constexpr std::uint16_t kDeflate = 8;
constexpr std::uint16_t kDosDate2000 = 0x2821; // 2000-01-01
constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

core::Error limit(std::string_view path, std::string_view what) {
    return core::error::io_error(
        path,
        core::IoError::with_message(core::IoErrorKind::InvalidInput,
                                    fmt::format("{} exceeds the zip limit (no ZIP64)", what)));
}

core::Error too_large(std::string_view path, std::string_view message) {
    return core::error::io_error(
        path, core::IoError::with_message(core::IoErrorKind::InvalidInput, std::string(message)));
}

std::uint32_t crc_of(std::span<const std::uint8_t> data) {
    uLong crc = ::crc32(0, Z_NULL, 0);
    std::size_t done = 0;
    while (done < data.size()) {
        const auto n = static_cast<uInt>(std::min<std::size_t>(data.size() - done, 1u << 30));
        crc = ::crc32(crc, data.data() + done, n);
        done += n;
    }
    return static_cast<std::uint32_t>(crc);
}

} // namespace

core::Result<std::vector<std::uint8_t>> deflate_raw(std::span<const std::uint8_t> data) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return core::fail(core::error::other_error("deflate could not be started"));
    std::vector<std::uint8_t> out;
    out.reserve(data.size() / 4 + 64);
    std::size_t consumed = 0;
    std::uint8_t chunk[1 << 16];
    int rc = Z_OK;
    do {
        const std::size_t step = std::min<std::size_t>(data.size() - consumed, 1u << 30);
        z.next_in = const_cast<Bytef*>(data.data() + consumed);
        z.avail_in = static_cast<uInt>(step);
        const int flush = consumed + step == data.size() ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = chunk;
            z.avail_out = sizeof chunk;
            rc = deflate(&z, flush);
            if (rc == Z_STREAM_ERROR) {
                deflateEnd(&z);
                return core::fail(core::error::other_error("deflate failed"));
            }
            out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        } while (z.avail_out == 0);
        consumed += step - z.avail_in;
    } while (rc != Z_STREAM_END);
    deflateEnd(&z);
    return out;
}

core::Result<void> RdmlZipWriter::add_member(std::string_view name,
                                             std::span<const std::uint8_t> data) {
    TW_TRY(compressed, deflate_raw(data));
    const std::uint32_t crc = crc_of(data);
    if (compressed.size() > kMax32 || data.size() > kMax32)
        return core::fail(limit(path_, "member"));
    if (offset_ > kMax32) return core::fail(limit(path_, "archive"));
    if (count_ == std::numeric_limits<std::uint16_t>::max())
        return core::fail(limit(path_, "member count"));
    if (name.size() > std::numeric_limits<std::uint16_t>::max())
        return core::fail(limit(path_, "member name"));
    const auto name_length = static_cast<std::uint16_t>(name.size());
    const auto csize = static_cast<std::uint32_t>(compressed.size());
    const auto usize = static_cast<std::uint32_t>(data.size());

    std::vector<std::uint8_t> local;
    put32(local, kLocalSignature);
    put16(local, kVersion);
    put16(local, kUtf8Name);
    put16(local, kDeflate);
    put16(local, 0); // time 00:00:00
    put16(local, kDosDate2000);
    put32(local, crc);
    put32(local, csize);
    put32(local, usize);
    put16(local, name_length);
    put16(local, 0); // extra field length
    local.insert(local.end(), name.begin(), name.end());
    TW_CHECK(file_.write(local));
    TW_CHECK(file_.write(compressed));

    put32(directory_, kCentralSignature);
    put16(directory_, kVersion); // made by: MS-DOS attribute conventions
    put16(directory_, kVersion);
    put16(directory_, kUtf8Name);
    put16(directory_, kDeflate);
    put16(directory_, 0);
    put16(directory_, kDosDate2000);
    put32(directory_, crc);
    put32(directory_, csize);
    put32(directory_, usize);
    put16(directory_, name_length);
    put16(directory_, 0); // extra field length
    put16(directory_, 0); // comment length
    put16(directory_, 0); // disk number start
    put16(directory_, 0); // internal attributes
    put32(directory_, 0); // external attributes
    put32(directory_, static_cast<std::uint32_t>(offset_));
    directory_.insert(directory_.end(), name.begin(), name.end());

    offset_ += 30 + name.size() + compressed.size();
    ++count_;
    return {};
}

core::Result<void> RdmlZipWriter::finish() {
    if (offset_ > kMax32) return core::fail(too_large(path_, "archive exceeds 4 GiB"));
    if (directory_.size() > kMax32) return core::fail(too_large(path_, "directory exceeds 4 GiB"));
    std::vector<std::uint8_t> end;
    put32(end, kEndSignature);
    put16(end, 0);
    put16(end, 0);
    put16(end, count_);
    put16(end, count_);
    put32(end, static_cast<std::uint32_t>(directory_.size()));
    put32(end, static_cast<std::uint32_t>(offset_));
    put16(end, 0); // comment length
    TW_CHECK(file_.write(directory_));
    TW_CHECK(file_.write(end));
    return file_.flush();
}

} // namespace tarnwhistle::qpcr::rdml_write
