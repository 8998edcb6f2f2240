// Pages built byte by byte: sample forms the peers do not write, refusals and damaged files.
// Specs name only the fields a case sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/testing/oracle.hpp"
#include <zlib.h>

#include "codecs/jpeg.hpp"
#include "codecs/jpeg_test_encoder.hpp"
#include "core/parallel/pool.hpp"
#include "core/source/local_fs.hpp"
#include "core/source/temp_dir_for_tests.hpp"
#include "tiff/decode.hpp"
#include "tiff/files.hpp"
#include "tiff/sample_type.hpp"
#include "tiff/test_tiff_builder.hpp"

namespace tarnwhistle::tiff {
namespace {

using testing::TiffBuilder;
using Buf = std::vector<std::uint8_t>;

std::string message_of(const core::Error& e) {
    return core::error::display_error(e);
}

struct PageSpec {
    std::uint32_t width = 1, height = 1;
    std::uint16_t spp = 1, bits = 8, format = 1, compression = 1, predictor = 1;
    std::uint32_t rows_per_strip = 0; // 0: one strip
    std::uint32_t tile = 0;           // tile width and length; 0: strips
    bool big_endian = false;
    std::vector<Buf> chunks;
    std::vector<TiffBuilder::Entry> extra;
    std::vector<std::uint64_t> forced_offsets; // replace the chunk offsets when not empty
    std::vector<std::uint64_t> forced_counts;
};

struct Built {
    TiffContainer container;
    PageLayout page;
};

Built build(const PageSpec& s) {
    TiffBuilder b(false, s.big_endian);
    std::vector<std::uint64_t> offsets, counts;
    for (const Buf& c : s.chunks) {
        offsets.push_back(c.empty() ? 0 : b.append(c));
        counts.push_back(c.size());
    }
    if (!s.forced_offsets.empty()) offsets = s.forced_offsets;
    if (!s.forced_counts.empty()) counts = s.forced_counts;
    std::vector<TiffBuilder::Entry> e = {b.num(256, 4, {s.width}), b.num(257, 4, {s.height}),
                                         b.num(258, 3, {s.bits}),  b.num(259, 3, {s.compression}),
                                         b.num(277, 3, {s.spp}),   b.num(317, 3, {s.predictor}),
                                         b.num(339, 3, {s.format})};
    if (s.tile) {
        e.push_back(b.num(322, 4, {s.tile}));
        e.push_back(b.num(323, 4, {s.tile}));
        e.push_back(b.num(324, 4, offsets));
        e.push_back(b.num(325, 4, counts));
    } else {
        e.push_back(b.num(273, 4, offsets));
        e.push_back(b.num(279, 4, counts));
        if (s.rows_per_strip) e.push_back(b.num(278, 4, {s.rows_per_strip}));
    }
    e.insert(e.end(), s.extra.begin(), s.extra.end());
    b.set_first(b.ifd(e));
    auto bytes = core::Bytes::copy_of(b.data);
    auto c = container::read_container(
        "built.tif", TiffReader::from_bytes(core::SharedBytes(std::move(*bytes)), "built.tif"));
    EXPECT_TRUE(c);
    auto page = container::page_layout(c->ifds.at(0), c->big_endian);
    EXPECT_TRUE(page) << message_of(page.error());
    return Built{std::move(*c), std::move(*page)};
}

core::Result<core::Bytes> plane_of(const PageSpec& s, std::optional<std::uint16_t> sample = {}) {
    Built b = build(s);
    return decode::read_plane(b.container.reader, b.page, sample);
}

template <class T> std::vector<T> values(const core::Bytes& b) {
    std::vector<T> out(b.size() / sizeof(T));
    std::memcpy(out.data(), b.data(), out.size() * sizeof(T));
    return out;
}

// Packs values most significant bit first, each row starting on a byte boundary.
Buf pack(const std::vector<std::uint32_t>& v, unsigned bits, std::size_t per_row) {
    Buf out;
    for (std::size_t r = 0; r < v.size() / per_row; ++r) {
        std::uint64_t acc = 0;
        unsigned held = 0;
        for (std::size_t k = 0; k < per_row; ++k) {
            acc = (acc << bits) | (v[r * per_row + k] & ((1u << bits) - 1));
            held += bits;
            while (held >= 8) {
                out.push_back(static_cast<std::uint8_t>(acc >> (held - 8)));
                held -= 8;
            }
        }
        if (held) out.push_back(static_cast<std::uint8_t>(acc << (8 - held)));
    }
    return out;
}

TEST(SampleForms, PackedBitsWidenSignedAndReversed) {
    const std::vector<std::uint32_t> v12 = {0, 1, 4095, 2048, 77, 3000, 5, 6, 7, 8};
    PageSpec s{.width = 5, .height = 2, .bits = 12, .chunks = {pack(v12, 12, 5)}};
    auto plane = plane_of(s);
    ASSERT_TRUE(plane) << message_of(plane.error());
    EXPECT_EQ(values<std::uint16_t>(*plane), std::vector<std::uint16_t>(v12.begin(), v12.end()));

    // 4-bit signed, bits stored least significant first (FillOrder 2).
    const std::vector<std::uint32_t> v4 = {7, 8, 15, 1, 0, 9};
    Buf packed = pack(v4, 4, 3);
    for (auto& byte : packed) {
        std::uint8_t r = 0;
        for (int k = 0; k < 8; ++k)
            r = static_cast<std::uint8_t>(r | (((byte >> k) & 1) << (7 - k)));
        byte = r;
    }
    TiffBuilder names;
    PageSpec t{.width = 3,
               .height = 2,
               .bits = 4,
               .format = 2,
               .chunks = {packed},
               .extra = {names.num(266, 3, {2})}};
    auto signed_plane = plane_of(t);
    ASSERT_TRUE(signed_plane);
    EXPECT_EQ(values<std::int8_t>(*signed_plane), (std::vector<std::int8_t>{7, -8, -1, 1, 0, -7}));
}

TEST(SampleForms, Float24AndComplexIntegersBigEndian) {
    PageSpec f{.width = 3,
               .bits = 24,
               .format = 3,
               .chunks = {{0x00, 0x00, 0x3F, 0x00, 0x00, 0x7F, 0x01, 0x00, 0xFF}}};
    auto floats = plane_of(f);
    ASSERT_TRUE(floats);
    auto got = values<float>(*floats);
    EXPECT_EQ(got[0], 1.0f);
    EXPECT_TRUE(std::isinf(got[1]) && got[1] > 0);
    EXPECT_TRUE(std::isnan(got[2]));

    PageSpec c{.width = 2,
               .bits = 32,
               .format = 5,
               .big_endian = true,
               .chunks = {{0x00, 0x03, 0xFF, 0xFE, 0x80, 0x00, 0x00, 0x01}}};
    auto complex = plane_of(c);
    ASSERT_TRUE(complex) << message_of(complex.error());
    EXPECT_EQ(values<float>(*complex), (std::vector<float>{3, -2, -32768, 1}));
}

TEST(Chunks, SparseMissingTruncatedAndOutOfRange) {
    PageSpec sparse{.width = 4, .height = 4, .rows_per_strip = 2, .chunks = {Buf{}, Buf(8, 9)}};
    Built b = build(sparse);
    auto plane = decode::read_plane(b.container.reader, b.page, std::nullopt);
    ASSERT_TRUE(plane);
    EXPECT_EQ(values<std::uint8_t>(*plane)[0], 0);
    b.page.missing_chunk_fill = 255;
    plane = decode::read_plane(b.container.reader, b.page, std::nullopt);
    EXPECT_EQ(values<std::uint8_t>(*plane)[0], 255);
    EXPECT_EQ(values<std::uint8_t>(*plane)[15], 9);

    PageSpec few{.width = 4, .height = 4, .rows_per_strip = 2, .chunks = {Buf(8, 1)}};
    EXPECT_EQ(message_of(plane_of(few).error()),
              "tiff: corrupt file: chunk 1 is missing: the page lists 1 offsets and 1 byte counts "
              "but its geometry needs 2");

    PageSpec past{.width = 4, .height = 4, .chunks = {Buf(16, 1)}, .forced_counts = {0xFFFFFFF0}};
    auto e = plane_of(past);
    ASSERT_FALSE(e);
    EXPECT_NE(message_of(e.error()).find("runs past the end of the file"), std::string::npos);
    EXPECT_NE(message_of(e.error()).find("the file is truncated"), std::string::npos);

    PageSpec rgb{.width = 2, .spp = 3, .chunks = {Buf(6, 1)}};
    EXPECT_EQ(message_of(plane_of(rgb, 3).error()),
              "usage error: sample 3 out of range (page has 3 samples)");
    EXPECT_TRUE(plane_of(rgb, 2));

    PageSpec huge{.width = 65536, .height = 65537, .chunks = {Buf(1, 1)}};
    EXPECT_EQ(message_of(plane_of(huge).error()),
              "tiff: unsupported feature: a 65536\u00d765537 plane larger than 4 GiB");
}

TEST(Chunks, RefusalsNameTheFeature) {
    struct Case {
        PageSpec spec;
        std::string message;
    };
    TiffBuilder n;
    const std::vector<Case> cases = {
        {PageSpec{.compression = 3, .chunks = {Buf(1, 1)}},
         "tiff: unsupported feature: TIFF compression 3 (code-3)"},
        {PageSpec{.width = 2,
                  .spp = 3,
                  .compression = 8,
                  .chunks = {Buf(6, 1)},
                  .extra = {n.num(262, 3, {6})}},
         "tiff: unsupported feature: YCbCr samples outside JPEG compression"},
        {PageSpec{.bits = 16, .format = 3, .predictor = 2, .chunks = {Buf(2, 1)}},
         "tiff: unsupported feature: predictor 2 with 16-bit samples"},
        {PageSpec{.predictor = 5, .chunks = {Buf(1, 1)}}, "tiff: unsupported feature: predictor 5"},
        {PageSpec{.compression = 34887, .chunks = {Buf(1, 1)}},
         "tiff: unsupported feature: lerc chunks"},
        {PageSpec{.compression = 50001, .predictor = 2, .chunks = {Buf(1, 1)}},
         "tiff: unsupported feature: predictor 2 with webp"},
        {PageSpec{.bits = 12, .compression = 5, .chunks = {Buf(2, 1)}}, ""},
    };
    for (const Case& c : cases) {
        auto r = plane_of(c.spec);
        if (c.message.empty()) continue;
        ASSERT_FALSE(r) << c.message;
        EXPECT_EQ(message_of(r.error()), c.message);
    }
}

// A chunk whose codec output runs past the chunk is cut at the chunk's size; with LZW the codec
// stops there instead of decoding the rest.
TEST(Chunks, DecodedDataIsCutToTheChunk) {
    // Deflate of 64 bytes of 7, declared as a 4 × 4 page.
    const Buf source(64, 7);
    Buf deflated(128);
    uLongf size = deflated.size();
    ASSERT_EQ(compress(deflated.data(), &size, source.data(), source.size()), Z_OK);
    deflated.resize(size);
    PageSpec s{.width = 4, .height = 4, .compression = 8, .chunks = {deflated}};
    auto plane = plane_of(s);
    ASSERT_TRUE(plane) << message_of(plane.error());
    EXPECT_EQ(values<std::uint8_t>(*plane), std::vector<std::uint8_t>(16, 7));
}

TEST(Regions, ChecksAndUncompressedShortStrips) {
    PageSpec s{.width = 4, .height = 4, .chunks = {Buf(8, 3)}};
    Built b = build(s);
    decode::ChunkCache cache;
    auto region = [&](core::Region r) {
        return decode::read_region(b.container.reader, b.page, std::nullopt, r, cache, 0);
    };
    EXPECT_EQ(message_of(region({0, 0, 0, 1}).error()),
              "usage error: region 0,0,0,1 is empty; width and height must be at least 1");
    EXPECT_NE(
        message_of(region({1, 0, 4, 1}).error()).find("extends past the page, which is 4 x 4"),
        std::string::npos);
    auto top = region({0, 0, 4, 2});
    ASSERT_TRUE(top);
    EXPECT_EQ(values<std::uint8_t>(*top), std::vector<std::uint8_t>(8, 3));
    EXPECT_EQ(
        message_of(region({0, 1, 4, 2}).error()),
        "tiff: corrupt file: uncompressed chunk 0 holds 8 bytes, fewer than its 4x4 geometry");
}

TEST(Eer, CountsHitsAndRunsPastTheEnd) {
    const EerCoding coding{7, 2, 2};
    auto hit = eer::decode_eer_strip(Buf{0, 0}, 2, 2, coding);
    ASSERT_TRUE(hit);
    EXPECT_EQ((*hit)[0], 1);
    // Run 127 (the continue code, no hit), then a run of 2 with a hit at pixel 129.
    auto run = eer::decode_eer_strip(Buf{0x7F, 0x01, 0x00, 0x00}, 140, 1, coding);
    ASSERT_TRUE(run);
    EXPECT_EQ((*run)[129], 1);
    EXPECT_EQ((*run)[0], 0);
    auto past = eer::decode_eer_strip(Buf{0x7F, 0x7F, 0x00, 0x00}, 100, 1, coding);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error(), "EER events run past the end of the strip (pixel 127 of 100, bit 0)");
}

std::vector<std::uint16_t> picture(std::uint32_t w, std::uint32_t h, unsigned comps, unsigned max) {
    std::vector<std::uint16_t> v(static_cast<std::size_t>(w) * h * comps);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<std::uint16_t>((i * 37 + (i / w) * 11) % (max + 1));
    return v;
}

// 12-bit JPEG tiles, the last column and row clipped: each tile equals the codec's own decode.
TEST(ImageCodecs, TwelveBitJpegTiles) {
    const std::uint32_t tile = 16, w = 40, h = 20;
    std::vector<Buf> tiles;
    std::vector<std::uint16_t> expected(w * h);
    for (std::uint32_t ty = 0; ty < 2; ++ty)
        for (std::uint32_t tx = 0; tx < 3; ++tx) {
            codecs::testing::JpegEncodeOptions o;
            o.precision = 12;
            o.width = tile;
            o.height = tile;
            o.quant = 2;
            Buf stream = codecs::testing::encode_jpeg(picture(tile, tile, 1, 4095), o);
            auto d = codecs::jpeg12::decode_jpeg(stream, std::nullopt, 1 << 20, 0);
            ASSERT_TRUE(d);
            auto px = values<std::uint16_t>(d->data);
            for (std::uint32_t y = 0; y < tile && ty * tile + y < h; ++y)
                for (std::uint32_t x = 0; x < tile && tx * tile + x < w; ++x)
                    expected[(ty * tile + y) * w + tx * tile + x] = px[y * tile + x];
            tiles.push_back(stream);
        }
    PageSpec s{
        .width = w, .height = h, .bits = 12, .compression = 7, .tile = tile, .chunks = tiles};
    auto plane = plane_of(s);
    ASSERT_TRUE(plane) << message_of(plane.error());
    EXPECT_EQ(values<std::uint16_t>(*plane), expected);
}

TEST(ImageCodecs, JpegTilesWhoseDataEndsEarlyAreRefused) {
    // A tile cut inside its coded data would decode to a part image over zeros or grey; the read
    // says so instead, for the 8-bit (libjpeg-turbo) and the 12-bit route alike.
    for (const unsigned bits : {8u, 12u}) {
        codecs::testing::JpegEncodeOptions o;
        o.precision = bits;
        o.width = 32;
        o.height = 32;
        const std::uint16_t maxv = bits == 8 ? 255 : 4095;
        const Buf whole = codecs::testing::encode_jpeg(picture(32, 32, 1, maxv), o);
        Buf cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
        cut.insert(cut.end(), {0xFF, 0xD9});
        const auto bits16 = static_cast<std::uint16_t>(bits);
        PageSpec good{.width = 32,
                      .height = 32,
                      .bits = bits16,
                      .compression = 7,
                      .tile = 32,
                      .chunks = {whole}};
        ASSERT_TRUE(plane_of(good)) << bits;
        PageSpec bad = good;
        bad.chunks = {cut};
        const auto plane = plane_of(bad);
        ASSERT_FALSE(plane) << bits;
        EXPECT_NE(message_of(plane.error())
                      .find("chunk 0: JPEG data ends before the image is "
                            "complete"),
                  std::string::npos)
            << message_of(plane.error());
    }
}

// Tiles written by the codecs' command-line encoders, losslessly, so the plane equals the source.
class ToolTiles : public ::testing::Test {
protected:
    static bool run(const std::string& cmd) {
        return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
    }
    static Buf tile_via(const std::string& tool_cmd, const std::string& out_path) {
        if (!run(tool_cmd)) return {};
        std::ifstream f(out_path, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
    // Writes a w × h 8-bit grey or RGB picture as PGM/PPM and answers its path.
    static std::string write_pnm(const core::testing::TempDir& dir, const std::string& name,
                                 const std::vector<std::uint8_t>& px, std::uint32_t w,
                                 std::uint32_t h, unsigned comps) {
        std::string text = fmt::format("P{}\n{} {}\n255\n", comps == 1 ? 5 : 6, w, h);
        text.append(px.begin(), px.end());
        return dir.write(name, text);
    }
};

TEST_F(ToolTiles, Jpeg2000AndJpegXlDecodeToTheSource) {
    core::testing::TempDir dir;
    const std::uint32_t tile = 32, w = 50, h = 40;
    for (const std::uint16_t compression : {std::uint16_t{33005}, std::uint16_t{50002}}) {
        SCOPED_TRACE(compression);
        std::vector<Buf> tiles;
        std::vector<std::uint8_t> expected(w * h * 3);
        for (std::uint32_t ty = 0; ty < 2; ++ty)
            for (std::uint32_t tx = 0; tx < 2; ++tx) {
                std::vector<std::uint8_t> px(tile * tile * 3);
                for (std::size_t i = 0; i < px.size(); ++i)
                    px[i] = static_cast<std::uint8_t>((i * 7 + tx * 50 + ty * 90) % 256);
                const std::string name = fmt::format("t{}{}", tx, ty);
                const std::string in = write_pnm(dir, name + ".ppm", px, tile, tile, 3);
                const std::string out = dir / (name + (compression == 33005 ? ".j2k" : ".jxl"));
                Buf stream = compression == 33005
                                 ? tile_via(fmt::format("opj_compress -i {} -o {}", in, out), out)
                                 : tile_via(fmt::format("cjxl -d 0 {} {}", in, out), out);
                TW_REQUIRE_ORACLE(!stream.empty(), "opj_compress or cjxl");
                tiles.push_back(stream);
                for (std::uint32_t y = 0; y < tile && ty * tile + y < h; ++y)
                    for (std::uint32_t x = 0; x < tile && tx * tile + x < w; ++x)
                        std::memcpy(&expected[((ty * tile + y) * w + tx * tile + x) * 3],
                                    &px[(y * tile + x) * 3], 3);
            }
        TiffBuilder n;
        PageSpec s{.width = w,
                   .height = h,
                   .spp = 3,
                   .compression = compression,
                   .tile = tile,
                   .chunks = tiles,
                   .extra = {n.num(262, 3, {2})}};
        auto plane = plane_of(s);
        ASSERT_TRUE(plane) << message_of(plane.error());
        EXPECT_TRUE(values<std::uint8_t>(*plane) == expected);
    }
}

// A lossy JPEG 2000 tile decodes to what the codec's own command-line decoder gives.
TEST_F(ToolTiles, LossyJpeg2000MatchesOpjDecompress) {
    core::testing::TempDir dir;
    const std::uint32_t tile = 32;
    std::vector<std::uint8_t> px(tile * tile * 3);
    for (std::size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<std::uint8_t>((i * 13 + (i / 96) * 7) % 256);
    const std::string in = write_pnm(dir, "t.ppm", px, tile, tile, 3);
    const Buf stream =
        tile_via(fmt::format("opj_compress -r 20 -i {} -o {}", in, dir / "t.j2k"), dir / "t.j2k");
    TW_REQUIRE_ORACLE(!stream.empty(), "opj_compress (libopenjp2-tools)");
    const Buf ppm = tile_via(
        fmt::format("opj_decompress -i {} -o {}", dir / "t.j2k", dir / "d.ppm"), dir / "d.ppm");
    ASSERT_GE(ppm.size(), px.size());
    const Buf expected(ppm.end() - static_cast<std::ptrdiff_t>(px.size()), ppm.end());
    EXPECT_NE(expected, px); // lossy indeed
    TiffBuilder n;
    PageSpec s{.width = tile,
               .height = tile,
               .spp = 3,
               .compression = 34712,
               .tile = tile,
               .chunks = {stream},
               .extra = {n.num(262, 3, {2})}};
    auto plane = plane_of(s);
    ASSERT_TRUE(plane) << message_of(plane.error());
    const auto got = values<std::uint8_t>(*plane);
    int worst = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
        worst = std::max(worst, std::abs(int{got[i]} - int{expected[i]}));
    EXPECT_LE(worst, 1);
}

// Hostile chunk tables: a million chunks of huge counts fail at the first read, fast.
TEST(Hostile, HugeChunkTablesFailFast) {
    PageSpec s{
        .width = 1u << 20, .height = 1u << 20, .compression = 8, .tile = 16, .chunks = {Buf(4, 1)}};
    s.forced_offsets = std::vector<std::uint64_t>(1000, 8);
    s.forced_counts = std::vector<std::uint64_t>(1000, 0xFFFFFFFF);
    Built b = build(s);
    decode::ChunkCache cache;
    const auto start = std::chrono::steady_clock::now();
    auto r =
        decode::read_region(b.container.reader, b.page, std::nullopt, {0, 0, 4096, 64}, cache, 0);
    ASSERT_FALSE(r);
    EXPECT_NE(message_of(r.error()).find("runs past the end of the file"), std::string::npos);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)); // hang guard only
}

TEST(FileSet, MissingAndFailedMembersKeepTheirFailure) {
    core::testing::TempDir dir;
    const std::string bad = dir.write("bad.tif", "not a tiff at all");
    TiffFileSet set = {MemberFile{{}, {}, dir / "gone.tif", "gone.tif", {}, false},
                       MemberFile{{}, {}, bad, "bad.tif", {}, false}};
    const auto& fs = *core::LocalFs::shared();
    auto gone = files::open_member_file(set[0], fs);
    ASSERT_FALSE(gone);
    EXPECT_EQ(message_of(gone.error()),
              fmt::format("tiff: corrupt file: file 'gone.tif' of the data set is missing (looked "
                          "for {})",
                          dir / "gone.tif"));
    EXPECT_EQ(message_of(files::open_member_file(set[0], fs).error()), message_of(gone.error()));
    auto first = files::open_member_file(set[1], fs);
    ASSERT_FALSE(first);
    EXPECT_NE(message_of(first.error()).find("missing TIFF signature"), std::string::npos);
    EXPECT_EQ(message_of(files::open_member_file(set[1], fs).error()),
              "tiff: corrupt file: 'bad.tif': " + message_of(first.error()));
    EXPECT_EQ(message_of(files::page_layout_of(set, {}, 2, 0).error()),
              "tiff: corrupt file: file #2 of the set is not open");
    EXPECT_EQ(files::file_name("/data/x.ome.tiff"), "x.ome.tiff");
    EXPECT_EQ(files::file_name("dir/"), "dir");
    EXPECT_EQ(files::file_name("a/.."), "");
}

} // namespace
} // namespace tarnwhistle::tiff

