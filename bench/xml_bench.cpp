// Speed of the XML engine on a generated mzML-like document (about 100 MiB): the pull reader
// over the whole input and through a 256 KiB streaming window, and building the tree.

#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "core/xml/document.hpp"
#include "core/xml/pull_reader.hpp"
#include "core/xml/test_support.hpp"

namespace {

using namespace tarnwhistle::core::xml;

const std::string& document() {
    static const std::string doc = test_support::mzml_like_document(100u << 20);
    return doc;
}

void BM_PullReaderWhole(benchmark::State& state) {
    const std::string& doc = document();
    for (auto _ : state) {
        PullReader reader(doc);
        std::size_t starts = 0;
        for (;;) {
            auto e = reader.next();
            if (!e) {
                state.SkipWithError("parse failed");
                return;
            }
            if (e->kind == EventKind::EndOfInput) break;
            starts += e->kind == EventKind::StartElement;
        }
        benchmark::DoNotOptimize(starts);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_PullReaderWhole)->Unit(benchmark::kMillisecond);

void BM_PullReaderStreaming(benchmark::State& state) {
    const std::string& doc = document();
    std::string window(256 * 1024, '\0');
    for (auto _ : state) {
        PullReader reader = PullReader::streaming();
        std::size_t held = 0, fed = 0, starts = 0;
        for (;;) {
            auto e = reader.next();
            if (!e) {
                state.SkipWithError("parse failed");
                return;
            }
            if (e->kind == EventKind::EndOfInput) break;
            if (e->kind == EventKind::NeedMore) {
                const std::size_t consumed = reader.consumed();
                std::memmove(window.data(), window.data() + consumed, held - consumed);
                held -= consumed;
                const std::size_t n = std::min(window.size() - held, doc.size() - fed);
                std::memcpy(window.data() + held, doc.data() + fed, n);
                held += n;
                fed += n;
                reader.supply(std::string_view(window.data(), held), fed == doc.size());
                continue;
            }
            starts += e->kind == EventKind::StartElement;
        }
        benchmark::DoNotOptimize(starts);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_PullReaderStreaming)->Unit(benchmark::kMillisecond);

void BM_DocumentParse(benchmark::State& state) {
    const std::string& doc = document();
    DocumentOptions options;
    options.max_bytes = std::size_t{4} << 30;
    for (auto _ : state) {
        auto parsed = Document::parse(doc, options);
        if (!parsed) {
            state.SkipWithError("parse failed");
            return;
        }
        benchmark::DoNotOptimize(parsed->node_count());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_DocumentParse)->Unit(benchmark::kMillisecond);

} // namespace
