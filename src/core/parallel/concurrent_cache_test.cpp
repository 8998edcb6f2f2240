#include "core/parallel/concurrent_cache.hpp"
#include "core/parallel/parallel_map.hpp"

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarnwhistle::core::parallel {
namespace {

using Cache = ConcurrentCache<int, std::string>;

Cache::Handle text(const char* s) {
    return std::make_shared<const std::string>(s);
}

TEST(ConcurrentCache, EvictsLeastRecentlyUsedToStayInBudget) {
    Cache cache(100, 40);
    cache.insert(1, text("a"), 30);
    cache.insert(2, text("b"), 30);
    cache.insert(3, text("c"), 30);
    EXPECT_EQ(cache.total_bytes(), 90u);
    ASSERT_TRUE(cache.get(1)); // 1 is now more recent than 2
    cache.insert(4, text("d"), 30);
    EXPECT_FALSE(cache.get(2));
    EXPECT_TRUE(cache.get(1));
    EXPECT_TRUE(cache.get(3));
    EXPECT_TRUE(cache.get(4));
    EXPECT_EQ(cache.total_bytes(), 90u);
    // Replacing a key swaps its cost; a held handle outlives eviction.
    Cache::Handle held = cache.get(3);
    cache.insert(1, text("A"), 40);
    EXPECT_EQ(*cache.get(1), "A");
    EXPECT_EQ(cache.total_bytes(), 100u);
    cache.insert(5, text("e"), 35); // evicts 3 then 4 (least recent first)
    EXPECT_FALSE(cache.get(3));
    EXPECT_FALSE(cache.get(4));
    EXPECT_EQ(*held, "c");
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.total_bytes(), 75u);
}

TEST(ConcurrentCache, RefusesOversizedEntriesAndZeroBudget) {
    Cache cache(100, 25);
    cache.insert(1, text("small"), 25);
    cache.insert(2, text("big"), 26); // over the entry cap: not kept, nothing evicted
    EXPECT_FALSE(cache.get(2));
    EXPECT_TRUE(cache.get(1));
    Cache none(0);
    none.insert(1, text("x"), 0);
    EXPECT_EQ(none.size(), 0u);
    Cache whole(10);
    whole.insert(1, text("x"), 11);
    EXPECT_EQ(whole.size(), 0u);
}

TEST(ConcurrentCache, GetOrComputeKeepsValuesAndPassesErrorsThrough) {
    Cache cache(1000);
    int calls = 0;
    const auto make = [&](const char* s) {
        return [&calls, s]() -> Result<Cache::Sized> {
            ++calls;
            return Cache::Sized{text(s), 10};
        };
    };
    auto first = cache.get_or_compute(7, make("seven"));
    ASSERT_TRUE(first);
    auto second = cache.get_or_compute(7, make("other"));
    ASSERT_TRUE(second);
    EXPECT_EQ(first->get(), second->get());
    EXPECT_EQ(calls, 1);
    auto failed = cache.get_or_compute(
        8, []() -> Result<Cache::Sized> { return fail(error::other_error("no value")); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(error::display_error(failed.error()), "no value");
    EXPECT_FALSE(cache.get(8));
}

// Many threads hammer a small key space: the budget holds after every call, every answer is the
// value of its key, and callers that computed the same key concurrently end up sharing one value.
TEST(ConcurrentCache, StaysConsistentUnderConcurrentUse) {
    ConcurrentCache<int, int> cache(64 * 8, 64);
    std::atomic<bool> over_budget{false};
    std::atomic<bool> wrong{false};
    parallel_for(0, 20000, 16, [&](std::size_t i) {
        const int key = static_cast<int>((i * 7919) % 97);
        auto v = cache.get_or_compute(key, [&]() -> Result<ConcurrentCache<int, int>::Sized> {
            return ConcurrentCache<int, int>::Sized{std::make_shared<const int>(key * 3),
                                                    static_cast<std::uint64_t>(8 + key % 57)};
        });
        if (!v || **v != key * 3) wrong = true;
        if (cache.total_bytes() > cache.budget()) over_budget = true;
    });
    EXPECT_FALSE(wrong.load());
    EXPECT_FALSE(over_budget.load());
    const auto shared = parallel_map(64, [&](std::size_t) {
        return *cache.get_or_compute(1000, [] {
            return Result<ConcurrentCache<int, int>::Sized>(
                ConcurrentCache<int, int>::Sized{std::make_shared<const int>(1), 8});
        });
    });
    for (const auto& h : shared)
        EXPECT_EQ(h.get(), cache.get(1000).get());
}

} // namespace
} // namespace tarnwhistle::core::parallel