namespace tarnwhistle::tiff {
namespace {

// One grey JPEG strip with restart markers read as NDPI restart-interval tiles: the plane equals
// the whole stream decoded at once, and a region decodes only the intervals it meets.
TEST(Ndpi, RestartIntervalTilesDecodeLikeTheWholeStrip) {
    const std::uint32_t w = 64, h = 32;
    codecs::testing::JpegEncodeOptions o;
    o.precision = 8;
    o.width = w;
    o.height = h;
    o.quant = 2;
    o.restart_interval = 2;
    std::vector<std::uint16_t> px = picture(w, h, 1, 255);
    const Buf stream = codecs::testing::encode_jpeg(px, o);
    auto whole = codecs::jpeg12::decode_jpeg(stream, std::nullopt, 1 << 20, 0);
    ASSERT_TRUE(whole);
    // Interval starts: just after the start-of-scan segment, then after every restart marker.
    std::vector<std::uint64_t> restarts;
    std::size_t p = 2;
    while (!(stream[p] == 0xFF && stream[p + 1] == 0xDA))
        p += 2 + ((stream[p + 2] << 8) | stream[p + 3]);
    restarts.push_back(p + 2 + ((stream[p + 2] << 8) | stream[p + 3]));
    for (std::size_t i = restarts[0]; i + 1 < stream.size(); ++i)
        if (stream[i] == 0xFF && stream[i + 1] >= 0xD0 && stream[i + 1] <= 0xD7)
            restarts.push_back(i + 2);
    ASSERT_EQ(restarts.size(), 16u); // 4 x 4 intervals of 16 x 8 pixels
    TiffBuilder n;
    PageSpec s{.width = w,
               .height = h,
               .compression = 7,
               .chunks = {stream},
               .extra = {n.num(65426, 4, restarts)}};
    Built b = build(s);
    ASSERT_TRUE(b.page.restart_offsets);
    auto plane = decode::read_plane(b.container.reader, b.page, std::nullopt);
    ASSERT_TRUE(plane) << message_of(plane.error());
    EXPECT_TRUE(values<std::uint8_t>(*plane) == values<std::uint8_t>(whole->data));

    decode::ChunkCache cache;
    auto region =
        decode::read_region(b.container.reader, b.page, std::nullopt, {20, 9, 10, 5}, cache, 0);
    ASSERT_TRUE(region) << message_of(region.error());
    EXPECT_EQ(cache.entries(), 1u); // one 16 x 8 interval holds the whole rectangle
    EXPECT_EQ(values<std::uint8_t>(*region)[0], values<std::uint8_t>(whole->data)[9 * w + 20]);

    restarts.pop_back();
    PageSpec short_list{.width = w,
                        .height = h,
                        .compression = 7,
                        .chunks = {stream},
                        .extra = {n.num(65426, 4, restarts)}};
    EXPECT_EQ(message_of(plane_of(short_list).error()),
              "tiff: corrupt file: NDPI JPEG header: 15 restart offsets for a 4 x 4 grid of 16x8 "
              "intervals");
}

TEST(OldJpeg, TablesAreRequiredAndBaseline) {
    TiffBuilder n;
    PageSpec lossless{.compression = 6, .chunks = {Buf(4, 1)}, .extra = {n.num(512, 3, {14})}};
    EXPECT_EQ(message_of(plane_of(lossless).error()),
              "tiff: unsupported feature: old-style JPEG process 14 (lossless)");
    PageSpec bare{.compression = 6, .chunks = {Buf(4, 1)}, .extra = {n.num(513, 4, {8})}};
    auto e = plane_of(bare);
    ASSERT_FALSE(e);
    EXPECT_EQ(*e.error().as<core::UnsupportedError>()->hint,
              "This old-style JPEG page stores one JPEGInterchangeFormat stream instead of "
              "per-component tables; that layout is not decoded. Re-save the file with new-style "
              "JPEG (compression 7).");
    PageSpec zero_codes{.compression = 6,
                        .chunks = {Buf(80, 0)},
                        .extra = {n.num(519, 4, {8}), n.num(520, 4, {8}), n.num(521, 4, {8})}};
    EXPECT_EQ(message_of(plane_of(zero_codes).error()),
              "tiff: corrupt file: old-style JPEG Huffman table with 0 codes");
}

} // namespace
} // namespace tarnwhistle::tiff

