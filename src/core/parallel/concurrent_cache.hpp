#pragma once
// A thread-safe cache of shared values bounded by their total cost in bytes, evicting the least
// recently used entries.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "core/result.hpp"

namespace tarnwhistle::core::parallel {

template <class Key, class Value, class Hash = std::hash<Key>, class Equal = std::equal_to<Key>>
class ConcurrentCache {
public:
    using Handle = std::shared_ptr<const Value>;
    // A value and what it costs to keep, in bytes.
    struct Sized {
        Handle value;
        std::uint64_t cost = 0;
    };

    // Entries costing more than `max_entry_bytes` (or than the budget) are never kept, so one
    // huge value cannot flush the cache. A budget of 0 keeps nothing.
    explicit ConcurrentCache(
        std::uint64_t budget_bytes,
        std::uint64_t max_entry_bytes = std::numeric_limits<std::uint64_t>::max())
        : budget_(budget_bytes), max_entry_(max_entry_bytes) {}
    ConcurrentCache(const ConcurrentCache&) = delete;
    ConcurrentCache& operator=(const ConcurrentCache&) = delete;

    // The value under `key` (now the most recently used), or null.
    [[nodiscard]] Handle get(const Key& key) {
        std::lock_guard lk(mu_);
        auto it = index_.find(key);
        if (it == index_.end()) return nullptr;
        lru_.splice(lru_.begin(), lru_, it->second);
        return it->second->value;
    }

    // Keeps `value` under `key`, replacing an earlier one, then evicts least recently used
    // entries until the total fits the budget. Values already handed out stay valid.
    void insert(const Key& key, Handle value, std::uint64_t cost) {
        std::lock_guard lk(mu_);
        insert_locked(key, std::move(value), cost);
    }

    // The value under `key`, else compute() (called without the lock held, so other threads keep
    // using the cache) is kept and answered. compute: () -> Result<Sized>; its error is answered
    // and nothing is kept. When another thread stored the key meanwhile, its value is answered,
    // so every caller shares one value.
    template <class Compute>
    [[nodiscard]] Result<Handle> get_or_compute(const Key& key, Compute&& compute) {
        if (Handle hit = get(key)) return hit;
        Result<Sized> made = compute();
        if (!made) return fail(std::move(made).error());
        std::lock_guard lk(mu_);
        if (auto it = index_.find(key); it != index_.end()) {
            lru_.splice(lru_.begin(), lru_, it->second);
            return it->second->value;
        }
        Handle value = made->value;
        insert_locked(key, std::move(made->value), made->cost);
        return value;
    }

    [[nodiscard]] std::uint64_t total_bytes() const {
        std::lock_guard lk(mu_);
        return total_;
    }
    [[nodiscard]] std::size_t size() const {
        std::lock_guard lk(mu_);
        return index_.size();
    }
    [[nodiscard]] std::uint64_t budget() const noexcept { return budget_; }

private:
    struct Entry {
        Key key;
        Handle value;
        std::uint64_t cost;
    };

    void insert_locked(const Key& key, Handle value, std::uint64_t cost) {
        if (budget_ == 0 || cost > budget_ || cost > max_entry_) return;
        if (auto it = index_.find(key); it != index_.end()) {
            total_ -= it->second->cost;
            it->second->value = std::move(value);
            it->second->cost = cost;
            lru_.splice(lru_.begin(), lru_, it->second);
        } else {
            lru_.push_front(Entry{key, std::move(value), cost});
            try {
                index_.emplace(key, lru_.begin());
            } catch (...) {
                lru_.pop_front();
                throw;
            }
        }
        total_ += cost;
        // The new entry is at the front and fits on its own, so it is never evicted here.
        while (total_ > budget_) {
            total_ -= lru_.back().cost;
            index_.erase(lru_.back().key);
            lru_.pop_back();
        }
    }

    const std::uint64_t budget_;
    const std::uint64_t max_entry_;
    mutable std::mutex mu_;
    std::list<Entry> lru_; // most recently used first
    std::unordered_map<Key, typename std::list<Entry>::iterator, Hash, Equal> index_;
    std::uint64_t total_ = 0;
};

} // namespace tarnwhistle::core::parallel
