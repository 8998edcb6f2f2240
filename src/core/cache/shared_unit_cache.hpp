#pragma once
// Decoded units of files (whole frames, chunks, slide tiles) shared by every data set that reads
// the same file, within one byte budget for the process.
//
// Each handle of a file is its own data set, so a per-handle cache of large units would cost its
// size times the number of handles. Readers whose units are large ask this cache instead: a unit
// is keyed by the file's identity (device, inode, size, modification time) and a name the reader
// gives it, so the handles of one file share one decoded copy, and a file changed on disk has a
// new identity and never gets the old entries. A unit asked by several threads at once is decoded
// once; the others wait for that decode. Sources that are no local file (bytes in memory, host
// file objects) have no identity: their units are decoded on every call and never kept.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "core/parallel/concurrent_cache.hpp"
#include "core/result.hpp"
#include "core/source/source.hpp"

namespace tarnwhistle::core::cache {

// What a decode hands the cache: the unit and the bytes it keeps alive.
template <class T> struct Decoded {
    std::shared_ptr<const T> value;
    std::uint64_t bytes = 0;
};

class SharedUnitCache {
public:
    // Units costing more than a quarter of the budget are handed out but not kept, so one huge
    // unit cannot flush everything else.
    explicit SharedUnitCache(std::uint64_t budget_bytes);
    SharedUnitCache(const SharedUnitCache&) = delete;
    SharedUnitCache& operator=(const SharedUnitCache&) = delete;

    // The unit `unit` of the file `source` reads, decoded by `decode` (() -> Result<Decoded<T>>)
    // when no handle has it yet. A failed decode is answered to every caller waiting for it and
    // is not kept. Units of different types never meet, even under one name.
    template <class T, class Decode>
    [[nodiscard]] Result<std::shared_ptr<const T>>
    get_or_decode(const Source& source, std::string_view unit, Decode&& decode) {
        auto erased = [&]() -> Result<Decoded<void>> {
            Result<Decoded<T>> made = decode();
            if (!made) return fail(std::move(made).error());
            return Decoded<void>{std::move(made->value), made->bytes};
        };
        TW_TRY(value, find_or_decode(source, std::type_index(typeid(T)), unit, erased));
        return std::static_pointer_cast<const T>(std::move(value));
    }

    std::uint64_t budget() const { return cache_.budget(); }
    std::uint64_t total_bytes() const { return cache_.total_bytes(); }
    std::size_t size() const { return cache_.size(); }

private:
    struct Key {
        FileIdentity file;
        std::type_index type;
        std::string unit;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept;
    };
    // One decode in progress; the threads that ask for the same unit meanwhile wait for it.
    struct Flight {
        std::mutex mutex;
        std::condition_variable finished;
        std::optional<Result<std::shared_ptr<const void>>> outcome;
    };

    Result<std::shared_ptr<const void>>
    find_or_decode(const Source& source, std::type_index type, std::string_view unit,
                   const std::function<Result<Decoded<void>>()>& decode);
    Result<std::shared_ptr<const void>> lead(const Source& source, const Key& key, Flight& flight,
                                             const std::function<Result<Decoded<void>>()>& decode);

    parallel::ConcurrentCache<Key, void, KeyHash> cache_;
    std::mutex flights_mutex_;
    std::unordered_map<Key, std::shared_ptr<Flight>, KeyHash> flights_;
};

// The process-wide cache, with a budget of an eighth of the physical memory (1 GiB when the
// system does not say). A process forked from this one starts with an empty cache of its own.
SharedUnitCache& shared_unit_cache();

// An eighth of `physical_bytes`, or 1 GiB when it is unknown (0).
std::uint64_t shared_unit_budget(std::uint64_t physical_bytes);

} // namespace tarnwhistle::core::cache