namespace tarnwhistle::tiff {
namespace {

TEST(Colour, YcbcrToRgbAndJpegColourDecisions) {
    PageLayout page;
    Buf px = {128, 128, 128, 0, 128, 255};
    chunk_codecs::ycbcr_to_rgb(px, page);
    EXPECT_EQ(px, (Buf{128, 128, 128, 178, 0, 0}));
    page.reference_black_white = {0, 0, 128, 255, 128, 255}; // black = white: defaults instead
    Buf same = {0, 128, 255};
    chunk_codecs::ycbcr_to_rgb(same, page);
    EXPECT_EQ(same, (Buf{178, 0, 0}));

    const std::array<std::uint8_t, 3> rgb_ids = {'R', 'G', 'B'}, numbered = {1, 2, 3};
    auto t = decode::jpeg_colour_transform(1, 6, 3, rgb_ids, false, std::nullopt);
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->convert);
    EXPECT_TRUE(decode::jpeg_colour_transform(1, 6, 3, numbered, false, std::nullopt)->convert);
    auto ambiguous = decode::jpeg_colour_transform(1, 2, 3, numbered, false, 1);
    EXPECT_FALSE(ambiguous->convert);
    EXPECT_TRUE(ambiguous->colour_ambiguous);
    EXPECT_EQ(message_of(decode::jpeg_colour_transform(2, 6, 3, numbered, false, {}).error()),
              "tiff: unsupported feature: JPEG-compressed YCbCr stored as separate sample planes "
              "(PlanarConfiguration 2)");
    EXPECT_EQ(message_of(decode::jpeg_colour_transform(1, 1, 4, numbered, false, {}).error()),
              "tiff: unsupported feature: a JPEG stream with 4 components");
}

// Tiles of the last tile row stored only as deep as the image are padded; shorter ones fail.
TEST(Chunks, EdgeTilesStoredShortArePadded) {
    PageSpec s{.width = 10,
               .height = 10,
               .tile = 8,
               .chunks = {Buf(64, 1), Buf(64, 2), Buf(16, 3), Buf(16, 4)}};
    auto plane = plane_of(s);
    ASSERT_TRUE(plane) << message_of(plane.error());
    const auto v = values<std::uint8_t>(*plane);
    EXPECT_EQ(v[9 * 10 + 9], 4);
    EXPECT_EQ(v[8 * 10 + 0], 3);
    s.chunks[3] = Buf(15, 4);
    EXPECT_EQ(message_of(plane_of(s).error()),
              "tiff: corrupt file: chunk 3 decodes to 15 bytes, expected 64");
}

TEST(Predictors, FloatPredictorRestoresLittleEndianFloats) {
    // Two floats per row, the byte planes most significant first, then differenced.
    const float in[2] = {1.5f, -2.25f};
    Buf planes(8);
    for (int k = 0; k < 2; ++k) {
        std::uint32_t bits;
        std::memcpy(&bits, &in[k], 4);
        for (int j = 0; j < 4; ++j)
            planes[2 * (3 - j) + k] = static_cast<std::uint8_t>(bits >> (8 * j));
    }
    for (std::size_t k = planes.size() - 1; k >= 1; --k)
        planes[k] = static_cast<std::uint8_t>(planes[k] - planes[k - 1]);
    decode::undo_float_predictor(planes.data(), planes.size(), 8, 1, 4);
    float out[2];
    std::memcpy(out, planes.data(), 8);
    EXPECT_EQ(out[0], 1.5f);
    EXPECT_EQ(out[1], -2.25f);
}

} // namespace
} // namespace tarnwhistle::tiff

