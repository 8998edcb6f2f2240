// Read throughput of the byte sources against the plain system calls and zlib they stand on:
// LocalFile and CachedSource against a pread loop, GzipSource against one full zlib inflate of
// the same file. The files are written to the temporary folder once (64 MiB of text and its gzip
// form) and read from the page cache.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/source/cached_source.hpp"
#include "core/source/gzip_source.hpp"
#include "core/source/local_fs.hpp"

namespace {

using namespace tarnwhistle::core;

constexpr std::size_t kPlainSize = 64u << 20;

struct Files {
    std::string dir;
    std::string plain;
    std::string gz;
    Files() {
        dir = (std::filesystem::temp_directory_path() / "tw-source-bench").string();
        std::filesystem::create_directories(dir);
        plain = dir + "/data.txt";
        gz = dir + "/data.txt.gz";
        if (std::filesystem::exists(plain) && std::filesystem::file_size(plain) == kPlainSize &&
            std::filesystem::exists(gz))
            return;
        std::vector<char> text;
        text.reserve(kPlainSize);
        std::mt19937 rng(1);
        static const char* words[] = {
            "<spectrum index=\"", "\" mz=\"", "412.2071", "\"/>\n", "intensity ", "1.5e4 ", "scan=",
            "retention time ",    "AAAAAAAA", "0.0 "};
        while (text.size() < kPlainSize) {
            const char* w = words[rng() % 10];
            text.insert(text.end(), w, w + std::strlen(w));
            text.push_back(static_cast<char>('0' + rng() % 10));
        }
        text.resize(kPlainSize);
        std::ofstream(plain, std::ios::binary)
            .write(text.data(), static_cast<std::streamsize>(text.size()));
        gzFile out = gzopen(gz.c_str(), "wb6");
        gzwrite(out, text.data(), static_cast<unsigned>(text.size()));
        gzclose(out);
    }
};

const Files& files() {
    static const Files f;
    return f;
}

std::vector<std::uint64_t> random_offsets(std::uint64_t span, std::size_t read_size) {
    std::mt19937_64 rng(7);
    std::vector<std::uint64_t> out(4096);
    for (auto& o : out)
        o = rng() % (span - read_size);
    return out;
}

// --- sequential reads of the plain file, in chunks given by the argument -----------------------

void BM_PreadSequential(benchmark::State& state) {
    const auto chunk = static_cast<std::size_t>(state.range(0));
    const int fd = ::open(files().plain.c_str(), O_RDONLY);
    std::vector<std::uint8_t> buf(chunk);
    for (auto _ : state) {
        for (std::uint64_t off = 0; off < kPlainSize; off += chunk)
            benchmark::DoNotOptimize(::pread(fd, buf.data(), chunk, static_cast<off_t>(off)));
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPlainSize));
}
BENCHMARK(BM_PreadSequential)->Arg(4096)->Arg(1 << 20);

void BM_LocalFileSequential(benchmark::State& state) {
    const auto chunk = static_cast<std::size_t>(state.range(0));
    const auto file = *LocalFs::shared()->open(files().plain);
    std::vector<std::uint8_t> buf(chunk);
    for (auto _ : state) {
        for (std::uint64_t off = 0; off < kPlainSize; off += chunk)
            benchmark::DoNotOptimize(file->read_exact_at(off, buf));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPlainSize));
}
BENCHMARK(BM_LocalFileSequential)->Arg(4096)->Arg(1 << 20);

void BM_CachedSequential(benchmark::State& state) {
    const auto chunk = static_cast<std::size_t>(state.range(0));
    const CachedSource cached(*LocalFs::shared()->open(files().plain), 65'536, 256);
    std::vector<std::uint8_t> buf(chunk);
    for (auto _ : state) {
        for (std::uint64_t off = 0; off < kPlainSize; off += chunk)
            benchmark::DoNotOptimize(cached.read_exact_at(off, buf));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPlainSize));
}
BENCHMARK(BM_CachedSequential)->Arg(4096)->Arg(1 << 20);

// --- random 4 KiB reads -------------------------------------------------------------------------

