#include "zarr_store/store.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/source/temp_dir_for_tests.hpp"
#include "zarr_store/chunk_codec.hpp"
#include "zarr_store/document.hpp"

namespace tarnwhistle::zarr_store {
namespace {

using core::testing::TempDir;
namespace fs = std::filesystem;

std::shared_ptr<Store> open_store(const TempDir& dir) {
    auto s = Store::open(dir.path());
    EXPECT_TRUE(s.has_value());
    return *s;
}

std::vector<std::uint8_t> ramp_u16(std::size_t n, std::uint16_t seed) {
    std::vector<std::uint8_t> out(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        const auto v = static_cast<std::uint16_t>(i * 7 + seed);
        out[2 * i] = static_cast<std::uint8_t>(v);
        out[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    return out;
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

Array plane_array(std::shared_ptr<Store> store, Compressor c, std::uint64_t h, std::uint64_t w,
                  std::uint64_t chunk) {
    auto meta = describe_array({1, 2, 1, h, w}, {1, 1, 1, std::min(h, chunk), std::min(w, chunk)},
                               DataType::Uint16, c, 5, {"t", "c", "z", "y", "x"});
    EXPECT_TRUE(meta.has_value());
    auto a = Array::create(store, "/img/0", *meta);
    EXPECT_TRUE(a.has_value());
    EXPECT_TRUE(a->store_metadata().has_value());
    return *a;
}

// A 1000 × 700 plane in 512² chunks: four chunk files whose edge parts hold the fill value, and a
// read-back equal to what was stored, for both codec chains.
TEST(ZarrStore, PlaneRoundTripsThroughEdgeChunks) {
    for (const auto c : {Compressor::None, Compressor::Gzip}) {
        TempDir dir;
        const auto store = open_store(dir);
        const Array a = plane_array(store, c, 700, 1000, 512);
        const auto data = ramp_u16(700 * 1000, 3);
        const std::uint64_t start[] = {0, 1, 0, 0, 0};
        const std::uint64_t extent[] = {1, 1, 1, 700, 1000};
        ASSERT_TRUE(a.store_subset(start, extent, data).has_value());
        const fs::path chunks = fs::path(dir.path()) / "img/0/c/0/1/0";
        for (const auto* key : {"0/0", "0/1", "1/0", "1/1"})
            EXPECT_TRUE(fs::is_regular_file(chunks / key)) << key;
        EXPECT_FALSE(fs::exists(fs::path(dir.path()) / "img/0/c/0/0"));
        // The bottom-right chunk decodes to a whole chunk; beyond the array it holds zeros.
        std::ifstream in(chunks / "1/1", std::ios::binary);
        std::vector<std::uint8_t> stored{std::istreambuf_iterator<char>(in), {}};
        auto decoded = decode_chunk(a.meta(), stored);
        ASSERT_TRUE(decoded.has_value());
        ASSERT_EQ(decoded->size(), 512u * 512u * 2u);
        const std::size_t row = 187, col = 487; // last element inside the array
        const std::size_t at = (row * 512 + col) * 2;
        const std::size_t src = ((512 + row) * 1000 + 512 + col) * 2;
        EXPECT_EQ((*decoded)[at], data[src]);
        EXPECT_EQ((*decoded)[at + 2], 0);          // x = 1000, outside
        EXPECT_EQ((*decoded)[(188 * 512) * 2], 0); // y = 700, outside
        const Range r[] = {{0, 1}, {1, 2}, {0, 1}, {0, 700}, {0, 1000}};
        auto back = a.retrieve_subset(r);
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(std::equal(data.begin(), data.end(), back->data()));
        // The channel never written reads as the fill value.
        const Range r0[] = {{0, 1}, {0, 1}, {0, 1}, {690, 700}, {0, 10}};
        auto empty = a.retrieve_subset(r0);
        ASSERT_TRUE(empty.has_value());
        EXPECT_TRUE(std::all_of(empty->data(), empty->data() + empty->size(),
                                [](std::uint8_t b) { return b == 0; }));
    }
}

// Four blocks of a 2 × 2 group written one after another into one chunk all stay in it.
TEST(ZarrStore, PartialWritesMergeIntoTheChunk) {
    TempDir dir;
    const auto store = open_store(dir);
    const Array a = plane_array(store, Compressor::Gzip, 8, 8, 512);
    const auto whole = ramp_u16(64, 11);
    for (std::uint64_t by = 0; by < 8; by += 4)
        for (std::uint64_t bx = 0; bx < 8; bx += 4) {
            std::vector<std::uint8_t> block;
            for (std::uint64_t y = by; y < by + 4; ++y)
                block.insert(block.end(), whole.begin() + (y * 8 + bx) * 2,
                             whole.begin() + (y * 8 + bx + 4) * 2);
            const std::uint64_t start[] = {0, 0, 0, by, bx};
            const std::uint64_t extent[] = {1, 1, 1, 4, 4};
            ASSERT_TRUE(a.store_subset(start, extent, block).has_value());
        }
    const Range r[] = {{0, 1}, {0, 1}, {0, 1}, {0, 8}, {0, 8}};
    auto back = a.retrieve_subset(r);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(std::equal(whole.begin(), whole.end(), back->data()));
}

TEST(ZarrStore, RefusesNodePathsThatLeaveTheNode) {
    for (const char* bad : {"", "a", "/..", "/a//b", "/.", "/a/../b", "/a/", "/x/.."}) {
        EXPECT_FALSE(check_node_path(bad).has_value()) << bad;
    }
    for (const char* good : {"/", "/0", "/A/1/0", "/OME", "/a.b/..c"}) {
        EXPECT_TRUE(check_node_path(good).has_value()) << good;
    }
    TempDir dir;
    const auto store = open_store(dir);
    EXPECT_FALSE(store->write_group("/../escape", {}).has_value());
    EXPECT_FALSE(fs::exists(fs::path(dir.path()).parent_path() / "escape"));
}

TEST(ZarrStore, GroupDocumentsLeaveOutEmptyAttributes) {
    TempDir dir;
    const auto store = open_store(dir);
    ASSERT_TRUE(store->write_group("/OME", {}).has_value());
    EXPECT_EQ(read_text(fs::path(dir.path()) / "OME/zarr.json"),
              "{\n  \"zarr_format\": 3,\n  \"node_type\": \"group\"\n}\n");
    core::json::Object attrs;
    attrs.push_back("ome", core::json::Object{});
    ASSERT_TRUE(store->write_group("/", attrs).has_value());
    EXPECT_EQ(read_text(fs::path(dir.path()) / "zarr.json"),
              "{\n  \"zarr_format\": 3,\n  \"node_type\": \"group\",\n  \"attributes\": {\n"
              "    \"ome\": {}\n  }\n}\n");
}

// Arrays written elsewhere: a v2 array with big-endian samples and "/" keys, and a v3 document
// reopened from disk.
TEST(ZarrStore, OpensV2AndV3Documents) {
    TempDir dir;
    fs::create_directories(fs::path(dir.path()) / "v2/1");
    dir.write("v2/.zarray", R"({"zarr_format": 2, "shape": [2, 3], "chunks": [1, 3],
        "dtype": ">u2", "compressor": null, "fill_value": 7, "order": "C", "filters": null,
        "dimension_separator": "/"})");
    dir.write("v2/.zattrs", R"({"note": "hand made"})");
    dir.write("v2/1/0", std::string("\x00\x01\x00\x02\x01\x00", 6));
    const auto store = open_store(dir);
    auto a = Array::open(store, "/v2");
    ASSERT_TRUE(a.has_value()) << core::error::display_error(a.error());
    EXPECT_EQ(a->meta().attributes.find("note")->as_string()->c_str(), std::string("hand made"));
    const Range r[] = {{0, 2}, {0, 3}};
    auto back = a->retrieve_subset(r);
    ASSERT_TRUE(back.has_value());
    const std::uint8_t want[] = {7, 0, 7, 0, 7, 0, 1, 0, 2, 0, 0, 1};
    EXPECT_TRUE(std::equal(std::begin(want), std::end(want), back->data()));

    const Array v3 = plane_array(store, Compressor::Gzip, 3, 5, 2);
    auto reopened = Array::open(store, "/img/0");
    ASSERT_TRUE(reopened.has_value());
    EXPECT_EQ(reopened->meta().shape, v3.meta().shape);
    EXPECT_EQ(reopened->meta().chunks, v3.meta().chunks);
    EXPECT_EQ(reopened->meta().compressor, Compressor::Gzip);
    EXPECT_EQ(reopened->meta().level, 5);
    EXPECT_EQ(reopened->meta().dimension_names, v3.meta().dimension_names);
    EXPECT_FALSE(Array::open(store, "/nothing").has_value());
}

TEST(ZarrStore, RefusesDocumentsAndChunksItCannotDecode) {
    const std::string base = R"({"zarr_format": 3, "node_type": "array", "shape": [4],
        "data_type": "uint8", "chunk_grid": {"name": "regular", "configuration":
        {"chunk_shape": [4]}}, "fill_value": 0, )";
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"zstd", base + R"("codecs": [{"name": "bytes"}, {"name": "zstd"}]})"},
        {"no bytes codec", base + R"("codecs": [{"name": "gzip"}]})"},
        {"transformers",
         base + R"("codecs": [{"name": "bytes"}], "storage_transformers": [{"name": "x"}]})"},
        {"zero chunk", R"({"zarr_format": 3, "node_type": "array", "shape": [4],
            "data_type": "uint8", "chunk_grid": {"name": "regular", "configuration":
            {"chunk_shape": [0]}}, "fill_value": 0, "codecs": [{"name": "bytes"}]})"},
        {"group", R"({"zarr_format": 3, "node_type": "group"})"},
        {"huge chunk", R"({"zarr_format": 3, "node_type": "array", "shape": [4, 4],
            "data_type": "float64", "chunk_grid": {"name": "regular", "configuration":
            {"chunk_shape": [4294967296, 4294967296]}}, "fill_value": 0,
            "codecs": [{"name": "bytes", "configuration": {"endian": "little"}}]})"},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(parse_v3_array(c.text).has_value()) << c.what;
    auto ok = parse_v3_array(base + R"("codecs": [{"name": "bytes"}, {"name": "gzip",
        "configuration": {"level": 1}}]})");
    ASSERT_TRUE(ok.has_value());
    // A chunk that is not gzip, one that decodes short, one that decodes long.
    const std::uint8_t junk[] = {1, 2, 3, 4};
    EXPECT_FALSE(decode_chunk(*ok, junk).has_value());
    ArrayMeta longer = *ok;
    longer.chunks = {8};
    const std::uint8_t eight[8] = {};
    auto long_chunk = encode_chunk(longer, eight);
    ASSERT_TRUE(long_chunk.has_value());
    EXPECT_FALSE(decode_chunk(*ok, *long_chunk).has_value());
    ArrayMeta shorter = *ok;
    shorter.chunks = {2};
    auto short_chunk = encode_chunk(shorter, std::span(eight, 2));
    ASSERT_TRUE(short_chunk.has_value());
    EXPECT_FALSE(decode_chunk(*ok, *short_chunk).has_value());
}

TEST(ZarrStore, RefusesSubsetsOutsideTheArray) {
    TempDir dir;
    const auto store = open_store(dir);
    const Array a = plane_array(store, Compressor::None, 4, 4, 2);
    const std::uint64_t start[] = {0, 0, 0, 3, 0};
    const std::uint64_t extent[] = {1, 1, 1, 2, 1};
    std::vector<std::uint8_t> two(4);
    EXPECT_FALSE(a.store_subset(start, extent, two).has_value());
    const std::uint64_t inside[] = {0, 0, 0, 2, 0};
    EXPECT_FALSE(a.store_subset(inside, extent, std::span(two).first(3)).has_value());
    const Range r[] = {{0, 1}, {0, 3}, {0, 1}, {0, 1}, {0, 1}};
    EXPECT_FALSE(a.retrieve_subset(r).has_value());
}

} // namespace
} // namespace tarnwhistle::zarr_store
