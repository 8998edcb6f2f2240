#include "core/cache/shared_unit_cache.hpp"

#include <atomic>

#include <pthread.h>
#include <unistd.h>

#include "core/error.hpp"

namespace tarnwhistle::core::cache {

std::size_t SharedUnitCache::KeyHash::operator()(const Key& k) const noexcept {
    std::size_t h = FileIdentityHash{}(k.file);
    h ^= k.type.hash_code() + 0x9e3779b97f4a7c15u + (h << 6) + (h >> 2);
    h ^= std::hash<std::string>{}(k.unit) + 0x9e3779b97f4a7c15u + (h << 6) + (h >> 2);
    return h;
}

SharedUnitCache::SharedUnitCache(std::uint64_t budget_bytes)
    : cache_(budget_bytes, budget_bytes / 4) {}

Result<std::shared_ptr<const void>>
SharedUnitCache::find_or_decode(const Source& source, std::type_index type, std::string_view unit,
                                const std::function<Result<Decoded<void>>()>& decode) {
    const std::optional<FileIdentity> file = source.identity();
    if (!file) {
        TW_TRY(made, decode());
        return std::move(made.value);
    }
    const Key key{*file, type, std::string(unit)};
    if (auto hit = cache_.get(key)) return hit;

    std::shared_ptr<Flight> flight;
    bool leader = false;
    {
        std::lock_guard lock(flights_mutex_);
        auto [it, added] = flights_.try_emplace(key, nullptr);
        if (added) it->second = std::make_shared<Flight>();
        flight = it->second;
        leader = added;
    }
    if (leader) return lead(source, key, *flight, decode);
    std::unique_lock lock(flight->mutex);
    flight->finished.wait(lock, [&] { return flight->outcome.has_value(); });
    return *flight->outcome;
}

Result<std::shared_ptr<const void>>
SharedUnitCache::lead(const Source& source, const Key& key, Flight& flight,
                      const std::function<Result<Decoded<void>>()>& decode) {
    auto finish = [&](Result<std::shared_ptr<const void>> outcome) {
        {
            std::lock_guard lock(flights_mutex_);
            flights_.erase(key);
        }
        {
            std::lock_guard lock(flight.mutex);
            flight.outcome = outcome;
        }
        flight.finished.notify_all();
        return outcome;
    };
    // A decode finished between our miss and our taking the lead.
    if (auto hit = cache_.get(key)) return finish(hit);
    Result<Decoded<void>> made = fail(error::other_error("unit decode did not finish"));
    try {
        made = decode();
    } catch (...) {
        finish(fail(error::other_error("unit decode failed")));
        throw;
    }
    if (!made) return finish(fail(std::move(made).error()));
    // Bytes read while the file changed belong to no identity: they are answered, not kept.
    if (source.identity() == key.file) cache_.insert(key, made->value, made->bytes);
    return finish(std::move(made->value));
}

std::uint64_t shared_unit_budget(std::uint64_t physical_bytes) {
    return physical_bytes == 0 ? std::uint64_t{1} << 30 : physical_bytes / 8;
}

namespace {

std::uint64_t physical_memory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

std::atomic<SharedUnitCache*> g_cache{nullptr};

// A forked child has only the forking thread: a decode in flight in another thread of the
// parent would never finish there, and the parent's locks may be held. The child takes a fresh
// cache; the parent's one is left as it is (its memory is the parent's).
void fresh_cache_in_child() {
    g_cache.store(new SharedUnitCache(shared_unit_budget(physical_memory())));
}

} // namespace

SharedUnitCache& shared_unit_cache() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_cache.store(new SharedUnitCache(shared_unit_budget(physical_memory())));
        ::pthread_atfork(nullptr, nullptr, &fresh_cache_in_child);
    });
    return *g_cache.load();
}

} // namespace tarnwhistle::core::cache
