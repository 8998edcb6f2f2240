#pragma once
// Whole planes and regions of a page: each strip or tile they need is read, decoded and placed
// by one worker of the work pool.

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/bytes.hpp"
#include "core/plane.hpp"
#include "core/result.hpp"
#include "tiff/chunk.hpp"
#include "tiff/container.hpp"
#include "tiff/page_layout.hpp"

namespace tarnwhistle::tiff::decode {

struct ChunkRequest {
    std::uint64_t sample = 0;
    std::uint64_t chunk_index = 0;
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::uint64_t rows = 0;
};

std::uint64_t chunks_per_plane(const PageLayout& page);
std::vector<ChunkRequest> plane_chunks(const std::vector<std::uint64_t>& sample_planes,
                                       const PageLayout& page);
bool parallel_worthwhile(std::uint32_t compression);
core::Error missing_chunk_error(const PageLayout& page, std::uint64_t index);
[[nodiscard]] core::Result<RawChunk> read_chunk_bytes(const TiffReader& reader,
                                                      const PageLayout& page, std::uint64_t index);

// The whole plane, pixel-interleaved (or the one sample asked for), machine byte order.
[[nodiscard]] core::Result<core::Bytes> read_plane(const TiffReader& reader, const PageLayout& page,
                                                   std::optional<std::uint16_t> sample);

// Decoded chunks of one data set, bounded by bytes, least recently used dropped first.
class ChunkCache {
public:
    static constexpr std::uint64_t kDefaultBudget = 67'108'864; // 64 MiB
    explicit ChunkCache(std::uint64_t budget = kDefaultBudget) : budget_(budget) {}

    std::shared_ptr<const core::Bytes> get(std::uint64_t file_key, std::uint64_t offset);
    void insert(std::uint64_t file_key, std::uint64_t offset,
                std::shared_ptr<const core::Bytes> bytes, std::uint64_t size);
    std::uint64_t total() const { return total_; }
    std::size_t entries() const { return map_.size(); }

private:
    struct Key {
        std::uint64_t file, offset;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return std::hash<std::uint64_t>()(k.offset * 0x9E3779B97F4A7C15ull ^ k.file);
        }
    };
    struct Entry {
        std::shared_ptr<const core::Bytes> bytes;
        std::uint64_t size = 0;
        std::uint64_t last_use = 0;
        std::list<Key>::iterator position; // in use order, least recent first
    };
    std::unordered_map<Key, Entry, KeyHash> map_;
    std::list<Key> order_;
    std::uint64_t tick_ = 0;
    std::uint64_t budget_;
    std::uint64_t total_ = 0;
};

// A rectangle of the page, touching only the chunks that meet it.
[[nodiscard]] core::Result<core::Bytes>
read_region(const TiffReader& reader, const PageLayout& page, std::optional<std::uint16_t> sample,
            const core::Region& region, ChunkCache& cache, std::uint64_t file_key);

} // namespace tarnwhistle::tiff::decode
