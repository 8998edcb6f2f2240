// The plane statistics kernel on typical planes: 16-bit grey, 8-bit RGB, 32-bit float with many
// distinct values (which coarsens its distribution), beside a plain min/max/mean loop over the
// same uint16 samples for scale.

#include <cstring>
#include <random>

#include <benchmark/benchmark.h>

#include "core/stats/plane_summary.hpp"

namespace {

using namespace tarnwhistle::core;

Plane random_plane(PixelType type, std::uint32_t side, std::uint32_t samples) {
    const std::size_t n = std::size_t{side} * side * samples * pixel_type_size(type);
    auto data = Bytes::zeroed(n);
    std::mt19937_64 rng(42);
    if (type == PixelType::Float) {
        std::normal_distribution<float> values(1000.0f, 50.0f);
        for (std::size_t i = 0; i + 4 <= n; i += 4) {
            const float v = values(rng);
            std::memcpy(data->data() + i, &v, 4);
        }
    } else {
        std::normal_distribution<double> values(2000.0, 300.0);
        for (std::size_t i = 0; i < n; ++i)
            (*data)[i] = static_cast<std::uint8_t>(rng());
        if (type == PixelType::Uint16) {
            for (std::size_t i = 0; i + 2 <= n; i += 2) {
                const auto v = static_cast<std::uint16_t>(std::clamp(values(rng), 0.0, 65535.0));
                std::memcpy(data->data() + i, &v, 2);
            }
        }
    }
    return Plane{std::move(*data), side, side, samples, type};
}

void run(benchmark::State& state, PixelType type, std::uint32_t samples) {
    const Plane plane = random_plane(type, 2048, samples);
    for (auto _ : state) {
        auto summary = stats::plane_summary(plane, std::nullopt);
        benchmark::DoNotOptimize(summary);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(plane.data.size()));
}

void BM_SummarizeUint16(benchmark::State& state) {
    run(state, PixelType::Uint16, 1);
}
void BM_SummarizeRgb8(benchmark::State& state) {
    run(state, PixelType::Uint8, 3);
}
void BM_SummarizeFloat(benchmark::State& state) {
    run(state, PixelType::Float, 1);
}
void BM_SummarizeInt32(benchmark::State& state) {
    run(state, PixelType::Int32, 1);
}

// What a single pass of min, max and mean costs on the same uint16 plane.
void BM_PlainLoopUint16(benchmark::State& state) {
    const Plane plane = random_plane(PixelType::Uint16, 2048, 1);
    for (auto _ : state) {
        std::uint16_t lo = 65535, hi = 0;
        double sum = 0;
        for (std::size_t i = 0; i + 2 <= plane.data.size(); i += 2) {
            std::uint16_t v;
            std::memcpy(&v, plane.data.data() + i, 2);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            sum += v;
        }
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(plane.data.size()));
}

BENCHMARK(BM_SummarizeUint16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummarizeRgb8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummarizeFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummarizeInt32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLoopUint16)->Unit(benchmark::kMillisecond);

} // namespace
