#include "tiff/decode.hpp"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/testing/oracle.hpp"

#include "core/parallel/pool.hpp"
#include "core/source/local_fs.hpp"
#include "core/source/temp_dir_for_tests.hpp"
#include "tiff/page_layout.hpp"
#include "tiff/sample_type.hpp"

namespace tarnwhistle::tiff {
namespace {

std::vector<std::uint8_t> slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

struct Opened {
    TiffContainer container;
    PageLayout page;
};

Opened open_page(const std::string& path, std::size_t index = 0) {
    auto reader = files::open_tiff_file(*core::LocalFs::shared(), path);
    EXPECT_TRUE(reader);
    auto c = container::read_container(path, std::move(*reader));
    EXPECT_TRUE(c);
    auto page = container::page_layout(c->ifds.at(index), c->big_endian);
    EXPECT_TRUE(page) << core::error::display_error(page.error());
    return Opened{std::move(*c), std::move(*page)};
}

// Rows [y, y + h) and columns [x, x + w) of a pixel-interleaved plane.
std::vector<std::uint8_t> cut(const std::vector<std::uint8_t>& plane, std::uint64_t width,
                              std::uint64_t pixel, const core::Region& r) {
    std::vector<std::uint8_t> out;
    for (std::uint64_t y = r.y; y < r.y + r.height; ++y) {
        const auto* row = plane.data() + (y * width + r.x) * pixel;
        out.insert(out.end(), row, row + r.width * pixel);
    }
    return out;
}

std::vector<std::uint8_t> bytes_of(const core::Bytes& b) {
    return {b.data(), b.data() + b.size()};
}

class WrittenByPeers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new core::testing::TempDir();
        const std::string cmd =
            fmt::format("/usr/bin/python3 -c 'import tifffile' 2>/dev/null && /usr/bin/python3 "
                        "{}/src/tiff/testdata/write_fixtures.py {} 2>&1",
                        TW_SOURCE_DIR, dir_->path());
        ready_ = std::system(cmd.c_str()) == 0;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { TW_REQUIRE_ORACLE(ready_, "python3-tifffile or tiffcp"); }
    struct Case {
        std::string name;
        std::size_t page;
        int sample;
    };
    static std::vector<Case> cases() {
        std::ifstream f(*dir_ / "manifest.txt");
        std::vector<Case> out;
        Case c;
        while (f >> c.name >> c.page >> c.sample)
            out.push_back(c);
        return out;
    }
    static inline core::testing::TempDir* dir_ = nullptr;
    static inline bool ready_ = false;
};

// Every fixture, every codec and sample layout: the plane equals what the peer decoded, on the
// process-wide pool and on a pool of one thread (chunks then decoded one at a time in order).
TEST_F(WrittenByPeers, PlanesEqualWhatThePeersDecode) {
    auto single = core::parallel::ThreadPool::create(1, "tiff-test");
    ASSERT_TRUE(single);
    const auto all = cases();
    ASSERT_GE(all.size(), 30u);
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        Opened o = open_page(*dir_ / (c.name + ".tif"), c.page);
        const auto sample =
            c.sample < 0 ? std::nullopt
                         : std::optional<std::uint16_t>(static_cast<std::uint16_t>(c.sample));
        const auto expected = slurp(*dir_ / (c.name + ".raw"));
        auto plane = decode::read_plane(o.container.reader, o.page, sample);
        ASSERT_TRUE(plane) << core::error::display_error(plane.error());
        EXPECT_TRUE(bytes_of(*plane) == expected);
        auto serial = (*single)->install(
            [&] { return decode::read_plane(o.container.reader, o.page, sample); });
        ASSERT_TRUE(serial);
        EXPECT_TRUE(bytes_of(*serial) == expected);
    }
}

