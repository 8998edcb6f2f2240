#pragma once
// The read-only ZIP archive: the central directory read once at opening, members read whole (or
// their start) on request, stored and deflated members only. Immutable after opening, so several
// threads may read members at once; each read is one or two positioned reads of the source.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/bytes.hpp"
#include "core/result.hpp"
#include "core/source/fs.hpp"
#include "core/source/source.hpp"

namespace tarnwhistle::core::zip {

struct ZipMember {
    std::string name; // stored bytes as UTF-8, invalid sequences as U+FFFD
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_header_offset = 0;
    std::uint32_t crc32 = 0;
    std::uint16_t method = 0;
    bool encrypted = false;
};

// Members larger than this are refused unless the opener allows more.
inline constexpr std::uint64_t kDefaultMemberSizeCap = std::uint64_t{512} << 20;

class ZipArchive {
public:
    // Opens `name` through the file system; an open failure is an I/O error naming the archive.
    [[nodiscard]] static Result<ZipArchive>
    open(const Fs& fs, const std::string& name, std::string_view format,
         std::uint64_t member_size_cap = kDefaultMemberSizeCap);
    // Reads the central directory of `source`. `name` is the path of every I/O error; `format` (a
    // static text) names every corrupt-file and unsupported-feature error.
    [[nodiscard]] static Result<ZipArchive>
    parse(SourcePtr source, std::string name, std::string_view format,
          std::uint64_t member_size_cap = kDefaultMemberSizeCap);

    // The first member (directory order) whose normalised name equals the normalised `name`.
    const ZipMember* find(std::string_view name) const;
    // The first member whose stored name is exactly `name`.
    const ZipMember* find_exact(std::string_view name) const;

    // The whole decoded content of a member of this archive, length and CRC-32 checked.
    [[nodiscard]] Result<Bytes> read(const ZipMember& member) const;
    // As read, after find; nothing when no member has that name.
    [[nodiscard]] Result<std::optional<Bytes>> read_by_name(std::string_view name) const;
    // As read_by_name, decoded with decode_text.
    [[nodiscard]] Result<std::optional<std::string>> read_text(std::string_view name) const;
    // At most n bytes of the member's start, unchecked; reads at most n + 64 KiB of compressed
    // data.
    [[nodiscard]] Result<Bytes> read_prefix(const ZipMember& member, std::size_t n) const;
    // The byte offset of the member's data, after its local header.
    [[nodiscard]] Result<std::uint64_t> member_data(const ZipMember& member) const;
    // `length` bytes at `offset` of the archive, bounds-checked.
    [[nodiscard]] Result<Bytes> read_at(std::uint64_t offset, std::uint64_t length) const;

    const std::string& name() const { return name_; }
    const std::vector<ZipMember>& members() const { return members_; }
    std::string_view format() const { return format_; }
    const SourcePtr& source() const { return source_; }
    std::uint64_t member_size_cap() const { return member_size_cap_; }
    std::uint64_t file_length() const { return file_length_; }

private:
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    using NameIndex = std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>>;

    ZipArchive(std::string name, std::string_view format, SourcePtr source, std::uint64_t cap,
               std::uint64_t file_length)
        : name_(std::move(name)), format_(format), source_(std::move(source)),
          member_size_cap_(cap), file_length_(file_length) {}

    [[nodiscard]] Result<void> read_directory();
    void add_member(ZipMember member);
    Error corrupt(std::string detail) const;
    Error unsupported_method(const ZipMember& member) const;
    Error length_mismatch(const ZipMember& member, std::uint64_t decoded) const;

    std::string name_;
    std::vector<ZipMember> members_;
    std::string_view format_;
    SourcePtr source_;
    std::uint64_t member_size_cap_;
    std::uint64_t file_length_;
    NameIndex exact_index_;
    NameIndex normalized_index_;
};

} // namespace tarnwhistle::core::zip
