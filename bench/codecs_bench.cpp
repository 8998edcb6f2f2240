// Decoding speed of every codec, in MB/s of decoded output. The inputs are written once into
// $TMPDIR/tw-codecs-bench (by libz and libzstd here, and by the peers' own encoders: Python's
// lzma, python3-blosc, python3-lz4, cjpeg, opj_compress, cjxl, cwebp), so
// bench/codecs_peers.py can time the peer decoders on the very same files.
#include <benchmark/benchmark.h>
#include <zlib.h>
#include <zstd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "codecs/blosc.hpp"
#include "codecs/byte_codecs.hpp"
#include "codecs/general.hpp"
#include "codecs/image.hpp"
#include "codecs/jpeg.hpp"
#include "codecs/lzma2.hpp"
#include "codecs/payloads.hpp"

namespace {

using Buf = std::vector<std::uint8_t>;
namespace codecs = tarnwhistle::codecs;

std::string dir() {
    static const std::string d = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string p = std::string(tmp ? tmp : "/tmp") + "/tw-codecs-bench";
        std::filesystem::create_directories(p);
        return p;
    }();
    return d;
}

std::string path(const std::string& name) {
    return dir() + "/" + name;
}

Buf read(const std::string& name) {
    std::ifstream f(path(name), std::ios::binary);
    return Buf(std::istreambuf_iterator<char>(f), {});
}

