// The TIFF engine on large files: whole planes and random regions, at 16 threads and at 1.
// The files are written by bench/tiff_bench.py (which also times tifffile on them):
//   /usr/bin/python3 bench/tiff_bench.py --write /tmp/tw_tiff_bench
// TW_TIFF_BENCH_DIR names another folder. Rates are MB/s of decoded pixels.
#include <cstdlib>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "core/parallel/pool.hpp"
#include "core/source/local_fs.hpp"
#include "tiff/container.hpp"
#include "tiff/decode.hpp"
#include "tiff/page_layout.hpp"

namespace {

using namespace tarnwhistle;

std::string bench_path(const std::string& name) {
    const char* dir = std::getenv("TW_TIFF_BENCH_DIR");
    return std::string(dir != nullptr ? dir : "/tmp/tw_tiff_bench") + "/" + name;
}

struct Page {
    std::unique_ptr<tiff::TiffContainer> container;
    tiff::PageLayout layout;
};

std::unique_ptr<Page> open(const std::string& name) {
    const std::string path = bench_path(name);
    auto reader = tiff::files::open_tiff_file(*core::LocalFs::shared(), path);
    if (!reader) return nullptr;
    auto c = tiff::container::read_container(path, std::move(*reader));
    if (!c || c->ifds.empty()) return nullptr;
    auto layout = tiff::container::page_layout(c->ifds[0], c->big_endian);
    if (!layout) return nullptr;
    auto page = std::make_unique<Page>();
    page->container = std::make_unique<tiff::TiffContainer>(std::move(*c));
    page->layout = std::move(*layout);
    return page;
}

core::parallel::ThreadPool& pool_of(std::size_t threads) {
    static auto one = core::parallel::ThreadPool::create(1, "bench-1");
    static auto sixteen = core::parallel::ThreadPool::create(16, "bench-16");
    return threads == 1 ? **one : **sixteen;
}

void whole_plane(benchmark::State& state, const char* name) {
    auto page = open(name);
    if (!page) {
        state.SkipWithError("run bench/tiff_bench.py --write first");
        return;
    }
    auto& pool = pool_of(static_cast<std::size_t>(state.range(0)));
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        auto plane = pool.install(
            [&] { return tiff::decode::read_plane(page->container->reader, page->layout, {}); });
        if (!plane) {
            state.SkipWithError(core::error::display_error(plane.error()).c_str());
            return;
        }
        bytes += plane->size();
        benchmark::DoNotOptimize(plane->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// 64 rectangles of 1024 x 1024 at pseudo-random places (the same as the Python script's), each
// read with a fresh cache so every tile is decoded.
void random_regions(benchmark::State& state) {
    auto page = open("tiled_big.tif");
    if (!page) {
        state.SkipWithError("run bench/tiff_bench.py --write first");
        return;
    }
    auto& pool = pool_of(static_cast<std::size_t>(state.range(0)));
    const std::uint64_t size = page->layout.width;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        std::uint64_t lcg = 12345;
        auto next = [&] {
            lcg = lcg * 6364136223846793005ull + 1442695040888963407ull;
            return (lcg >> 33) % (size - 1024);
        };
        for (int i = 0; i < 64; ++i) {
            const auto x = static_cast<std::uint32_t>(next());
            const auto y = static_cast<std::uint32_t>(next());
            tiff::decode::ChunkCache cache;
            auto region = pool.install([&] {
                return tiff::decode::read_region(page->container->reader, page->layout, {},
                                                 {x, y, 1024, 1024}, cache, 0);
            });
            if (!region) {
                state.SkipWithError(core::error::display_error(region.error()).c_str());
                return;
            }
            bytes += region->size();
            benchmark::DoNotOptimize(region->data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

BENCHMARK_CAPTURE(whole_plane, deflate_8k_u16, "deflate_8k.tif")
    ->Arg(16)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(whole_plane, strips_4k_u16, "strips_4k.tif")
    ->Arg(16)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(random_regions)->Arg(16)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
