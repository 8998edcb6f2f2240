#pragma once
// An open-addressing hash map from value key to count: the per-sample counting of the statistics
// kernel runs once per sample, where a node-based map costs an allocation per distinct key.

#include <cstdint>
#include <vector>

#include "core/stats/sample_summary.hpp"

namespace tarnwhistle::core::stats {

class KeyCounts {
public:
    // Adds 1 to the count of the key.
    void add(std::int64_t key) { add(key, 1); }
    void add(std::int64_t key, std::uint64_t count);
    std::size_t size() const { return size_; }
    // The (key, count) pairs in ascending key order.
    Distribution sorted() const;
    // Every key shifted right arithmetically, counts of keys that meet added.
    void shift_keys(int shift);

private:
    void grow();

    std::vector<std::int64_t> keys_{};
    std::vector<std::uint64_t> counts_{}; // 0 marks a free slot
    std::size_t size_ = 0;
};

} // namespace tarnwhistle::core::stats
