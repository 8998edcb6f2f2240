#include "core/cfb/compound_file.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include <fmt/format.h>

#include "core/byte_cursor.hpp"
#include "core/checked_math.hpp"
#include "core/text/utf16.hpp"

namespace tarnwhistle::core::cfb {
namespace {

// Header (first 512 bytes, little-endian): signature D0 CF 11 E0 A1 B1 1A E1 at 0; major version
// u16 at 26; sector shift u16 at 30; mini sector shift u16 at 32; FAT sector count u32 at 44;
// first directory sector u32 at 48; mini stream cutoff u32 at 56; first mini FAT sector u32 at
// 60; mini FAT sector count u32 at 64; first DIFAT sector u32 at 68; DIFAT sector count u32 at 72;
// 109 DIFAT entries u32 from 76. Sector s lies at byte (s + 1) * sector size.
constexpr std::size_t kHeaderSize = 512;
constexpr std::array<std::uint8_t, 8> kSignature = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::size_t kHeaderDifatEntries = 109;
constexpr std::size_t kHeaderDifatAt = 76;

// Directory entry (128 bytes): UTF-16LE name at 0 (at most 64 bytes); name length u16 at 64; type
// byte at 66 (1 storage, 2 stream, 5 root); left sibling u32 at 68; right sibling u32 at 72; child
// u32 at 76; created FILETIME at 100; modified at 108; start sector u32 at 116; size low u32 at
// 120; size high u32 at 124 (not used by version 3 files).
constexpr std::size_t kEntrySize = 128;
constexpr std::uint8_t kTypeStorage = 1;
constexpr std::uint8_t kTypeStream = 2;

constexpr std::size_t kMaxChain = 16'777'217;
constexpr std::uint32_t kMiniSector = 64;

std::uint32_t u32_at(std::span<const std::uint8_t> d, std::size_t at) {
    return load_u32_le(d, at).value_or(0);
}
std::uint16_t u16_at(std::span<const std::uint8_t> d, std::size_t at) {
    return load_u16_le(d, at).value_or(0);
}
std::uint64_t u64_at(std::span<const std::uint8_t> d, std::size_t at) {
    return load_u64_le(d, at).value_or(0);
}

void append_u32s(std::vector<std::uint32_t>& out, std::span<const std::uint8_t> bytes) {
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4)
        out.push_back(u32_at(bytes, at));
}

bool ends_chain(std::uint32_t s) {
    return s == ENDOFCHAIN || s == FREESECT;
}

// A chain walk in which a chain longer than the table (or the step cap) must repeat a link; only
// then is the walk redone with a visited set, to name the first repeated link exactly.
template <class LoopError, class BeyondError>
[[nodiscard]] Result<std::vector<std::uint32_t>>
walk_chain(const std::vector<std::uint32_t>& table, std::uint32_t start, LoopError loop_error,
           BeyondError beyond_error) {
    std::vector<std::uint32_t> chain;
    if (ends_chain(start)) return chain;
    bool precise = false;
    std::unordered_set<std::uint32_t> visited;
    for (std::uint32_t s = start;;) {
        if (!precise && (chain.size() >= table.size() || chain.size() >= kMaxChain)) {
            precise = true;
            chain.clear();
            s = start;
        }
        if (precise) {
            if (chain.size() >= kMaxChain || !visited.insert(s).second) return fail(loop_error(s));
        }
        chain.push_back(s);
        if (s >= table.size()) return fail(beyond_error(s));
        s = table[s];
        if (ends_chain(s)) return chain;
    }
}

// Reads of adjacent spans merged into one read of the source.
class SpanReader {
public:
    SpanReader(const Source& source, std::span<std::uint8_t> out) : source_(source), out_(out) {}

    [[nodiscard]] Result<void> add(std::uint64_t offset, std::size_t length) {
        if (pending_ > 0 && offset == start_ + pending_) {
            pending_ += length;
            return {};
        }
        TW_CHECK(flush());
        start_ = offset;
        pending_ = length;
        return {};
    }
    [[nodiscard]] Result<void> flush() {
        if (pending_ == 0) return {};
        auto ok = source_.read_exact_at(start_, out_.subspan(filled_, pending_));
        if (!ok) return fail(error::io_error(source_.name(), std::move(ok).error()));
        filled_ += pending_;
        pending_ = 0;
        return {};
    }
    std::size_t total() const { return filled_ + pending_; }

private:
    const Source& source_;
    std::span<std::uint8_t> out_;
    std::size_t filled_ = 0;
    std::uint64_t start_ = 0;
    std::size_t pending_ = 0;
};

[[nodiscard]] Result<Bytes> zeroed(std::uint64_t n) {
    auto b = Bytes::zeroed(static_cast<std::size_t>(n));
    if (!b) return fail(error::other_error(fmt::format("out of memory for a {}-byte stream", n)));
    return std::move(*b);
}

} // namespace

