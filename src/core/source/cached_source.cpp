#include "core/source/cached_source.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "core/checked_math.hpp"

namespace tarnwhistle::core {

std::string CachedSource::describe() const {
    return fmt::format("CachedSource {{ inner: {}, block: {}, capacity: {}, .. }}",
                       inner_->describe(), block_, capacity_);
}

std::size_t CachedSource::cached_blocks() const {
    std::lock_guard lock(mutex_);
    return table_.size();
}

bool CachedSource::is_cached(std::uint64_t block_index) const {
    std::lock_guard lock(mutex_);
    return table_.count(block_index) != 0;
}

IoResult<std::shared_ptr<const CachedSource::Block>>
CachedSource::fetch(std::uint64_t index) const {
    const auto start_checked = checked_mul(index, block_);
    const std::uint64_t start = start_checked ? *start_checked : UINT64_MAX;
    auto total = inner_->len();
    if (!total) return io_fail(std::move(total).error());
    const std::uint64_t size = start < *total ? std::min(block_, *total - start) : 0;
    if (size > SIZE_MAX)
        return io_fail(IoError::with_message(IoErrorKind::Other, "cache block too large"));
    auto bytes = Bytes::zeroed(static_cast<std::size_t>(size));
    if (!bytes)
        return io_fail(
            IoError::with_message(IoErrorKind::Other, "out of memory for a cache block"));
    auto block = std::make_shared<Block>();
    block->bytes = std::move(*bytes);
    while (block->filled < block->bytes.size()) {
        auto n = inner_->read_at(start + block->filled, block->bytes.span().subspan(block->filled));
        if (!n) {
            if (n.error().is_interrupted()) continue;
            return io_fail(std::move(n).error());
        }
        if (*n == 0) break;
        block->filled += std::min(*n, block->bytes.size() - block->filled);
    }
    return block;
}

IoResult<std::size_t> CachedSource::read_at(std::uint64_t offset,
                                            std::span<std::uint8_t> buffer) const {
    const auto bypass = checked_mul<std::uint64_t>(4, block_);
    if (bypass && buffer.size() >= *bypass) return inner_->read_at(offset, buffer);

    const std::uint64_t index = offset / block_;
    std::shared_ptr<const Block> block;
    {
        std::lock_guard lock(mutex_);
        if (auto it = table_.find(index); it != table_.end()) block = it->second;
    }
    if (!block) {
        auto fetched = fetch(index);
        if (!fetched) return io_fail(std::move(fetched).error());
        block = std::move(*fetched);
        std::lock_guard lock(mutex_);
        auto [it, inserted] = table_.insert_or_assign(index, block);
        (void)it;
        if (inserted) queue_.push_back(index);
        while (queue_.size() > capacity_) {
            table_.erase(queue_.front());
            queue_.pop_front();
        }
    }

    const std::uint64_t within = offset - index * block_;
    if (block->filled < within) return 0;
    const std::size_t n = std::min<std::uint64_t>(buffer.size(), block->filled - within);
    if (n > 0) std::memcpy(buffer.data(), block->bytes.data() + within, n);
    return n;
}

} // namespace tarnwhistle::core
