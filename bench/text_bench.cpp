// Case mapping and number parsing throughput, with the C library's strtod as the yardstick.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/number_parse.hpp"
#include "core/text/unicode_case.hpp"

namespace {

using namespace tarnwhistle::core;

std::string repeated(std::string_view piece, std::size_t bytes) {
    std::string out;
    while (out.size() < bytes)
        out += piece;
    return out;
}

void BM_ToLowerAscii(benchmark::State& state) {
    const std::string text = repeated("Channel 1 Exposure Time (ms) ", 4096);
    for (auto _ : state)
        benchmark::DoNotOptimize(text::to_lower(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ToLowerAscii);

void BM_ToUpperMixed(benchmark::State& state) {
    const std::string text = repeated("Straße Ωμέγα Größe µm Δt ", 4096);
    for (auto _ : state)
        benchmark::DoNotOptimize(text::to_upper(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ToUpperMixed);

const std::vector<std::string>& numbers() {
    static const std::vector<std::string> values = {
        "0.5", "123.456", "-7.25e-3", "1e10", "3.141592653589793", "+42", "6.02214076e23", "-0.0"};
    return values;
}

void BM_ParseDouble(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& s : numbers())
            benchmark::DoNotOptimize(parse_double(s));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(numbers().size()));
}
BENCHMARK(BM_ParseDouble);

void BM_Strtod(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& s : numbers())
            benchmark::DoNotOptimize(std::strtod(s.c_str(), nullptr));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(numbers().size()));
}
BENCHMARK(BM_Strtod);

void BM_ParseInteger(benchmark::State& state) {
    const std::vector<std::string> values = {"0", "+17", "-4096", "2147483647", "123456789012"};
    for (auto _ : state)
        for (const auto& s : values)
            benchmark::DoNotOptimize(parse_integer<std::int64_t>(s));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_ParseInteger);

} // namespace