void write(const std::string& name, const Buf& b) {
    std::ofstream(path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

bool sh(const std::string& cmd) {
    return std::system(("(" + cmd + ") >/dev/null 2>&1").c_str()) == 0;
}

// 16 MiB of 16-bit samples like an instrument trace: a slow signal, noise on every 8th sample.
const Buf& raw() {
    static const Buf data = [] {
        Buf b(16 << 20);
        std::uint32_t x = 7;
        for (std::size_t i = 0; i < b.size(); i += 2) {
            x = x * 1103515245u + 12345u;
            const auto v =
                static_cast<std::uint16_t>(2000 + static_cast<int>(1500 * std::sin(i * 0.00001)) +
                                           ((i % 16 == 0) ? ((x >> 16) & 15) : 0));
            b[i] = static_cast<std::uint8_t>(v);
            b[i + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        write("raw.bin", b);
        return b;
    }();
    return data;
}

// An 8-bit RGB picture of 2048 x 1536 as a PPM, for the image encoders.
const std::string& picture_ppm() {
    static const std::string name = [] {
        const int w = 2048, h = 1536;
        std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
        Buf b(head.begin(), head.end());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    b.push_back(static_cast<std::uint8_t>(
                        128 + 100 * std::sin(x * 0.01 + c) * std::cos(y * 0.013) + ((x ^ y) & 7)));
        write("picture.ppm", b);
        return std::string("picture.ppm");
    }();
    return name;
}

const Buf& zlib_data() {
    static const Buf z = [] {
        uLongf n = compressBound(static_cast<uLong>(raw().size()));
        Buf out(n);
        compress2(out.data(), &n, raw().data(), static_cast<uLong>(raw().size()), 6);
        out.resize(n);
        write("data.zlib", out);
        return out;
    }();
    return z;
}

const Buf& zstd_data() {
    static const Buf z = [] {
        Buf out(ZSTD_compressBound(raw().size()));
        out.resize(ZSTD_compress(out.data(), out.size(), raw().data(), raw().size(), 3));
        write("data.zst", out);
        return out;
    }();
    return z;
}

// A file written by an external encoder, made once; empty when the encoder is missing.
const Buf& tool_file(const std::string& name, const std::string& command) {
    static std::map<std::string, Buf> cache;
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
    raw();
    Buf b = sh(command) ? read(name) : Buf();
    return cache.emplace(name, std::move(b)).first->second;
}

std::string py(const std::string& code) {
    return "/usr/bin/python3 -c \"" + code + "\"";
}

template <class F>
void run(benchmark::State& state, const Buf& input, std::size_t decoded, F decode) {
    if (input.empty()) {
        state.SkipWithError("encoder missing");
        return;
    }
    for (auto _ : state) {
        auto r = decode(input);
        if (!r) {
            state.SkipWithError(r.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * decoded));
}

void BM_zlib(benchmark::State& s) {
    run(s, zlib_data(), raw().size(),
        [](const Buf& b) { return codecs::decompress_zlib(b, raw().size()); });
}
void BM_zstd(benchmark::State& s) {
    run(s, zstd_data(), raw().size(),
        [](const Buf& b) { return codecs::decompress_zstd(b, raw().size()); });
}
// The peer's mean CPU time for one decode of a file, measured inside Python over about a second
// so the interpreter's start-up is not counted; 0 when the peer is missing. CPU time on both
// sides: the decoders are single-threaded, and it is what a loaded machine disturbs least.
double peer_seconds(const std::string& setup, const std::string& call) {
    const std::string out = path("peer_time.txt");
    std::remove(out.c_str());
    const std::string code = "import time\n" + setup +
                             "\nn = 0\nstart = time.process_time()\n"
                             "while time.process_time() - start < 1.0:\n    " +
                             call +
                             "\n    n += 1\n"
                             "open('" +
                             out + "', 'w').write(repr((time.process_time() - start) / n))\n";
    const std::string script = path("peer_time.py");
    std::ofstream(script) << code;
    if (!sh("/usr/bin/python3 " + script)) return 0;
    std::ifstream f(out);
    double seconds = 0;
    f >> seconds;
    return seconds;
}

// A peer timed once, reported as one iteration of its mean per-call time.
void run_peer(benchmark::State& state, double seconds, std::size_t decoded) {
    if (seconds <= 0) {
        state.SkipWithError("peer missing");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(seconds);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * decoded));
}

const Buf& lz4_data() {
    return tool_file("data.lz4", py("import lz4.block; d=open('" + path("raw.bin") +
                                    "','rb').read(); open('" + path("data.lz4") +
                                    "','wb').write(lz4.block.compress(d, store_size=False))"));
}
void BM_lz4(benchmark::State& s) {
    run(s, lz4_data(), raw().size(),
        [](const Buf& b) { return codecs::decompress_lz4(b, raw().size()); });
}
// Our own block decoder alone, which now only words the errors of blocks liblz4 refuses.
void BM_lz4_own_decoder(benchmark::State& s) {
    static Buf out(raw().size());
    run(s, lz4_data(), raw().size(),
        [](const Buf& b) { return codecs::detail::decompress_lz4_own(b, out); });
}
void BM_lz4_python3_lz4(benchmark::State& s) {
    lz4_data();
    run_peer(s,
             peer_seconds(
                 "import lz4.block\nd = open('" + path("data.lz4") + "','rb').read()",
                 "lz4.block.decompress(d, uncompressed_size=" + std::to_string(raw().size()) + ")"),
             raw().size());
}
void BM_lzma2(benchmark::State& s) {
    const Buf& in =
        tool_file("data.lzma2", py("import lzma; d=open('" + path("raw.bin") +
                                   "','rb').read(); open('" + path("data.lzma2") +
                                   "','wb').write(lzma.compress(d, format=lzma.FORMAT_RAW, "
                                   "filters=[dict(id=lzma.FILTER_LZMA2, preset=6)]))"));
    run(s, in, raw().size(),
        [](const Buf& b) { return codecs::lzma::decompress_lzma2(b, raw().size()); });
}
void BM_blosc(benchmark::State& s, const char* cname, int shuffle) {
    const std::string name = std::string("data.blosc.") + cname + std::to_string(shuffle);
    const Buf& in = tool_file(
        name, py("import blosc; d=open('" + path("raw.bin") + "','rb').read()[:2**20]; open('" +
                 path(name) + "','wb').write(blosc.compress(d, typesize=2, clevel=5, shuffle=" +
                 std::to_string(shuffle) + ", cname='" + cname + "'))"));
    run(s, in, 1 << 20, [](const Buf& b) { return codecs::blosc::decompress_blosc(b); });
}
void BM_blosc_python3_blosc(benchmark::State& s, const char* cname, int shuffle) {
    const std::string name = std::string("data.blosc.") + cname + std::to_string(shuffle);
    if (tool_file(name, "false").empty()) { // written by BM_blosc, which runs first
        s.SkipWithError("encoder missing");
        return;
    }
    run_peer(s,
             peer_seconds("import blosc\nblosc.set_nthreads(1)\nd = open('" + path(name) +
                              "','rb').read()",
                          "blosc.decompress(d)"),
             1 << 20);
}
void BM_lzw(benchmark::State& s) {
    // A TIFF strip written by tiffcp; the strip is taken out by a short Python snippet.
    const Buf& in = tool_file(
        "data.lzw", py("import struct; d=open('" + path("raw.bin") +
                       "','rb').read()[:4*2**20]; "
                       "t=b'II*\\\\x00'+struct.pack('<I',8)+struct.pack('<H',9); "
                       "e=[(256,4,2048),(257,4,2048),(258,3,8),(259,3,1),(262,3,1),(273,4,8+2+9*12+"
                       "4),(277,3,1),(278,4,2048),(279,4,len(d))]; "
                       "t+=b''.join(struct.pack('<HHII',a,b,1,c) for a,b,c in "
                       "e)+struct.pack('<I',0)+d; open('" +
                       path("in.tif") + "','wb').write(t)") +
                        " && tiffcp -s -r 2048 -c lzw " + path("in.tif") + " " + path("out.tif") +
                        " && " +
                        py("import struct; t=open('" + path("out.tif") +
                           "','rb').read(); o=struct.unpack('<I',t[4:8])[0]; "
                           "n=struct.unpack('<H',t[o:o+2])[0]; "
                           "v={}; [v.__setitem__(struct.unpack('<H',t[o+2+12*i:o+4+12*i])[0], "
                           "struct.unpack('<I',t[o+10+12*i:o+14+12*i])[0]) for i in range(n)]; "
                           "open('" +
                           path("data.lzw") + "','wb').write(t[v[273]:v[273]+v[279]])"));
    run(s, in, 4 << 20, [](const Buf& b) { return codecs::decompress_lzw(b, 4 << 20); });
}
void BM_packbits(benchmark::State& s) {
    static const Buf in = [] {
        Buf out;
        const Buf& r = raw();
        for (std::size_t i = 0; i < (4u << 20); i += 128) {
            if ((i / 128) % 2) {
                out.push_back(static_cast<std::uint8_t>(-127));
                out.push_back(r[i]);
            } else {
                out.push_back(127);
                out.insert(out.end(), r.begin() + static_cast<std::ptrdiff_t>(i),
                           r.begin() + static_cast<std::ptrdiff_t>(i + 128));
            }
        }
        return out;
    }();
    run(s, in, 4 << 20, [](const Buf& b) { return codecs::decode_packbits(b, 4 << 20); });
}
void BM_lzf(benchmark::State& s) {
    // Literal runs of 32 and back-references of 264 bytes, alternating.
    static const Buf in = [] {
        Buf out;
        std::size_t produced = 0;
        while (produced < (4u << 20)) {
            out.push_back(31);
            for (int i = 0; i < 32; ++i)
                out.push_back(raw()[produced + static_cast<std::size_t>(i)]);
            out.insert(out.end(), {0xE0, 255, 31});
            produced += 32 + 264;
        }
        return out;
    }();
    static const std::size_t decoded = [] { return codecs::decompress_lzf(in, 0)->size(); }();
    run(s, in, decoded, [](const Buf& b) { return codecs::decompress_lzf(b, 0); });
}
void BM_jpeg8(benchmark::State& s) {
    const Buf& in = tool_file("picture.jpg", "cjpeg -quality 90 -outfile " + path("picture.jpg") +
                                                 " " + path(picture_ppm()));
    run(s, in, 2048 * 1536 * 3,
        [](const Buf& b) { return codecs::jpeg12::decode_jpeg(b, std::nullopt, 1 << 30, 0); });
}
void BM_jpeg8_ours(benchmark::State& s) {
    const Buf& in =
        tool_file("picture444.jpg", "cjpeg -quality 90 -sample 1x1 -outfile " +
                                        path("picture444.jpg") + " " + path(picture_ppm()));
    run(s, in, 2048 * 1536 * 3,
        [](const Buf& b) { return codecs::jpeg12::decode_12bit(b, std::nullopt, 1 << 30); });
}
void BM_jpeg2000(benchmark::State& s) {
    const Buf& in = tool_file("picture.j2k", "opj_compress -i " + path(picture_ppm()) + " -o " +
                                                 path("picture.j2k"));
    run(s, in, 2048 * 1536 * 3, [](const Buf& b) { return codecs::j2k::decode_j2k(b, 1 << 30); });
}
void BM_jpeg_xl(benchmark::State& s) {
    const Buf& in = tool_file("picture.jxl", "cjxl " + path(picture_ppm()) + " " +
                                                 path("picture.jxl") + " -d 1 -e 3");
    run(s, in, 2048 * 1536 * 3, [](const Buf& b) { return codecs::decode_jpeg_xl(b, 1 << 30); });
}
void BM_webp(benchmark::State& s) {
    const Buf& in = tool_file("picture.webp", "cwebp -quiet -q 90 " + path(picture_ppm()) + " -o " +
                                                  path("picture.webp"));
    run(s, in, 2048 * 1536 * 3, [](const Buf& b) { return codecs::webp::decode_webp(b, 1 << 30); });
}

BENCHMARK(BM_zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_zstd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lz4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lz4_own_decoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lz4_python3_lz4)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lzma2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_blosc, blosclz_shuffle, "blosclz", 1)

    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_blosc_python3_blosc, blosclz_shuffle, "blosclz", 1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_blosc, lz4_shuffle, "lz4", 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_blosc_python3_blosc, lz4_shuffle, "lz4", 1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_blosc, snappy_shuffle, "snappy", 1)

    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_blosc_python3_blosc, snappy_shuffle, "snappy", 1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_blosc, zstd_bitshuffle, "zstd", 2)

    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_blosc_python3_blosc, zstd_bitshuffle, "zstd", 2)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lzw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_packbits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lzf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_jpeg8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_jpeg8_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_jpeg2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_jpeg_xl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_webp)->Unit(benchmark::kMillisecond);

} // namespace