namespace tarnwhistle::tiff {
namespace {

// Large planes go to the work pool chunk by chunk, uncompressed ones too: each worker reads,
// decodes and places its chunk. The answer must not depend on the pool, and a damaged plane must
// report its lowest damaged chunk whichever worker met the damage first.
TEST(Chunks, LargePlanesOnThePoolMatchOneThread) {
    auto single = core::parallel::ThreadPool::create(1, "chunk-test");
    ASSERT_TRUE(single);
    constexpr std::uint32_t kSide = 1536, kTile = 256; // 4.5 MiB of 16-bit samples
    Buf image(std::size_t{kSide} * kSide * 2);
    for (std::uint32_t y = 0; y < kSide; ++y)
        for (std::uint32_t x = 0; x < kSide; ++x) {
            const auto v = static_cast<std::uint16_t>(x * 7 + y * 3 + (x * y) % 13);
            std::memcpy(image.data() + (std::size_t{y} * kSide + x) * 2, &v, 2);
        }
    const auto tiles = [&](bool deflate) {
        std::vector<Buf> out;
        for (std::uint32_t ty = 0; ty < kSide; ty += kTile)
            for (std::uint32_t tx = 0; tx < kSide; tx += kTile) {
                Buf tile;
                for (std::uint32_t y = ty; y < ty + kTile; ++y) {
                    const auto* row = image.data() + (std::size_t{y} * kSide + tx) * 2;
                    tile.insert(tile.end(), row, row + kTile * 2);
                }
                if (deflate) {
                    uLongf n = compressBound(static_cast<uLong>(tile.size()));
                    Buf z(n);
                    EXPECT_EQ(compress2(z.data(), &n, tile.data(), tile.size(), 6), Z_OK);
                    z.resize(n);
                    tile = std::move(z);
                }
                out.push_back(std::move(tile));
            }
        return out;
    };
    std::vector<Buf> strips;
    for (std::uint32_t y = 0; y < kSide; y += 64)
        strips.emplace_back(image.begin() + std::ptrdiff_t{y} * kSide * 2,
                            image.begin() + std::ptrdiff_t{y + 64} * kSide * 2);
    const PageSpec base{.width = kSide, .height = kSide, .bits = 16};
    PageSpec strip_spec = base, raw_tiles = base, deflate_tiles = base;
    strip_spec.rows_per_strip = 64;
    strip_spec.chunks = strips;
    raw_tiles.tile = kTile;
    raw_tiles.chunks = tiles(false);
    deflate_tiles.tile = kTile;
    deflate_tiles.compression = 8;
    deflate_tiles.chunks = tiles(true);
    for (const PageSpec* spec : {&strip_spec, &raw_tiles, &deflate_tiles}) {
        Built b = build(*spec);
        auto pooled = decode::read_plane(b.container.reader, b.page, std::nullopt);
        ASSERT_TRUE(pooled) << message_of(pooled.error());
        EXPECT_TRUE(Buf(pooled->data(), pooled->data() + pooled->size()) == image);
        auto serial = (*single)->install(
            [&] { return decode::read_plane(b.container.reader, b.page, std::nullopt); });
        ASSERT_TRUE(serial);
        EXPECT_TRUE(Buf(serial->data(), serial->data() + serial->size()) == image);
    }

    PageSpec damaged = deflate_tiles;
    damaged.chunks[5].resize(damaged.chunks[5].size() / 2); // cut short
    damaged.chunks[20] = Buf(300, 0xEE);                    // not deflate at all
    damaged.chunks[33].resize(10);
    Built b = build(damaged);
    const std::string first = "chunk 5: zlib: incomplete deflate stream";
    auto pooled = decode::read_plane(b.container.reader, b.page, std::nullopt);
    ASSERT_FALSE(pooled);
    EXPECT_NE(message_of(pooled.error()).find(first), std::string::npos)
        << message_of(pooled.error());
    auto serial = (*single)->install(
        [&] { return decode::read_plane(b.container.reader, b.page, std::nullopt); });
    ASSERT_FALSE(serial);
    EXPECT_EQ(message_of(serial.error()), message_of(pooled.error()));
}

} // namespace
} // namespace tarnwhistle::tiff
