#pragma once
// A block cache in front of a slower source (a host file object): small reads become block-sized
// reads of the inner source; reads of 4 blocks or more go straight through so that bulk data does
// not flush the cache. Blocks are evicted first in, first out and never refreshed.

#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "core/source/source.hpp"

namespace tarnwhistle::core {

class CachedSource final : public Source {
public:
    // A block size of 0 is taken as 1.
    CachedSource(SourcePtr inner, std::uint64_t block, std::size_t capacity)
        : inner_(std::move(inner)), block_(block == 0 ? 1 : block), capacity_(capacity) {}

    std::string describe() const override;
    IoResult<std::uint64_t> len() const override { return inner_->len(); }
    // Never crosses a block boundary; read_exact_at gathers longer ranges block by block.
    IoResult<std::size_t> read_at(std::uint64_t offset,
                                  std::span<std::uint8_t> buffer) const override;
    std::string name() const override { return inner_->name(); }
    std::optional<std::string> path() const override { return inner_->path(); }

    // The number of blocks held now (for tests and diagnostics).
    std::size_t cached_blocks() const;
    bool is_cached(std::uint64_t block_index) const;

private:
    struct Block {
        Bytes bytes;
        std::size_t filled = 0;
    };
    [[nodiscard]] IoResult<std::shared_ptr<const Block>> fetch(std::uint64_t index) const;

    SourcePtr inner_;
    std::uint64_t block_;
    std::size_t capacity_;
    mutable std::mutex mutex_;
    mutable std::unordered_map<std::uint64_t, std::shared_ptr<const Block>> table_;
    mutable std::deque<std::uint64_t> queue_; // indices in the table, oldest first
};

} // namespace tarnwhistle::core