Error CompoundFile::corrupt(std::string detail) const {
    return error::corrupt_error(format_, std::move(detail));
}

Result<CompoundFile> CompoundFile::open(const Source& source, std::string_view format) {
    auto io = [&](IoError e) { return error::io_error(source.name(), std::move(e)); };
    auto length = source.len();
    if (!length) return fail(io(std::move(length).error()));
    CompoundFile cf(format, *length);

    std::array<std::uint8_t, kHeaderSize> header{};
    if (*length < kHeaderSize)
        return fail(cf.corrupt("not a compound file (no D0 CF 11 E0 signature)"));
    if (auto ok = source.read_exact_at(0, header); !ok) return fail(io(std::move(ok).error()));
    if (!std::equal(kSignature.begin(), kSignature.end(), header.begin()))
        return fail(cf.corrupt("not a compound file (no D0 CF 11 E0 signature)"));

    cf.major_version_ = u16_at(header, 26);
    const std::uint16_t shift = u16_at(header, 30), mini_shift = u16_at(header, 32);
    if ((shift != 9 && shift != 12) || mini_shift != 6)
        return fail(cf.corrupt(fmt::format(
            "compound file sector shift {} / mini sector shift {} (expected 9 or 12 / 6)", shift,
            mini_shift)));
    cf.sector_size_ = 1u << shift;
    const std::uint32_t ss = cf.sector_size_;
    const std::uint32_t fat_count = u32_at(header, 44);
    if ((*length >> shift) + 1 < fat_count)
        return fail(
            cf.corrupt(fmt::format("{} FAT sectors in a {}-byte file", fat_count, *length)));
    cf.mini_stream_cutoff_ = u32_at(header, 56);

    // The sectors holding the FAT: the header's table, then the DIFAT chain.
    std::vector<std::uint32_t> fat_sectors;
    for (std::size_t i = 0; i < kHeaderDifatEntries; ++i) {
        const std::uint32_t s = u32_at(header, kHeaderDifatAt + 4 * i);
        if (s != FREESECT) fat_sectors.push_back(s);
    }
    const std::uint32_t difat_count = u32_at(header, 72);
    std::vector<std::uint8_t> sector(ss);
    if (difat_count != 0) {
        std::unordered_set<std::uint32_t> visited;
        std::uint32_t s = u32_at(header, 68);
        for (std::uint32_t n = 0; n < difat_count && s < ENDOFCHAIN && visited.insert(s).second;
             ++n) {
            auto ok = source.read_exact_at((std::uint64_t{s} + 1) * ss, sector);
            if (!ok) {
                if (ok.error().kind == IoErrorKind::UnexpectedEof) break;
                return fail(io(std::move(ok).error()));
            }
            for (std::size_t i = 0; i + 1 < ss / 4; ++i) {
                const std::uint32_t f = u32_at(sector, 4 * i);
                if (f != FREESECT) fat_sectors.push_back(f);
            }
            s = u32_at(sector, ss - 4);
        }
    }
    if (fat_sectors.size() > fat_count) fat_sectors.resize(fat_count);

    // The FAT; a FAT sector outside the file leaves its part of the table free.
    cf.fat_.reserve(std::size_t{fat_count} * (ss / 4));
    for (const std::uint32_t s : fat_sectors) {
        const std::uint64_t at = (std::uint64_t{s} + 1) * ss;
        if (at + ss > *length) {
            cf.warnings_.push_back(fmt::format("FAT sector {} lies past the end of the file", s));
            cf.fat_.insert(cf.fat_.end(), ss / 4, FREESECT);
            continue;
        }
        auto ok = source.read_exact_at(at, sector);
        if (!ok) return fail(io(std::move(ok).error()));
        append_u32s(cf.fat_, sector);
    }

    // Sectors are read one by one into a growing buffer, so a long chain of sectors outside the
    // file fails at its first missing sector instead of sizing a buffer by the chain.
    auto read_chain =
        [&](const std::vector<std::uint32_t>& chain) -> Result<std::vector<std::uint8_t>> {
        std::vector<std::uint8_t> out;
        for (const std::uint32_t s : chain) {
            const std::size_t old = out.size();
            out.resize(old + ss);
            auto ok =
                source.read_exact_at((std::uint64_t{s} + 1) * ss, std::span(out).subspan(old));
            if (!ok) return fail(io(std::move(ok).error()));
        }
        return out;
    };

    TW_TRY(dir_chain, cf.fat_chain(u32_at(header, 48)));
    TW_TRY(directory, read_chain(dir_chain));

    const std::uint32_t mini_fat_count = u32_at(header, 64);
    TW_TRY(mini_chain, cf.fat_chain(u32_at(header, 60)));
    if (mini_chain.size() < mini_fat_count)
        cf.warnings_.push_back(fmt::format("mini FAT chain has {} sectors, header says {}",
                                           mini_chain.size(), mini_fat_count));
    TW_TRY(mini_fat_bytes, read_chain(mini_chain));
    cf.mini_fat_.reserve(mini_fat_bytes.size() / 4);
    append_u32s(cf.mini_fat_, mini_fat_bytes);

    cf.entries_ = cf.parse(directory);
    if (directory.size() >= kEntrySize) {
        TW_TRY(ministream, cf.fat_chain(u32_at(directory, 116)));
        cf.mini_stream_chain_ = std::move(ministream);
    }
    return cf;
}

