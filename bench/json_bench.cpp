// JSON writing and reading speed on a stream of records shaped like the answers the module writes:
// strings, integers, floats of every magnitude, a sorted `extra` map and arrays of floats.

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/json/parse.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"

namespace json = tarnwhistle::core::json;

namespace {

struct Record {
    std::uint32_t index = 0;
    std::string native_id;
    std::int32_t charge = 0;
    double rt_s = 0;
    std::optional<double> precursor_mz;
    std::string polarity;
    bool centroided = false;
    json::SortedMap extra;
    std::vector<double> mz;
    std::vector<double> intensity;
};

std::vector<Record> make_records(std::size_t count) {
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Record> records(count);
    for (std::size_t i = 0; i < count; ++i) {
        Record& r = records[i];
        r.index = static_cast<std::uint32_t>(i);
        r.native_id = "controllerType=0 controllerNumber=1 scan=" + std::to_string(i + 1);
        r.charge = static_cast<std::int32_t>(rng() % 5) - 2;
        r.rt_s = 0.25 * static_cast<double>(i) + unit(rng);
        if (i % 3 != 0) r.precursor_mz = 200.0 + 1800.0 * unit(rng);
        r.polarity = i % 2 ? "positive" : "negative";
        r.centroided = i % 4 == 0;
        r.extra.emplace("Filter", "FTMS + p ESI d Full ms2 " + std::to_string(i) + "@hcd30.00");
        r.extra.emplace("Ion Injection Time (ms)", json::Value(unit(rng) * 50.0));
        r.extra.emplace("Scan\tSegment", json::Value(static_cast<std::int64_t>(i % 7)));
        r.extra.emplace("Comment", "operator \"A\" \\ tray 3");
        for (int k = 0; k < 24; ++k) {
            r.mz.push_back(100.0 + 1900.0 * unit(rng));
            r.intensity.push_back(k % 5 == 0 ? std::round(unit(rng) * 1e6) : unit(rng) * 1e7);
        }
    }
    return records;
}

void write_record(json::Writer& w, const Record& r) {
    w.begin_object();
    w.field("index", r.index);
    w.field("native_id", r.native_id);
    w.field("charge", r.charge);
    w.field("rt_s", r.rt_s);
    w.optional_field("precursor_mz", r.precursor_mz);
    w.field("polarity", r.polarity);
    w.field("centroided", r.centroided);
    w.nonempty_field("extra", r.extra);
    w.field("mz", r.mz);
    w.field("intensity", r.intensity);
    w.end_object();
}

const std::vector<Record>& records() {
    static const std::vector<Record> r = make_records(2000);
    return r;
}

std::string write_all(const std::vector<Record>& rs, std::string& out) {
    out.clear();
    json::Writer w(out);
    w.begin_array();
    for (const Record& r : rs)
        write_record(w, r);
    w.end_array();
    return out;
}

const std::string& document() {
    static const std::string text = [] {
        std::string out;
        return write_all(records(), out);
    }();
    return text;
}

void BM_WriteRecords(benchmark::State& state) {
    const auto& rs = records();
    std::string out;
    std::size_t bytes = 0;
    for (auto _ : state) {
        out.clear();
        json::Writer w(out);
        w.begin_array();
        for (const Record& r : rs)
            write_record(w, r);
        w.end_array();
        benchmark::DoNotOptimize(out.data());
        bytes += out.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteRecords);

void BM_WriteDoubles(benchmark::State& state) {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> values(100000);
    for (double& v : values)
        v = unit(rng) * 1e4;
    std::string out;
    std::size_t bytes = 0;
    for (auto _ : state) {
        out.clear();
        json::Writer w(out);
        w.value(values);
        benchmark::DoNotOptimize(out.data());
        bytes += out.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_WriteDoubles);

void BM_WriteStrings(benchmark::State& state) {
    std::vector<std::string> texts;
    for (int i = 0; i < 20000; ++i)
        texts.push_back(i % 10 == 0 ? "C:\\data\\run " + std::to_string(i) + "\t\"final\""
                                    : "Sample well B" + std::to_string(i % 12) + " – dilution " +
                                          std::to_string(i));
    std::string out;
    std::size_t bytes = 0;
    for (auto _ : state) {
        out.clear();
        json::Writer w(out);
        w.value(texts);
        benchmark::DoNotOptimize(out.data());
        bytes += out.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteStrings);

void BM_ParseRecords(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        auto v = json::parse(text);
        if (!v) state.SkipWithError(v.error().text().c_str());
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseRecords);

void BM_ReadTokens(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        json::Reader r(text);
        std::size_t tokens = 0;
        for (;;) {
            auto t = r.next();
            if (!t) {
                state.SkipWithError(t.error().text().c_str());
                break;
            }
            if (t->kind == json::TokenKind::End) break;
            ++tokens;
        }
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadTokens);

} // namespace
