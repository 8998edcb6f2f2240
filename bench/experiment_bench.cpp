// Deriving the experiment of large summaries: many images of a few kinds (the merge of equal
// image measurements), many distinct images, and many traces.

#include <benchmark/benchmark.h>

#include "core/experiment/derive.hpp"

namespace {

using namespace tarnwhistle::core;

FileInfo images_file(std::size_t count, bool distinct) {
    FileInfo info;
    info.format.id = "czi";
    info.format.family = "microscopy";
    for (std::size_t i = 0; i < count; ++i) {
        ImageInfo im;
        im.index = static_cast<std::uint32_t>(i);
        im.name = "Scene " + std::to_string(i);
        im.size_x = distinct ? static_cast<std::uint32_t>(100 + i) : 512;
        im.size_y = 512;
        im.size_z = im.size_c = im.size_t = 1;
        ChannelInfo c;
        c.name = "DAPI";
        im.channels.push_back(c);
        im.physical_size.x = 0.1;
        im.extra["scene"] = json::Object{};
        info.images.push_back(std::move(im));
    }
    return info;
}

FileInfo traces_file(std::size_t count) {
    FileInfo info;
    info.format.id = "abf";
    info.format.family = "electrophysiology";
    for (std::size_t i = 0; i < count; ++i) {
        TraceInfo t;
        t.index = static_cast<std::uint32_t>(i);
        t.sample_rate_hz = 10000;
        t.sample_count = 20000;
        t.sweep_count = 1;
        SignalChannelInfo c;
        c.name = "Vm";
        c.unit = "mV";
        t.channels.push_back(c);
        info.traces.push_back(std::move(t));
    }
    return info;
}

void run(benchmark::State& state, const FileInfo& info) {
    const ProvenanceMap provenance{{"images[0].extra", EvidenceKind::VendorImpl}};
    for (auto _ : state)
        benchmark::DoNotOptimize(experiment::derive_experiment(info, provenance));
    state.SetItemsProcessed(state.iterations() *
                            static_cast<std::int64_t>(info.images.size() + info.traces.size()));
}

void BM_DeriveEqualImages(benchmark::State& state) {
    run(state, images_file(static_cast<std::size_t>(state.range(0)), false));
}
void BM_DeriveDistinctImages(benchmark::State& state) {
    run(state, images_file(static_cast<std::size_t>(state.range(0)), true));
}
void BM_DeriveTraces(benchmark::State& state) {
    run(state, traces_file(static_cast<std::size_t>(state.range(0))));
}

BENCHMARK(BM_DeriveEqualImages)->Arg(100)->Arg(10000);
BENCHMARK(BM_DeriveDistinctImages)->Arg(100)->Arg(10000);
BENCHMARK(BM_DeriveTraces)->Arg(1000);

} // namespace