std::vector<CfbEntry> CompoundFile::parse(std::span<const std::uint8_t> directory) {
    std::vector<CfbEntry> entries;
    const std::size_t n = directory.size() / kEntrySize;
    if (n == 0) return entries;
    auto entry_bytes = [&](std::size_t id) {
        return directory.subspan(id * kEntrySize, kEntrySize);
    };

    std::vector<bool> visited(n, false);
    const auto root = entry_bytes(0);
    CfbEntry root_entry;
    root_entry.start_sector = u32_at(root, 116);
    root_entry.kind = EntryKind::Storage;
    entries.push_back(root_entry);
    visited[0] = true;

    std::vector<std::pair<std::uint32_t, std::string>> stack;
    if (const std::uint32_t child = u32_at(root, 76); child != NOSTREAM)
        stack.emplace_back(child, "");
    while (!stack.empty()) {
        auto [id, parent] = std::move(stack.back());
        stack.pop_back();
        if (id >= n) {
            warnings_.push_back(fmt::format("directory entry {} out of range", id));
            continue;
        }
        if (visited[id]) {
            warnings_.push_back(fmt::format("directory entry {} reached twice (loop)", id));
            continue;
        }
        visited[id] = true;
        const auto e = entry_bytes(id);
        const std::size_t name_len = std::min<std::size_t>(u16_at(e, 64), 64);
        std::string name = text::decode_utf16z(e.subspan(0, name_len));
        for (const std::size_t link : {68, 72}) {
            if (const std::uint32_t sibling = u32_at(e, link); sibling != NOSTREAM)
                stack.emplace_back(sibling, parent);
        }
        std::string path = parent.empty() ? name : parent + "/" + name;
        const std::uint8_t type = e[66];
        CfbEntry entry;
        entry.created = u64_at(e, 100);
        entry.modified = u64_at(e, 108);
        entry.id = id;
        if (type == kTypeStorage) {
            if (const std::uint32_t child = u32_at(e, 76); child != NOSTREAM)
                stack.emplace_back(child, path);
            entry.kind = EntryKind::Storage;
        } else if (type == kTypeStream) {
            const std::uint64_t high = major_version_ == 3 ? 0 : u32_at(e, 124);
            entry.size = (high << 32) | u32_at(e, 120);
            entry.start_sector = u32_at(e, 116);
            entry.kind = EntryKind::Stream;
        } else {
            warnings_.push_back(fmt::format("directory entry {} ({}) has type {}", id, name, type));
            continue;
        }
        entry.path = std::move(path);
        entries.push_back(std::move(entry));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const CfbEntry& a, const CfbEntry& b) { return a.path < b.path; });
    return entries;
}

