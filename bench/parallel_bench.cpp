// The work pool against a serial loop and against one std::thread per task, on a CPU-bound map of
// many small tasks and of a few large ones.

#include <cstdint>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/parallel/parallel_map.hpp"
#include "core/parallel/pool.hpp"
#include "core/parallel/thread_count.hpp"

namespace {

using namespace tarnwhistle::core::parallel;

// About 2 ns per round on one core; the result depends on every round so nothing is skipped. Not
// inlined, so the serial loop cannot vectorise across tasks, which no parallel variant could.
[[gnu::noinline]] std::uint64_t spin(std::uint64_t seed, std::uint64_t rounds) {
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::uint64_t i = 0; i < rounds; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
    }
    return x;
}

constexpr std::size_t kSmallTasks = 10000;
constexpr std::uint64_t kSmallRounds = 1000;
constexpr std::size_t kLargeTasks = 64;
constexpr std::uint64_t kLargeRounds = 2000000;

void serial(benchmark::State& state, std::size_t tasks, std::uint64_t rounds) {
    for (auto _ : state) {
        std::vector<std::uint64_t> out(tasks);
        for (std::size_t i = 0; i < tasks; ++i)
            out[i] = spin(i, rounds);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tasks));
}

void thread_per_task(benchmark::State& state, std::size_t tasks, std::uint64_t rounds) {
    for (auto _ : state) {
        std::vector<std::uint64_t> out(tasks);
        std::vector<std::thread> threads;
        threads.reserve(tasks);
        for (std::size_t i = 0; i < tasks; ++i) {
            threads.emplace_back([&out, i, rounds] { out[i] = spin(i, rounds); });
        }
        for (auto& t : threads)
            t.join();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tasks));
}

// The machine's own limit: one thread per CPU, each given an equal slice up front.
void static_slices(benchmark::State& state, std::size_t tasks, std::uint64_t rounds) {
    const std::size_t threads = online_cpu_count();
    for (auto _ : state) {
        std::vector<std::uint64_t> out(tasks);
        std::vector<std::thread> workers;
        for (std::size_t t = 0; t < threads; ++t) {
            workers.emplace_back([&out, t, threads, tasks, rounds] {
                for (std::size_t i = t * tasks / threads; i < (t + 1) * tasks / threads; ++i) {
                    out[i] = spin(i, rounds);
                }
            });
        }
        for (auto& w : workers)
            w.join();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tasks));
}

void pool_map(benchmark::State& state, std::size_t tasks, std::uint64_t rounds) {
    (void)global_pool(); // start the threads outside the timing
    for (auto _ : state) {
        auto out = parallel_map(tasks, [rounds](std::size_t i) { return spin(i, rounds); });
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tasks));
    state.counters["threads"] = static_cast<double>(global_pool().num_threads());
}

// The same small tasks as 100 maps of 100 inside an outer map: pushes come from the workers.
void pool_nested(benchmark::State& state, std::size_t tasks, std::uint64_t rounds) {
    (void)global_pool();
    const std::size_t outer = 100;
    const std::size_t inner = tasks / outer;
    for (auto _ : state) {
        auto out = parallel_map(outer, [&](std::size_t o) {
            auto part =
                parallel_map(inner, [&](std::size_t i) { return spin(o * inner + i, rounds); });
            return part.back();
        });
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tasks));
}

void BM_Small_Serial(benchmark::State& s) {
    serial(s, kSmallTasks, kSmallRounds);
}
void BM_Small_ThreadPerTask(benchmark::State& s) {
    thread_per_task(s, kSmallTasks, kSmallRounds);
}
void BM_Small_StaticSlices(benchmark::State& s) {
    static_slices(s, kSmallTasks, kSmallRounds);
}
void BM_Small_Pool(benchmark::State& s) {
    pool_map(s, kSmallTasks, kSmallRounds);
}
void BM_Small_PoolNested(benchmark::State& s) {
    pool_nested(s, kSmallTasks, kSmallRounds);
}
void BM_Large_Serial(benchmark::State& s) {
    serial(s, kLargeTasks, kLargeRounds);
}
void BM_Large_ThreadPerTask(benchmark::State& s) {
    thread_per_task(s, kLargeTasks, kLargeRounds);
}
void BM_Large_StaticSlices(benchmark::State& s) {
    static_slices(s, kLargeTasks, kLargeRounds);
}
void BM_Large_Pool(benchmark::State& s) {
    pool_map(s, kLargeTasks, kLargeRounds);
}

BENCHMARK(BM_Small_Serial)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Small_ThreadPerTask)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Small_StaticSlices)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Small_Pool)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Small_PoolNested)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Large_Serial)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Large_ThreadPerTask)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Large_StaticSlices)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Large_Pool)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
