#include "core/zip/archive.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <zlib.h>

#include "core/byte_cursor.hpp"
#include "core/checked_math.hpp"
#include "core/deflate/inflate.hpp"
#include "core/source/lossy_utf8.hpp"
#include "core/zip/names.hpp"

namespace tarnwhistle::core::zip {
namespace {

using deflate::inflate_message;
using deflate::inflate_prefix;
using deflate::inflate_whole;
using deflate::InflateOutcome;
using deflate::InflateStopKind;
using deflate::max_inflated_size;
using deflate::WrapperKind;

// Record layouts, all little-endian:
// end of central directory (22 bytes + comment): signature 50 4B 05 06; +10 total entries (u16);
//   +12 directory size (u32); +16 directory offset (u32).
// ZIP64 locator (20 bytes, right before the end record): signature 50 4B 06 07; +8 ZIP64 record
//   offset (u64).
// ZIP64 end record: signature 50 4B 06 06; +32 total entries (u64); +40 directory size (u64);
//   +48 directory offset (u64).
// central directory entry (46 bytes + name + extra + comment): signature 50 4B 01 02; +8 flags
//   (bit 0 encrypted); +10 method (u16); +16 CRC-32 (u32); +20 compressed size (u32); +24
//   uncompressed size (u32); +28 name length (u16); +30 extra length (u16); +32 comment length
//   (u16); +42 local header offset (u32); +46 name.
// local header (30 bytes + name + extra): signature 50 4B 03 04; +26 name length (u16); +28 extra
//   length (u16).
constexpr std::uint64_t kEndRecordSize = 22;
constexpr std::uint64_t kMaxTail = 65535 + kEndRecordSize;
constexpr std::uint64_t kLocatorSize = 20;
constexpr std::uint64_t kZip64RecordRead = 56;
constexpr std::size_t kEntrySize = 46;
constexpr std::uint64_t kLocalHeaderSize = 30;
constexpr std::uint64_t kMaxEntries = 1'000'000;
constexpr std::uint64_t kPrefixSlack = 65'536;
constexpr std::uint16_t kZip64ExtraTag = 1;
constexpr std::uint32_t kSaturated32 = 0xFFFFFFFF;

bool has_signature(std::span<const std::uint8_t> data, std::size_t at, std::uint8_t third,
                   std::uint8_t fourth) {
    return at <= data.size() && data.size() - at >= 4 && data[at] == 0x50 && data[at + 1] == 0x4B &&
           data[at + 2] == third && data[at + 3] == fourth;
}

bool is_directory_name(std::span<const std::uint8_t> name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// The ZIP64 extended-information record replaces each saturated 32-bit field in turn.
void apply_zip64_extra(std::span<const std::uint8_t> extra, ZipMember& m) {
    ByteCursor records(extra);
    while (records.remaining() >= 4) {
        const std::uint16_t tag = *records.read_u16_le();
        const std::uint16_t size = *records.read_u16_le();
        const auto body =
            extra.subspan(records.position(), std::min<std::size_t>(size, records.remaining()));
        if (!records.skip(body.size())) break;
        if (tag != kZip64ExtraTag) continue;
        ByteCursor values(body);
        for (std::uint64_t* field :
             {&m.uncompressed_size, &m.compressed_size, &m.local_header_offset}) {
            if (*field != kSaturated32) continue;
            auto v = values.read_u64_le();
            if (!v) break;
            *field = *v;
        }
    }
}

std::string hex8(std::uint32_t v) {
    return fmt::format("{:08x}", v);
}

} // namespace

Error ZipArchive::corrupt(std::string detail) const {
    return error::corrupt_error(format_, "zip container: " + detail);
}

Error ZipArchive::unsupported_method(const ZipMember& m) const {
    return error::unsupported_error(
        fmt::format("zip compression method {} (member `{}`)", m.method, m.name),
        "Only stored and deflated members are read; re-save the file with the vendor software.",
        format_);
}

Error ZipArchive::length_mismatch(const ZipMember& m, std::uint64_t decoded) const {
    return corrupt(fmt::format("{}: decoded to {} bytes, the directory says {}", m.name, decoded,
                               m.uncompressed_size));
}

Result<ZipArchive> ZipArchive::open(const Fs& fs, const std::string& name, std::string_view format,
                                    std::uint64_t member_size_cap) {
    auto source = fs.open(name);
    if (!source) return fail(error::io_error(name, std::move(source).error()));
    return parse(std::move(*source), name, format, member_size_cap);
}

Result<ZipArchive> ZipArchive::parse(SourcePtr source, std::string name, std::string_view format,
                                     std::uint64_t member_size_cap) {
    auto length = source->len();
    if (!length) return fail(error::io_error(name, std::move(length).error()));
    ZipArchive archive(std::move(name), format, std::move(source), member_size_cap, *length);
    if (*length < kEndRecordSize)
        return fail(archive.corrupt("the file is shorter than an end-of-central-directory record"));
    TW_CHECK(archive.read_directory());
    return archive;
}

Result<void> ZipArchive::read_directory() {
    const std::uint64_t tail_start = file_length_ - std::min(file_length_, kMaxTail);
    TW_TRY(tail, read_at(tail_start, file_length_ - tail_start));
    const auto t = tail.span();

    // The rightmost signature wins, so a comment holding the signature earlier does not matter.
    std::optional<std::size_t> end_pos;
    for (std::size_t p = t.size() - kEndRecordSize + 1; p-- > 0;) {
        if (has_signature(t, p, 0x05, 0x06)) {
            end_pos = p;
            break;
        }
    }
    if (!end_pos)
        return fail(corrupt("no end-of-central-directory record (the file is truncated)"));
    std::uint64_t count = load_u16_le(t, *end_pos + 10).value_or(0);
    std::uint64_t dir_size = load_u32_le(t, *end_pos + 12).value_or(0);
    std::uint64_t dir_offset = load_u32_le(t, *end_pos + 16).value_or(0);

    if (*end_pos >= kLocatorSize && has_signature(t, *end_pos - kLocatorSize, 0x06, 0x07)) {
        const std::uint64_t record_at = *load_u64_le(t, *end_pos - kLocatorSize + 8);
        const std::uint64_t end_abs = tail_start + *end_pos;
        if (record_at < end_abs) {
            TW_TRY(record, read_at(record_at, std::min(end_abs - record_at, kZip64RecordRead)));
            const auto r = record.span();
            if (has_signature(r, 0, 0x06, 0x06)) {
                if (r.size() >= 40) count = *load_u64_le(r, 32);
                if (r.size() >= 48) dir_size = *load_u64_le(r, 40);
                if (r.size() >= 56) dir_offset = *load_u64_le(r, 48);
            }
        }
    }

    const auto dir_end = checked_add(dir_offset, dir_size);
    if (!dir_end || *dir_end > file_length_)
        return fail(corrupt(fmt::format(
            "central directory at {} (+{}) lies past the end of the {}-byte file (truncated)",
            dir_offset, dir_size, file_length_)));
    const auto min_size = checked_mul<std::uint64_t>(count, kEntrySize);
    if (count > kMaxEntries || !min_size || *min_size > dir_size)
        return fail(corrupt(
            fmt::format("{} members declared in a {}-byte central directory", count, dir_size)));

    TW_TRY(directory, read_at(dir_offset, dir_size));
    const auto d = directory.span();
    members_.reserve(static_cast<std::size_t>(count));
    exact_index_.reserve(static_cast<std::size_t>(count));
    normalized_index_.reserve(static_cast<std::size_t>(count));
    std::uint64_t p = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (p > d.size() || !has_signature(d, static_cast<std::size_t>(p), 0x01, 0x02))
            return fail(corrupt(fmt::format("central directory entry at byte {} has no signature",
                                            dir_offset + p)));
        const std::size_t at = static_cast<std::size_t>(p);
        if (d.size() - at < kEntrySize) return fail(corrupt("central directory truncated"));
        const auto entry = d.subspan(at);
        const std::size_t name_len = *load_u16_le(entry, 28);
        const std::size_t extra_len = *load_u16_le(entry, 30);
        const std::size_t comment_len = *load_u16_le(entry, 32);
        if (entry.size() - kEntrySize < name_len)
            return fail(corrupt("central directory truncated"));
        const auto name = entry.subspan(kEntrySize, name_len);
        p += kEntrySize + name_len + extra_len + comment_len;
        if (is_directory_name(name)) continue;

        ZipMember m;
        m.name = source::lossy_utf8(
            std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
        m.encrypted = (entry[8] & 1) != 0;
        m.method = *load_u16_le(entry, 10);
        m.crc32 = *load_u32_le(entry, 16);
        m.compressed_size = *load_u32_le(entry, 20);
        m.uncompressed_size = *load_u32_le(entry, 24);
        m.local_header_offset = *load_u32_le(entry, 42);
        if (entry.size() - kEntrySize - name_len >= extra_len)
            apply_zip64_extra(entry.subspan(kEntrySize + name_len, extra_len), m);
        add_member(std::move(m));
    }
    return {};
}

void ZipArchive::add_member(ZipMember member) {
    const std::size_t index = members_.size();
    exact_index_.try_emplace(member.name, index);
    normalized_index_.try_emplace(normalize_name(member.name), index);
    members_.push_back(std::move(member));
}

const ZipMember* ZipArchive::find(std::string_view name) const {
    auto it = normalized_index_.find(normalize_name(name));
    return it == normalized_index_.end() ? nullptr : &members_[it->second];
}

const ZipMember* ZipArchive::find_exact(std::string_view name) const {
    auto it = exact_index_.find(name);
    return it == exact_index_.end() ? nullptr : &members_[it->second];
}

Result<Bytes> ZipArchive::read_at(std::uint64_t offset, std::uint64_t length) const {
    const auto end = checked_add(offset, length);
    if (!end || *end > file_length_)
        return fail(
            corrupt(fmt::format("{} bytes at {} lie past the end of the {}-byte file (truncated)",
                                length, offset, file_length_)));
    if (length > SIZE_MAX) return fail(error::other_error("zip container: read too large"));
    auto buffer = Bytes::zeroed(static_cast<std::size_t>(length));
    if (!buffer)
        return fail(
            error::other_error(fmt::format("out of memory reading {} bytes of {}", length, name_)));
    auto ok = source_->read_exact_at(offset, buffer->span());
    if (!ok) return fail(error::io_error(name_, std::move(ok).error()));
    return std::move(*buffer);
}

Result<std::uint64_t> ZipArchive::member_data(const ZipMember& m) const {
    const auto header_end = checked_add(m.local_header_offset, kLocalHeaderSize);
    if (!header_end || *header_end > file_length_)
        return fail(corrupt(m.name + ": local header past the end of the file"));
    std::array<std::uint8_t, kLocalHeaderSize> header{};
    auto ok = source_->read_exact_at(m.local_header_offset, header);
    if (!ok) return fail(error::io_error(name_, std::move(ok).error()));
    if (!has_signature(header, 0, 0x03, 0x04))
        return fail(corrupt(m.name + ": local header missing"));
    const std::uint64_t start = *header_end + *load_u16_le(header, 26) + *load_u16_le(header, 28);
    const auto data_end = checked_add(start, m.compressed_size);
    if (!data_end || *data_end > file_length_)
        return fail(corrupt(m.name + ": member data runs past the end of the file (truncated)"));
    return start;
}

Result<Bytes> ZipArchive::read(const ZipMember& m) const {
    if (m.encrypted)
        return fail(error::unsupported_error(
            fmt::format("encrypted zip member `{}`", m.name),
            "The member is encrypted; it cannot be read without the vendor's key.", format_));
    if (m.uncompressed_size > member_size_cap_)
        return fail(error::unsupported_error(
            fmt::format("a {} MiB zip member (`{}`)", m.uncompressed_size >> 20, m.name),
            fmt::format("Members larger than {} MiB are not read into memory.",
                        member_size_cap_ >> 20),
            format_));
    TW_TRY(start, member_data(m));
    // Method and stored length are known before the compressed bytes are fetched, so a refusal
    // reads nothing and a stored member never reads more than the cap allows.
    if (m.method != 0 && m.method != 8) return fail(unsupported_method(m));
    if (m.method == 0 && m.compressed_size != m.uncompressed_size)
        return fail(length_mismatch(m, m.compressed_size));
    TW_TRY(data, read_at(start, m.compressed_size));

    if (m.method == 8) {
        // Sized by what the compressed bytes can produce as well as by the declared size, so a
        // tiny member claiming a huge size costs no more than its stream can fill.
        const std::uint64_t room = std::min(m.uncompressed_size, max_inflated_size(data.size()));
        auto out = Bytes::zeroed(static_cast<std::size_t>(room));
        if (!out) return fail(error::other_error(fmt::format("out of memory decoding {}", m.name)));
        const InflateOutcome r = inflate_whole(WrapperKind::Raw, data.span(), out->span());
        if (r.stop != InflateStopKind::End)
            return fail(corrupt(fmt::format(
                "{}: deflate stream: {}{}", m.name, inflate_message(r.stop),
                r.stop == InflateStopKind::OutputFull ? " (it decodes past the declared size)"
                                                      : "")));
        out->truncate(r.produced);
        data = std::move(*out);
    }
    if (data.size() != m.uncompressed_size) return fail(length_mismatch(m, data.size()));
    const std::uint32_t crc =
        static_cast<std::uint32_t>(crc32_z(crc32_z(0, nullptr, 0), data.data(), data.size()));
    if (crc != m.crc32)
        return fail(corrupt(fmt::format("{}: CRC-32 mismatch (stored {}, computed {})", m.name,
                                        hex8(m.crc32), hex8(crc))));
    return data;
}

Result<std::optional<Bytes>> ZipArchive::read_by_name(std::string_view name) const {
    const ZipMember* m = find(name);
    if (!m) return std::optional<Bytes>();
    TW_TRY(bytes, read(*m));
    return std::optional<Bytes>(std::move(bytes));
}

Result<std::optional<std::string>> ZipArchive::read_text(std::string_view name) const {
    TW_TRY(bytes, read_by_name(name));
    if (!bytes) return std::optional<std::string>();
    return std::optional<std::string>(decode_text(bytes->span()));
}

Result<Bytes> ZipArchive::read_prefix(const ZipMember& m, std::size_t n) const {
    if (m.encrypted) return fail(corrupt(m.name + ": encrypted member"));
    TW_TRY(start, member_data(m));
    if (m.method != 0 && m.method != 8) return fail(unsupported_method(m));
    TW_TRY(data, read_at(start, std::min<std::uint64_t>(m.compressed_size,
                                                        saturating_add(n, kPrefixSlack))));
    if (m.method == 0) {
        data.truncate(n);
        return data;
    }
    const std::uint64_t room = std::min<std::uint64_t>(n, max_inflated_size(data.size()));
    auto out = Bytes::zeroed(static_cast<std::size_t>(room));
    if (!out) return fail(error::other_error(fmt::format("out of memory decoding {}", m.name)));
    const InflateOutcome r = inflate_prefix(WrapperKind::Raw, data.span(), out->span());
    if (r.stop == InflateStopKind::Invalid)
        return fail(
            corrupt(fmt::format("{}: deflate stream: {}", m.name, inflate_message(r.stop))));
    out->truncate(r.produced);
    return std::move(*out);
}

} // namespace tarnwhistle::core::zip