Result<std::vector<std::uint32_t>> CompoundFile::fat_chain(std::uint32_t start) const {
    return walk_chain(
        fat_, start,
        [&](std::uint32_t s) {
            return corrupt(fmt::format("compound-file sector chain loops at sector {}", s));
        },
        [&](std::uint32_t s) {
            return corrupt(fmt::format("sector {} is beyond the FAT (truncated or corrupt)", s));
        });
}

Result<std::vector<std::uint32_t>> CompoundFile::mini_fat_chain(std::uint32_t start) const {
    return walk_chain(
        mini_fat_, start, [&](std::uint32_t) { return corrupt("mini-stream chain loops"); },
        [&](std::uint32_t) { return corrupt("mini sector beyond the mini FAT"); });
}

Result<std::optional<std::vector<std::uint32_t>>>
CompoundFile::stream_chain(const CfbEntry& entry) const {
    if (entry.size < mini_stream_cutoff_) return std::optional<std::vector<std::uint32_t>>();
    TW_TRY(chain, fat_chain(entry.start_sector));
    const std::uint64_t needed = entry.size / sector_size_ + (entry.size % sector_size_ != 0);
    if (chain.size() < needed)
        return fail(corrupt(fmt::format("stream {}: {} of {} sectors reachable through its chain",
                                        entry.path, chain.size(), needed)));
    return std::optional<std::vector<std::uint32_t>>(std::move(chain));
}

// The first `limit` bytes of a stream through its chain of `unit`-byte sectors, each placed in the
// file by `place(sector, bytes wanted)`. The buffer is sized by what the chain can reach, never by
// the declared size alone.
template <class Place>
Result<Bytes> CompoundFile::read_chain(const Source& source, const CfbEntry& entry,
                                       const std::vector<std::uint32_t>& chain, std::uint32_t unit,
                                       std::uint64_t limit, Place place) const {
    const std::uint64_t reachable =
        std::min<std::uint64_t>(limit, std::uint64_t{chain.size()} * unit);
    TW_TRY(out, zeroed(reachable));
    SpanReader reader(source, out.span());
    for (const std::uint32_t s : chain) {
        if (reader.total() >= reachable) break;
        const std::size_t len =
            static_cast<std::size_t>(std::min<std::uint64_t>(reachable - reader.total(), unit));
        TW_TRY(at, place(s, len));
        TW_CHECK(reader.add(at, len));
    }
    TW_CHECK(reader.flush());
    if (reachable < limit)
        return fail(
            corrupt(fmt::format("stream {}: {} of {} bytes reachable through its sector chain",
                                entry.path, reachable, limit)));
    return out;
}

Result<Bytes> CompoundFile::read_stream(const Source& source, const CfbEntry& entry,
                                        std::uint64_t n) const {
    const std::uint64_t limit = std::min(n, entry.size);
    if (entry.size < mini_stream_cutoff_) {
        TW_TRY(chain, mini_fat_chain(entry.start_sector));
        const std::uint32_t per_sector = sector_size_ / kMiniSector;
        return read_chain(
            source, entry, chain, kMiniSector, limit,
            [&](std::uint32_t m, std::size_t) -> Result<std::uint64_t> {
                const std::uint32_t index = m / per_sector;
                if (index >= mini_stream_chain_.size())
                    return fail(corrupt(fmt::format(
                        "stream {}: mini sector {} outside the mini stream", entry.path, m)));
                return (std::uint64_t{mini_stream_chain_[index]} + 1) * sector_size_ +
                       std::uint64_t{m % per_sector} * kMiniSector;
            });
    }
    TW_TRY(chain, fat_chain(entry.start_sector));
    return read_chain(
        source, entry, chain, sector_size_, limit,
        [&](std::uint32_t s, std::size_t len) -> Result<std::uint64_t> {
            const std::uint64_t at = (std::uint64_t{s} + 1) * sector_size_;
            if (at + len > file_length_)
                return fail(corrupt(fmt::format(
                    "stream {} runs past the end of the file (truncated)", entry.path)));
            return at;
        });
}

const CfbEntry* find_entry(std::span<const CfbEntry> entries, std::string_view path) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const CfbEntry& e : entries) {
        if (e.kind != EntryKind::Stream || e.path.size() != path.size()) continue;
        if (std::equal(e.path.begin(), e.path.end(), path.begin(),
                       [&](char a, char b) { return lower(a) == lower(b); }))
            return &e;
    }
    return nullptr;
}

} // namespace tarnwhistle::core::cfb
