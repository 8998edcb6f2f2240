// Plate-reader text exports: rows of a large comma export, and a whole open of a generic export of
// many 384-well grids (decode, rows, identification, grids, settling).

#include <benchmark/benchmark.h>

#include <string>

#include "core/bytes.hpp"
#include "core/source/mem_fs.hpp"
#include "core/source/mem_source.hpp"
#include "plate/open.hpp"
#include "plate/text.hpp"

namespace {

using namespace tarnwhistle;

std::string generic_export(int grids) {
    std::string s;
    for (int g = 0; g < grids; ++g) {
        s += "Read " + std::to_string(g) + "\r\n";
        for (int c = 1; c <= 24; ++c)
            s += "," + std::to_string(c);
        s += "\r\n";
        for (int r = 0; r < 16; ++r) {
            s += static_cast<char>('A' + r);
            for (int c = 0; c < 24; ++c)
                s += ",0." + std::to_string(1000 + r * 24 + c);
            s += "\r\n";
        }
    }
    return s;
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void BM_ParseDelimited(benchmark::State& state) {
    const std::string text = generic_export(200);
    for (auto _ : state) {
        auto rows = plate::text::parse_delimited(bytes_of(text));
        benchmark::DoNotOptimize(rows);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseDelimited);

void BM_OpenGenericExport(benchmark::State& state) {
    const std::string text = generic_export(200);
    for (auto _ : state) {
        auto bytes = core::Bytes::copy_of(bytes_of(text));
        auto request = core::source::single_file_request(
            "plate.csv", core::MemSource::from_bytes("plate.csv", std::move(*bytes)));
        auto file = plate::read_export(request);
        benchmark::DoNotOptimize(file);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_OpenGenericExport);

} // namespace