void BM_PreadRandom(benchmark::State& state) {
    const int fd = ::open(files().plain.c_str(), O_RDONLY);
    const auto offsets = random_offsets(kPlainSize, 4096);
    std::vector<std::uint8_t> buf(4096);
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ::pread(fd, buf.data(), buf.size(), static_cast<off_t>(offsets[i++ % offsets.size()])));
    ::close(fd);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 4096));
}
BENCHMARK(BM_PreadRandom);

void BM_LocalFileRandom(benchmark::State& state) {
    const auto file = *LocalFs::shared()->open(files().plain);
    const auto offsets = random_offsets(kPlainSize, 4096);
    std::vector<std::uint8_t> buf(4096);
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(file->read_exact_at(offsets[i++ % offsets.size()], buf));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 4096));
}
BENCHMARK(BM_LocalFileRandom);

// Random reads within a region the cache holds (8 MiB of 16 MiB capacity) and over the whole file.
void BM_CachedRandom(benchmark::State& state) {
    const auto region = static_cast<std::uint64_t>(state.range(0));
    const CachedSource cached(*LocalFs::shared()->open(files().plain), 65'536, 256);
    const auto offsets = random_offsets(region, 4096);
    std::vector<std::uint8_t> buf(4096);
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(cached.read_exact_at(offsets[i++ % offsets.size()], buf));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 4096));
}
BENCHMARK(BM_CachedRandom)->Arg(8 << 20)->Arg(kPlainSize);

// --- gzip ---------------------------------------------------------------------------------------

std::vector<std::uint8_t> compressed_bytes() {
    std::ifstream in(files().gz, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The floor: one zlib pass over the whole file into a 1 MiB buffer.
void BM_ZlibFullInflate(benchmark::State& state) {
    const auto input = compressed_bytes();
    std::vector<std::uint8_t> out(1 << 20);
    for (auto _ : state) {
        z_stream s{};
        inflateInit2(&s, 16 + 15);
        s.next_in = const_cast<Bytef*>(input.data());
        s.avail_in = static_cast<uInt>(input.size());
        int status = Z_OK;
        while (status == Z_OK) {
            s.next_out = out.data();
            s.avail_out = static_cast<uInt>(out.size());
            status = inflate(&s, Z_NO_FLUSH);
        }
        benchmark::DoNotOptimize(s.total_out);
        inflateEnd(&s);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPlainSize));
}
BENCHMARK(BM_ZlibFullInflate)->Unit(benchmark::kMillisecond);

// The scan that opening does: one pass with block-boundary stops, CRC checks and checkpoints.
void BM_GzipOpen(benchmark::State& state) {
    const auto compressed = *LocalFs::shared()->open(files().gz);
    for (auto _ : state)
        benchmark::DoNotOptimize(gzip::open_gzip(compressed, "data.txt.gz", "bench"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPlainSize));
}
BENCHMARK(BM_GzipOpen)->Unit(benchmark::kMillisecond);

std::shared_ptr<GzipSource> opened_gzip() {
    static const auto gz =
        *gzip::open_gzip(*LocalFs::shared()->open(files().gz), "data.txt.gz", "bench");
    return gz;
}

void BM_GzipSequential(benchmark::State& state) {
    const auto chunk = static_cast<std::size_t>(state.range(0));
    const auto gz = opened_gzip();
    std::vector<std::uint8_t> buf(chunk);
    for (auto _ : state) {
        for (std::uint64_t off = 0; off < kPlainSize; off += chunk)
            benchmark::DoNotOptimize(gz->read_exact_at(off, buf));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPlainSize));
}
BENCHMARK(BM_GzipSequential)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// Random reads: each lands within about 1 MiB of a checkpoint, so it decodes ~0.5 MiB on average.
void BM_GzipRandom(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const auto gz = opened_gzip();
    const auto offsets = random_offsets(kPlainSize, size);
    std::vector<std::uint8_t> buf(size);
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(gz->read_exact_at(offsets[i++ % offsets.size()], buf));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_GzipRandom)->Arg(4096)->Arg(65'536)->Unit(benchmark::kMicrosecond);

} // namespace
