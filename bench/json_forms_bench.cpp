// Speed of the record writers and request readers of the module's JSON answers: the info output
// of a file with many images written straight into its answer text, and a batch request read
// into its record beside a plain parse of the same text into a value tree.

#include <string>

#include <benchmark/benchmark.h>

#include "core/json/parse.hpp"
#include "lib/json/records.hpp"
#include "lib/json/requests/tool_args_reader.hpp"

namespace core = tarnwhistle::core;
namespace native_json = tarnwhistle::native::json;

namespace {

core::InfoOutput many_images(std::uint32_t count) {
    core::InfoOutput info;
    info.path = "/data/plate/scan.ome.tif";
    info.size_bytes = 123456789;
    info.format.id = "ome-tiff";
    info.format.name = "OME-TIFF";
    info.format.extensions = {"ome.tif", "ome.tiff"};
    for (std::uint32_t i = 0; i < count; ++i) {
        core::ImageInfo im;
        im.index = i;
        im.name = "Well A" + std::to_string(i % 12 + 1) + " field " + std::to_string(i);
        im.size_x = 2048;
        im.size_y = 2048;
        im.size_c = 4;
        im.size_z = 12;
        im.size_t = 1;
        im.dimension_order = "XYCZT";
        im.pixel_type = core::PixelType::Uint16;
        im.physical_size = {0.325, 0.325, 1.5, "µm"};
        for (std::uint32_t c = 0; c < 4; ++c) {
            core::ChannelInfo ch;
            ch.index = c;
            ch.name = "Channel " + std::to_string(c);
            ch.excitation_nm = 405.0 + 83.0 * c;
            ch.emission_nm = 450.5 + 91.25 * c;
            ch.exposure_ms = 12.5 * (c + 1);
            im.channels.push_back(ch);
        }
        im.pyramid_levels = 3;
        for (std::uint32_t l = 0; l < 3; ++l)
            im.resolution_levels.push_back(
                {l, 2048u >> l, 2048u >> l, double(1u << l), double(1u << l), 512, 512, {}});
        im.plane_count = 48;
        im.extra["acquisition_time"] = "2024-03-01T10:15:00";
        im.extra["binning"] = 2;
        im.extra["gain"] = 1.7;
        im.extra["stage_x_um"] = -1234.56789 * i;
        im.extra["well"] = "A1";
        info.images.push_back(std::move(im));
    }
    info.plane_count = 48ull * count;
    return info;
}

void BM_InfoOutputText(benchmark::State& state) {
    const auto info = many_images(static_cast<std::uint32_t>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = native_json::info_output_text(info);
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_InfoOutputText)->Arg(1000);

constexpr char kBatchRequest[] = R"({
  "measure": "stats", "inputs": ["/data/run1", "/data/run2/a.czi", "/data/run2/b.czi"],
  "recursive": true, "formats": ["czi", "ome-tiff", "nd2"], "sample_sheets": ["sheet.xlsx"],
  "worksheet": "Plate 1", "keys": ["filename=file", "Well=well"], "where": ["dose!=0"],
  "by": ["condition", "dose"], "values": ["mean", "p99"], "test": "welch", "control": "DMSO",
  "select": ["c=0-2", "z=5"], "per": "channel", "wells": ["A1", "A2", "B1", "B2"],
  "channels": [0, 1, 2], "limit": 1000, "offset": 0, "output": "out.parquet",
  "overwrite": true, "options": {"smooth": 5, "min_snr": 3.5, "baseline": "valley"}
})";

void BM_ReadBatchRequest(benchmark::State& state) {
    for (auto _ : state) {
        auto r = native_json::read_batch_tool_args(kBatchRequest);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sizeof kBatchRequest));
}
BENCHMARK(BM_ReadBatchRequest);

void BM_ParseBatchRequestTree(benchmark::State& state) {
    for (auto _ : state) {
        auto r = core::json::parse(kBatchRequest);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sizeof kBatchRequest));
}
BENCHMARK(BM_ParseBatchRequestTree);

} // namespace
