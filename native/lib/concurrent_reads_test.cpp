// Many threads reading one opened file through its handle pool, as Python threads sharing one
// NativeFile do. Every answer must equal the one a single thread gets; the ThreadSanitizer job
// runs this test to show that no data set is touched by two calls at once.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "core/source/local_fs.hpp"
#include "core/source/temp_dir_for_tests.hpp"
#include "lib/handle_pool.hpp"
#include "tiff/format.hpp"
#include "tiff/tags.hpp"
#include "tiff/test_tiff_builder.hpp"

namespace tarnwhistle::native {
namespace {

namespace tags = tiff::tags;

constexpr std::uint32_t kWidth = 300;
constexpr std::uint32_t kHeight = 200;
constexpr std::uint32_t kTile = 64;
constexpr std::uint32_t kPages = 3;

std::uint16_t pixel_value(std::uint32_t page, std::uint32_t x, std::uint32_t y) {
    return static_cast<std::uint16_t>((page * 7919u + y * 131u + x * 17u) & 0xFFFF);
}

std::vector<std::uint8_t> deflated(const std::vector<std::uint8_t>& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> out(size);
    EXPECT_EQ(compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6), Z_OK);
    out.resize(size);
    return out;
}

// Three pages of 300×200 16-bit samples in deflated 64×64 tiles (edge tiles padded), so a read
// goes through the chunk decoders, the work pool and the data set's chunk cache.
std::vector<std::uint8_t> tiled_stack() {
    tiff::testing::TiffBuilder b;
    const std::uint32_t across = (kWidth + kTile - 1) / kTile;
    const std::uint32_t down = (kHeight + kTile - 1) / kTile;
    std::uint64_t previous = 0;
    for (std::uint32_t page = 0; page < kPages; ++page) {
        std::vector<std::uint64_t> offsets, counts;
        for (std::uint32_t ty = 0; ty < down; ++ty)
            for (std::uint32_t tx = 0; tx < across; ++tx) {
                std::vector<std::uint8_t> raw(std::size_t{kTile} * kTile * 2, 0);
                for (std::uint32_t y = 0; y < kTile; ++y)
                    for (std::uint32_t x = 0; x < kTile; ++x) {
                        const std::uint16_t v = pixel_value(page, tx * kTile + x, ty * kTile + y);
                        std::memcpy(&raw[(std::size_t{y} * kTile + x) * 2], &v, 2);
                    }
                const auto packed = deflated(raw);
                offsets.push_back(b.append(packed));
                counts.push_back(packed.size());
            }
        const std::uint64_t at = b.ifd(
            {b.num(tags::kImageWidth, 4, {kWidth}), b.num(tags::kImageLength, 4, {kHeight}),
             b.num(tags::kBitsPerSample, 3, {16}), b.num(tags::kCompression, 3, {8}),
             b.num(tags::kPhotometricInterpretation, 3, {1}), b.num(tags::kSamplesPerPixel, 3, {1}),
             b.num(tags::kTileWidth, 3, {kTile}), b.num(tags::kTileLength, 3, {kTile}),
             b.num(tags::kTileOffsets, 4, offsets), b.num(tags::kTileByteCounts, 4, counts)});
        if (page == 0)
            b.set_first(at);
        else
            b.patch(previous, at, 4);
        // The next-directory offset follows the entries of the directory just written.
        previous = at + 2 + 12 * 10;
    }
    return b.data;
}

struct Ask {
    core::PlaneIndex plane;
    core::Region region;
};

// The pixels of `region` of the plane as a single reader would produce them.
std::vector<std::uint8_t> expected_pixels(std::uint32_t page, const core::Region& r) {
    std::vector<std::uint8_t> out(std::size_t{r.width} * r.height * 2);
    for (std::uint32_t y = 0; y < r.height; ++y)
        for (std::uint32_t x = 0; x < r.width; ++x) {
            const std::uint16_t v = pixel_value(page, r.x + x, r.y + y);
            std::memcpy(&out[(std::size_t{y} * r.width + x) * 2], &v, 2);
        }
    return out;
}

std::vector<Ask> random_asks(std::uint32_t seed, std::size_t n) {
    std::mt19937 rng(seed);
    std::vector<Ask> asks;
    for (std::size_t i = 0; i < n; ++i) {
        Ask a;
        a.plane.z = rng() % kPages;
        a.region.x = rng() % kWidth;
        a.region.y = rng() % kHeight;
        a.region.width = 1 + rng() % (kWidth - a.region.x);
        a.region.height = 1 + rng() % (kHeight - a.region.y);
        asks.push_back(a);
    }
    return asks;
}

// Only the TIFF reader: the ThreadSanitizer build compiles no other.
core::FormatRegistry tiff_registry() {
    return core::FormatRegistry::create().with_format(tiff::lib::tiff_format());
}

class ConcurrentReads : public ::testing::Test {
protected:
    void SetUp() override {
        const auto bytes = tiled_stack();
        path_ =
            dir_.write("stack.tif",
                       std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }

    std::unique_ptr<pool::HandlePool> open_pool(std::uint64_t limit) {
        core::OpenRequest request{path_, core::LocalFs::shared()};
        const core::FormatRegistry registry = tiff_registry();
        for (const auto& format : registry.formats()) {
            if (format->info().id != "tiff") continue;
            auto opened = format->open(request);
            if (!opened) {
                ADD_FAILURE() << core::error::display_error(opened.error());
                return nullptr;
            }
            return std::make_unique<pool::HandlePool>(path_, "tiff", request, std::move(*opened),
                                                      &tiff_registry, limit);
        }
        ADD_FAILURE() << "tiff is not registered";
        return nullptr;
    }

    core::testing::TempDir dir_;
    std::string path_;
};

// The test file's pages are the z planes of one image.
TEST_F(ConcurrentReads, ThirtyTwoThreadsGetTheSingleThreadAnswer) {
    auto pool = open_pool(4);
    ASSERT_TRUE(pool);
    {
        auto lease = pool->lease(false);
        ASSERT_TRUE(lease);
        auto info = (*lease)->info();
        ASSERT_TRUE(info) << core::error::display_error(info.error());
    }

    constexpr std::size_t kThreads = 32;
    constexpr std::size_t kReadsPerThread = 12;
    std::vector<std::vector<Ask>> asks;
    for (std::size_t t = 0; t < kThreads; ++t)
        asks.push_back(random_asks(static_cast<std::uint32_t>(1000 + t), kReadsPerThread));

    // The single-thread answers first, through the same pool.
    std::vector<std::vector<std::vector<std::uint8_t>>> single(kThreads);
    for (std::size_t t = 0; t < kThreads; ++t)
        for (const Ask& a : asks[t]) {
            auto lease = pool->lease(false);
            ASSERT_TRUE(lease);
            auto plane = (*lease)->read_region_level(0, a.plane, 0, a.region);
            ASSERT_TRUE(plane) << core::error::display_error(plane.error());
            single[t].emplace_back(plane->data.data(), plane->data.data() + plane->data.size());
            ASSERT_EQ(single[t].back(), expected_pixels(a.plane.z, a.region));
        }

    std::atomic<std::size_t> mismatches{0}, failures{0};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < asks[t].size(); ++i) {
                const Ask& a = asks[t][i];
                auto lease = pool->lease(i % 2 == 0); // half the reads may open further handles
                if (!lease) {
                    ++failures;
                    continue;
                }
                auto plane = i % 3 == 0 ? (*lease)->read_plane(0, a.plane)
                                        : (*lease)->read_region_level(0, a.plane, 0, a.region);
                if (!plane) {
                    ++failures;
                    continue;
                }
                const std::vector<std::uint8_t> got(plane->data.data(),
                                                    plane->data.data() + plane->data.size());
                const auto want =
                    i % 3 == 0 ? expected_pixels(a.plane.z, {0, 0, kWidth, kHeight}) : single[t][i];
                if (got != want) ++mismatches;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0u);
    EXPECT_EQ(mismatches.load(), 0u);
    EXPECT_LE(pool->handle_count(), 4u);
}

// Closing while other threads read: every lease after the close is refused with the closed
// message, reads already leased finish, and every handle is closed in the end.
TEST_F(ConcurrentReads, CloseDuringReadsRefusesLaterLeasesAndClosesEveryHandle) {
    auto pool = open_pool(4);
    ASSERT_TRUE(pool);
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> bad{0};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            const auto asks = random_asks(static_cast<std::uint32_t>(t), 64);
            for (const Ask& a : asks) {
                auto lease = pool->lease(true);
                if (!lease) {
                    if (lease.error() != "I/O operation on closed file: " + path_) ++bad;
                    return;
                }
                auto plane = (*lease)->read_region_level(0, a.plane, 0, a.region);
                if (!plane) ++bad;
                if (stop.load()) return;
            }
        });
    pool->close();
    stop = true;
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(bad.load(), 0u);
    EXPECT_TRUE(pool->closed());
    EXPECT_EQ(pool->handle_count(), 0u);
}

} // namespace
} // namespace tarnwhistle::native
