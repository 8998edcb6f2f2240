// The strict info output's path on a large summary: the value tree, path nulling, the read-back,
// and the assessment of a file with many features.

#include <benchmark/benchmark.h>

#include "core/assurance/assess.hpp"
#include "core/assurance/field_path.hpp"
#include "core/info/null_at_path.hpp"
#include "core/info/output_value.hpp"
#include "core/info/read_back.hpp"

namespace {

using namespace tarnwhistle::core;

InfoOutput plate_output(std::uint32_t images) {
    InfoOutput o;
    o.path = "plate.tif";
    o.format.id = "bench";
    for (std::uint32_t i = 0; i < images; ++i) {
        ImageInfo im;
        im.index = i;
        im.name = "Well A" + std::to_string(i % 24 + 1);
        im.size_x = 2048;
        im.size_y = 2048;
        im.size_z = im.size_c = im.size_t = 1;
        im.dimension_order = "XYCZT";
        im.physical_size = {0.65, 0.65, std::nullopt, "µm"};
        im.channels.resize(2);
        im.acquired_at = "2024-01-01T00:00:00";
        im.instrument = InstrumentInfo{"Vendor", "Model", "Soft", "1.2", {}};
        im.plane_count = 2;
        im.extra.emplace("row", "A");
        im.extra.emplace("column", static_cast<std::uint64_t>(i % 24 + 1));
        o.images.push_back(std::move(im));
    }
    return o;
}

void BM_OutputToValue(benchmark::State& state) {
    const InfoOutput o = plate_output(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(info::output_to_value(o));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OutputToValue)->Arg(10000);

void BM_NullAndReadBack(benchmark::State& state) {
    const InfoOutput o = plate_output(static_cast<std::uint32_t>(state.range(0)));
    const json::Value tree = info::output_to_value(o);
    const auto path = assurance::parse_field_path("images[].acquired_at");
    for (auto _ : state) {
        json::Value copy = tree;
        info::null_at_path(copy, path);
        auto back = info::output_from_value(std::move(copy));
        benchmark::DoNotOptimize(back);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NullAndReadBack)->Arg(10000);

void BM_Assess(benchmark::State& state) {
    FileInfo info;
    info.format.id = "bench-no-spec";
    VariantFeatures f;
    for (int i = 0; i < state.range(0); ++i)
        f.rows.push_back(
            {"feature " + std::to_string(i), {OutputKind::Pixels}, VariantKind::Record});
    for (auto _ : state)
        benchmark::DoNotOptimize(assurance::assess(info, f, {}, {}));
}
BENCHMARK(BM_Assess)->Arg(200);

} // namespace
