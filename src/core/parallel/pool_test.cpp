#include "core/parallel/join.hpp"
#include "core/parallel/parallel_map.hpp"
#include "core/parallel/pool.hpp"
#include "core/parallel/scope.hpp"
#include "core/parallel/thread_count.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tarnwhistle::core::parallel {
namespace {

std::unique_ptr<ThreadPool> make_pool(std::size_t threads) {
    auto pool = ThreadPool::create(threads, "test-");
    EXPECT_TRUE(pool);
    return std::move(*pool);
}

TEST(ThreadCount, ParsesOnlyPositiveDecimals) {
    struct Case {
        const char* text;
        std::optional<std::size_t> want;
    };
    const Case cases[] = {
        {"4", 4},
        {"0016", 16},
        {"1", 1},
        {"0", std::nullopt},
        {"", std::nullopt},
        {"-2", std::nullopt},
        {"+2", std::nullopt},
        {" 2", std::nullopt},
        {"2 ", std::nullopt},
        {"2x", std::nullopt},
        {"1e3", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_thread_count(c.text), c.want) << (c.text ? c.text : "null");
    }
    EXPECT_GE(online_cpu_count(), 1u);
    EXPECT_GE(configured_thread_count(), 1u);
}

TEST(ParallelMap, KeepsIndexOrderForEveryShape) {
    for (std::size_t threads : {1u, 3u, 8u}) {
        auto pool = make_pool(threads);
        EXPECT_EQ(pool->num_threads(), threads);
        for (std::size_t count : {0u, 1u, 7u, 1000u, 10007u}) {
            const auto squares = pool->install(
                [&] { return parallel_map(count, [](std::size_t i) { return i * i; }); });
            ASSERT_EQ(squares.size(), count);
            for (std::size_t i = 0; i < count; ++i)
                ASSERT_EQ(squares[i], i * i) << i;
        }
        // Values without a default constructor, and bools (packed in vector<bool>).
        const auto names = pool->install([] {
            return parallel_map(300, [](std::size_t i) {
                struct Named {
                    explicit Named(std::string s) : text(std::move(s)) {}
                    std::string text;
                };
                return Named(std::to_string(i));
            });
        });
        for (std::size_t i = 0; i < names.size(); ++i)
            ASSERT_EQ(names[i].text, std::to_string(i));
        const auto odd = pool->install(
            [] { return parallel_map(513, [](std::size_t i) { return i % 2 == 1; }); });
        for (std::size_t i = 0; i < odd.size(); ++i)
            ASSERT_EQ(odd[i], i % 2 == 1);
    }
}

TEST(ParallelFor, VisitsEachIndexOnceWithGrain) {
    std::vector<std::atomic<int>> hits(5000);
    parallel_for(100, 5000, 64, [&](std::size_t i) { hits[i].fetch_add(1); });
    for (std::size_t i = 0; i < hits.size(); ++i)
        ASSERT_EQ(hits[i].load(), i < 100 ? 0 : 1) << i;
    // A single-thread pool runs in order on the calling thread.
    auto pool = make_pool(1);
    std::vector<std::size_t> order;
    const auto caller = std::this_thread::get_id();
    pool->install([&] {
        parallel_for(0, 50, 1, [&](std::size_t i) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            order.push_back(i);
        });
    });
    std::vector<std::size_t> want(50);
    std::iota(want.begin(), want.end(), 0);
    EXPECT_EQ(order, want);
}

TEST(Join, AnswersBothAndRunsBothWhenOneThrows) {
    auto [a, b] = join([] { return 2; }, [] { return std::string("b"); });
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, "b");
    std::atomic<bool> b_ran{false};
    EXPECT_THROW(
        (void)join([]() -> int { throw std::runtime_error("a failed"); }, [&] { b_ran = true; }),
        std::runtime_error);
    EXPECT_TRUE(b_ran.load());
    try {
        (void)join([] {}, [] { throw std::logic_error("b failed"); });
        ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "b failed");
    }
}

TEST(Exceptions, ReachTheWaiterAndThePoolSurvives) {
    for (std::size_t threads : {1u, 4u}) {
        auto pool = make_pool(threads);
        for (int round = 0; round < 20; ++round) {
            try {
                (void)pool->install([] {
                    return parallel_map(1000, [](std::size_t i) {
                        if (i == 537) throw std::runtime_error("task 537");
                        return i;
                    });
                });
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "task 537");
            }
        }
        // An exception deep inside nested maps travels up to the outermost waiter.
        EXPECT_THROW(pool->install([] {
            parallel_for(0, 16, 1, [](std::size_t i) {
                parallel_for(0, 16, 1, [&](std::size_t j) {
                    if (i == 9 && j == 3) throw std::out_of_range("deep");
                });
            });
        }),
                     std::out_of_range);
        const auto after =
            pool->install([] { return parallel_map(100, [](std::size_t i) { return i + 1; }); });
        EXPECT_EQ(std::accumulate(after.begin(), after.end(), std::size_t{0}), 5050u);
    }
}