// Regions: the whole page, an inner rectangle crossing chunk borders, and the last pixel.
TEST_F(WrittenByPeers, RegionsEqualTheCutPlane) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Opened o = open_page(*dir_ / (c.name + ".tif"), c.page);
        const auto sample =
            c.sample < 0 ? std::nullopt
                         : std::optional<std::uint16_t>(static_cast<std::uint16_t>(c.sample));
        const auto expected = slurp(*dir_ / (c.name + ".raw"));
        const std::uint64_t w = o.page.width, h = o.page.height;
        const std::uint64_t pixel = expected.size() / (w * h);
        decode::ChunkCache cache;
        for (const core::Region r :
             {core::Region{0, 0, o.page.width, o.page.height},
              core::Region{static_cast<std::uint32_t>(w / 3), static_cast<std::uint32_t>(h / 4),
                           static_cast<std::uint32_t>(w / 2), static_cast<std::uint32_t>(h / 2)},
              core::Region{o.page.width - 1, o.page.height - 1, 1, 1}}) {
            auto got = decode::read_region(o.container.reader, o.page, sample, r, cache, 0);
            ASSERT_TRUE(got) << core::error::display_error(got.error());
            EXPECT_TRUE(bytes_of(*got) == cut(expected, w, pixel, r)) << core::region_text(r);
        }
    }
}

TEST_F(WrittenByPeers, RegionCacheServesRepeatedTilesWithoutDecoding) {
    Opened o = open_page(*dir_ / "tiles_u16_deflate_pred2.tif");
    decode::ChunkCache cache;
    const core::Region inside{1, 1, 10, 10};
    auto first = decode::read_region(o.container.reader, o.page, std::nullopt, inside, cache, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(cache.entries(), 1u);
    // Corrupt the page's copy of the byte counts: a cache hit must not read the chunk again.
    PageLayout broken = o.page;
    broken.chunk_byte_counts[0] = 1ull << 40;
    auto second =
        decode::read_region(o.container.reader, broken, std::nullopt, {2, 2, 5, 5}, cache, 0);
    ASSERT_TRUE(second);
    EXPECT_EQ(cache.entries(), 1u);
    auto straddle =
        decode::read_region(o.container.reader, o.page, std::nullopt, {20, 20, 30, 30}, cache, 0);
    ASSERT_TRUE(straddle);
    EXPECT_EQ(cache.entries(), 4u);
}

// A strip whose codec output runs past what the page's geometry needs is cut to it; the LZW and
// Zstandard codecs stop there rather than decode the rest.
TEST_F(WrittenByPeers, LongerCodecOutputIsCutToTheChunk) {
    for (const char* name : {"lzw_u8_strips", "zstd_u16_tiles"}) {
        SCOPED_TRACE(name);
        Opened o = open_page(*dir_ / (std::string(name) + ".tif"));
        const auto expected = slurp(*dir_ / (std::string(name) + ".raw"));
        const std::uint64_t pixel = expected.size() / (std::uint64_t{o.page.width} * o.page.height);
        o.page.height = 10;
        if (!o.page.tiled) o.page.chunk_height = 10;
        auto plane = decode::read_plane(o.container.reader, o.page, std::nullopt);
        ASSERT_TRUE(plane) << core::error::display_error(plane.error());
        EXPECT_TRUE(bytes_of(*plane) ==
                    std::vector<std::uint8_t>(expected.begin(),
                                              expected.begin() + 10 * o.page.width * pixel));
    }
}

TEST(ChunkCache, EvictsLeastRecentlyUsedAndSkipsLargeChunks) {
    decode::ChunkCache cache(400);
    auto chunk = [](std::size_t n) {
        return std::make_shared<const core::Bytes>(*core::Bytes::zeroed(n));
    };
    cache.insert(0, 1, chunk(100), 100);
    cache.insert(0, 2, chunk(100), 100);
    cache.insert(0, 3, chunk(100), 100);
    cache.insert(0, 4, chunk(101), 101); // above a quarter of the budget
    EXPECT_EQ(cache.entries(), 3u);
    EXPECT_TRUE(cache.get(0, 1)); // 1 is now the most recent
    cache.insert(0, 5, chunk(100), 100);
    cache.insert(1, 6, chunk(100), 100); // over budget: 2, the least recently used, goes
    EXPECT_FALSE(cache.get(0, 2));
    EXPECT_EQ(cache.total(), 400u);
    cache.insert(1, 7, chunk(100), 100); // then 3
    EXPECT_FALSE(cache.get(0, 3));
    EXPECT_TRUE(cache.get(0, 1));
    EXPECT_EQ(cache.entries(), 4u);
}

} // namespace
} // namespace tarnwhistle::tiff
