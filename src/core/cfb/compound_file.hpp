#pragma once
// The read-only OLE compound file: header, FAT with its DIFAT, mini FAT and the directory tree
// flattened into a sorted list of storages and streams. Streams are read on request through the
// caller's Source; the compound file keeps no source and is immutable after opening.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.hpp"
#include "core/result.hpp"
#include "core/source/source.hpp"

namespace tarnwhistle::core::cfb {

// Special sector numbers and directory links.
inline constexpr std::uint32_t ENDOFCHAIN = 0xFFFFFFFE;
inline constexpr std::uint32_t FREESECT = 0xFFFFFFFF;
inline constexpr std::uint32_t FATSECT = 0xFFFFFFFD;
inline constexpr std::uint32_t DIFSECT = 0xFFFFFFFC;
inline constexpr std::uint32_t NOSTREAM = 0xFFFFFFFF;

enum class EntryKind : std::uint8_t { Storage = 0, Stream = 1 };

struct CfbEntry {
    std::string path;               // "/"-joined names; empty for the root
    std::uint64_t size = 0;         // stream size; 0 for storages and the root
    std::uint64_t modified = 0;     // FILETIME as stored
    std::uint64_t created = 0;      // FILETIME as stored
    std::uint32_t id = 0;           // directory entry number
    std::uint32_t start_sector = 0; // first (mini) sector; the mini stream's for the root
    EntryKind kind = EntryKind::Storage;
};

class CompoundFile {
public:
    // Reads the header, FAT, mini FAT and directory. `format` (a static text) names every
    // corrupt-file error; failures of `source` are I/O errors naming it.
    [[nodiscard]] static Result<CompoundFile> open(const Source& source, std::string_view format);

    // The directory walk over the directory bytes: the entries sorted by path. Damage that leaves
    // the tree usable is added to the warnings.
    std::vector<CfbEntry> parse(std::span<const std::uint8_t> directory);

    // The sectors of a FAT chain, or an error for a loop or a sector beyond the FAT.
    [[nodiscard]] Result<std::vector<std::uint32_t>> fat_chain(std::uint32_t start) const;
    // The mini sectors of a mini FAT chain.
    [[nodiscard]] Result<std::vector<std::uint32_t>> mini_fat_chain(std::uint32_t start) const;
    // Nothing for a stream kept in the mini stream, else its sectors, all of them reachable.
    [[nodiscard]] Result<std::optional<std::vector<std::uint32_t>>>
    stream_chain(const CfbEntry& entry) const;
    // The first min(n, size) bytes of a stream.
    [[nodiscard]] Result<Bytes> read_stream(const Source& source, const CfbEntry& entry,
                                            std::uint64_t n) const;

    const std::vector<CfbEntry>& entries() const { return entries_; }
    const std::vector<std::uint32_t>& fat() const { return fat_; }
    const std::vector<std::uint32_t>& mini_fat() const { return mini_fat_; }
    const std::vector<std::uint32_t>& mini_stream_chain() const { return mini_stream_chain_; }
    const std::vector<std::string>& warnings() const { return warnings_; }
    std::string_view format() const { return format_; }
    std::uint32_t sector_size() const { return sector_size_; }
    static constexpr std::uint32_t mini_sector_size() { return 64; }
    std::uint32_t mini_stream_cutoff() const { return mini_stream_cutoff_; }
    std::uint64_t file_length() const { return file_length_; }
    std::uint16_t major_version() const { return major_version_; }

private:
    CompoundFile(std::string_view format, std::uint64_t file_length)
        : format_(format), file_length_(file_length) {}

    Error corrupt(std::string detail) const;
    template <class Place>
    [[nodiscard]] Result<Bytes>
    read_chain(const Source& source, const CfbEntry& entry, const std::vector<std::uint32_t>& chain,
               std::uint32_t unit, std::uint64_t limit, Place place) const;

    std::vector<CfbEntry> entries_;
    std::vector<std::uint32_t> fat_;
    std::vector<std::uint32_t> mini_fat_;
    std::vector<std::uint32_t> mini_stream_chain_;
    std::vector<std::string> warnings_;
    std::string_view format_;
    std::uint32_t sector_size_ = 512;
    std::uint32_t mini_stream_cutoff_ = 0;
    std::uint64_t file_length_ = 0;
    std::uint16_t major_version_ = 0;
};

// The first stream whose path equals `path`, ASCII letters compared without regard to case;
// storages are never returned.
const CfbEntry* find_entry(std::span<const CfbEntry> entries, std::string_view path);

} // namespace tarnwhistle::core::cfb