// Three levels of maps, each wider than the pool, on pools of one, two and many threads: every
// worker ends up waiting inside a task for tasks queued behind it, which must not deadlock.
TEST(Nesting, ThreeDeepMapsWithMoreTasksThanThreads) {
    for (std::size_t threads : {1u, 2u, 16u}) {
        auto pool = make_pool(threads);
        const std::size_t width = 3 * threads + 5;
        const auto totals = pool->install([&] {
            return parallel_map(width, [&](std::size_t i) {
                const auto mid = parallel_map(width, [&](std::size_t j) {
                    const auto inner =
                        parallel_map(width, [&](std::size_t k) { return i * 10000 + j * 100 + k; });
                    return std::accumulate(inner.begin(), inner.end(), std::size_t{0});
                });
                return std::accumulate(mid.begin(), mid.end(), std::size_t{0});
            });
        });
        ASSERT_EQ(totals.size(), width);
        const std::size_t w = width;
        for (std::size_t i = 0; i < w; ++i) {
            // Sum over j, k of (i·10000 + j·100 + k).
            const std::size_t want =
                w * w * i * 10000 + w * (w * (w - 1) / 2) * 100 + w * (w * (w - 1) / 2);
            ASSERT_EQ(totals[i], want) << "threads " << threads << " i " << i;
        }
    }
    // The same on the process-wide pool, from several outside threads at once.
    std::vector<std::thread> callers;
    std::atomic<std::size_t> sum{0};
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&] {
            const auto v = parallel_map(40, [](std::size_t i) {
                const auto w = parallel_map(40, [&](std::size_t j) {
                    const auto x = parallel_map(40, [](std::size_t k) { return k; });
                    return std::accumulate(x.begin(), x.end(), j - j);
                });
                return std::accumulate(w.begin(), w.end(), i - i);
            });
            sum += std::accumulate(v.begin(), v.end(), std::size_t{0});
        });
    }
    for (auto& c : callers)
        c.join();
    EXPECT_EQ(sum.load(), 4u * 40 * 40 * (40 * 39 / 2));
}

TEST(Scope, TasksBorrowLocalsAndSpawnMore) {
    std::vector<int> slots(64, 0);
    std::atomic<int> grandchildren{0};
    const int answer = scope([&](Scope& s) {
        for (std::size_t i = 0; i < slots.size(); ++i) {
            s.spawn([&, i] {
                slots[i] = static_cast<int>(i) * 3;
                s.spawn([&] { grandchildren.fetch_add(1); });
            });
        }
        return 42;
    });
    EXPECT_EQ(answer, 42);
    for (std::size_t i = 0; i < slots.size(); ++i)
        EXPECT_EQ(slots[i], static_cast<int>(i) * 3);
    EXPECT_EQ(grandchildren.load(), 64);
}

TEST(Scope, RethrowsAfterEveryTaskEnded) {
    auto pool = make_pool(2);
    std::atomic<int> finished{0};
    EXPECT_THROW(pool->install([&] {
        scope([&](Scope& s) {
            for (int i = 0; i < 32; ++i) {
                s.spawn([&, i] {
                    finished.fetch_add(1);
                    if (i == 5) throw std::runtime_error("spawned task");
                });
            }
        });
    }),
                 std::runtime_error);
    EXPECT_EQ(finished.load(), 32);
    // The body's own exception wins, still after its tasks ended.
    finished = 0;
    EXPECT_THROW(scope([&](Scope& s) {
                     for (int i = 0; i < 8; ++i)
                         s.spawn([&] { finished.fetch_add(1); });
                     throw std::logic_error("body");
                 }),
                 std::logic_error);
    EXPECT_EQ(finished.load(), 8);
}

TEST(ThreadCount, CurrentPoolFollowsWorkersAndInstalls) {
    auto pool = make_pool(3);
    EXPECT_FALSE(pool->owns_current_thread());
    EXPECT_EQ(pool->install([] { return current_num_threads(); }), 3u);
    const auto seen = pool->install(
        [] { return parallel_map(64, [](std::size_t) { return current_num_threads(); }); });
    for (auto n : seen)
        EXPECT_EQ(n, 3u);
    EXPECT_EQ(current_num_threads(), global_pool().num_threads());
}

std::size_t live_threads() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// Waits for a child; a child stuck for 30 s (on a lock its parent's threads held) is killed.
bool wait_child(pid_t child, int& status) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) return true;
        if (done == -1) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(child, SIGKILL);
    (void)waitpid(child, &status, 0);
    return false;
}

// Runs a child that uses the pool while another thread keeps the parent's pool busy; the child
// must build its own pool and the parent's must keep working.
TEST(Fork, ChildBuildsItsOwnPoolAndParentKeepsItsOwn) {
    const auto sum_of = [](std::size_t n) {
        const auto v = parallel_map(n, [](std::size_t i) { return i; });
        return std::accumulate(v.begin(), v.end(), std::size_t{0});
    };
    ASSERT_EQ(sum_of(1000), 499500u);
    std::atomic<bool> stop{false};
    std::thread busy([&] {
        while (!stop.load())
            (void)sum_of(5000);
    });
    for (int round = 0; round < 3; ++round) {
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            // Only the forking thread came along; asking the thread count starts nothing, the
            // first parallel call starts a full pool.
            bool ok = live_threads() == 1;
            ok = ok && current_num_threads() == configured_thread_count() && live_threads() == 1;
            ok = ok && sum_of(100000) == 4999950000u;
            ok = ok && live_threads() == 1 + global_pool().num_threads();
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_TRUE(wait_child(child, status)) << "the child hung";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    stop = true;
    busy.join();
    EXPECT_EQ(sum_of(2000), 1999000u);
}

} // namespace
} // namespace tarnwhistle::core::parallel
