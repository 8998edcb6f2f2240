#include "core/stats/key_counts.hpp"

#include <algorithm>

namespace tarnwhistle::core::stats {

namespace {

std::size_t slot_of(std::int64_t key, std::size_t mask) {
    // Fibonacci hashing spreads neighbouring keys (consecutive doubles) over the table.
    const auto h = static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>(h >> 32) & mask;
}

} // namespace

void KeyCounts::add(std::int64_t key, std::uint64_t count) {
    if ((size_ + 1) * 2 > keys_.size()) grow();
    const std::size_t mask = keys_.size() - 1;
    for (std::size_t i = slot_of(key, mask);; i = (i + 1) & mask) {
        if (counts_[i] == 0) {
            keys_[i] = key;
            counts_[i] = count;
            ++size_;
            return;
        }
        if (keys_[i] == key) {
            counts_[i] += count;
            return;
        }
    }
}

void KeyCounts::grow() {
    std::vector<std::int64_t> keys = std::move(keys_);
    std::vector<std::uint64_t> counts = std::move(counts_);
    const std::size_t capacity = keys.empty() ? 1024 : keys.size() * 2;
    keys_.assign(capacity, 0);
    counts_.assign(capacity, 0);
    size_ = 0;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (counts[i] != 0) add(keys[i], counts[i]);
}

Distribution KeyCounts::sorted() const {
    Distribution out;
    out.reserve(size_);
    for (std::size_t i = 0; i < keys_.size(); ++i)
        if (counts_[i] != 0) out.emplace_back(keys_[i], counts_[i]);
    std::sort(out.begin(), out.end());
    return out;
}

void KeyCounts::shift_keys(int shift) {
    KeyCounts shifted;
    for (std::size_t i = 0; i < keys_.size(); ++i)
        if (counts_[i] != 0) shifted.add(keys_[i] >> shift, counts_[i]);
    *this = std::move(shifted);
}

} // namespace tarnwhistle::core::stats
