#include "core/region/plane_limit.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

namespace tarnwhistle::core::region {
namespace {

using error::display_error;

constexpr std::uint64_t kMiB = 1'048'576;

TEST(PlaneLimit, SettingFromTheEnvironmentText) {
    struct Case {
        const char* raw;
        std::optional<std::uint64_t> setting;
    };
    const Case cases[] = {
        {nullptr, std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"-1", std::nullopt},
        {"1e9", std::nullopt},
        {"12 34", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"\xff"
         "12",
         std::nullopt},
        {"0", 0},
        {" +8000000000 \t", 8'000'000'000},
        {"18446744073709551615", UINT64_MAX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_plane_limit_setting(c.raw), c.setting) << (c.raw ? c.raw : "(unset)");
    }
}

TEST(PlaneLimit, LimitRelativeToTheFileSize) {
    struct Case {
        std::optional<std::uint64_t> setting;
        std::uint64_t file_size;
        std::uint64_t limit;
    };
    const Case cases[] = {
        {std::nullopt, 1000, kSmallestPlaneLimit},
        {std::nullopt, 4 * kMiB - 1, kSmallestPlaneLimit},
        {std::nullopt, 4 * kMiB, kSmallestPlaneLimit},
        {std::nullopt, 10 * kMiB, 2'684'354'560},
        {std::nullopt, 100 * kMiB, kPlaneCeilingBytes},
        {std::nullopt, std::uint64_t{1} << 56, kPlaneCeilingBytes},
        {std::nullopt, UINT64_MAX, kPlaneCeilingBytes},
        {8'000'000'000, 1000, kPlaneCeilingBytes},
        {5000, 100 * kMiB, 5000},
        {0, 1000, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plane_byte_limit_for(c.setting, c.file_size), c.limit) << c.file_size;
    }
}

TEST(PlaneLimit, CheckPlaneBytesRefusals) {
    if (std::getenv("TARNWHISTLE_MAX_PLANE_BYTES") != nullptr) {
        GTEST_SKIP() << "the default limit is overridden in this environment";
    }
    // Exactly the 1 GiB limit of a small file passes; one byte more is refused with the hint.
    auto fits = check_plane_bytes("czi", 32768, 16384, 1, 2, 1000);
    ASSERT_TRUE(fits.has_value());
    EXPECT_EQ(*fits, kSmallestPlaneLimit);

    auto over = check_plane_bytes("czi", 1073741825, 1, 1, 1, 1000);
    ASSERT_FALSE(over.has_value());
    const auto* refusal = over.error().as<UnsupportedError>();
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(display_error(over.error()),
              "czi: unsupported feature: a 1073741825x1 plane of 1073741825 bytes (limit "
              "1073741824 for this file)");
    EXPECT_EQ(refusal->hint,
              "The header declares a plane too large to materialize: either the file is corrupt, "
              "or it is a whole-slide image that needs tiled access. If the file is sound and "
              "memory allows, set TARNWHISTLE_MAX_PLANE_BYTES=<bytes> to raise the file-relative "
              "limit (the hard 4 GiB ceiling still applies).");

    auto wraps = check_plane_bytes("nd2", 1ull << 32, 1ull << 31, 3, 2, 1000);
    ASSERT_FALSE(wraps.has_value());
    EXPECT_EQ(wraps.error().kind(), ErrorKind::Corrupt);
    EXPECT_FALSE(wraps.error().as<CorruptError>()->offset.has_value());
    EXPECT_EQ(display_error(wraps.error()),
              "nd2: corrupt file: plane geometry 4294967296x2147483648x3x2 bytes overflows");
}

TEST(PlaneLimit, FixedCeilingOfAssembledPlanes) {
    auto ok = checked_plane_bytes("tiff", 65536, 65536, 1);
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(*ok, kPlaneCeilingBytes);

    const char* hint = "Read a downsampled pyramid level instead (`info` lists `pyramid_levels`; "
                       "`planes --level N`, `preview`), or pick another image with `--image`.";
    struct Case {
        std::uint32_t width, height;
        std::uint64_t bytes_per_pixel;
        const char* message;
    };
    const Case cases[] = {
        {100000, 100000, 3,
         "svs: unsupported feature: a 100000 x 100000 plane of 27.9 GiB (planes are assembled in "
         "memory; the limit is 4 GiB)"},
        {65536, 65537, 1,
         "svs: unsupported feature: a 65536 x 65537 plane of 4.0 GiB (planes are assembled in "
         "memory; the limit is 4 GiB)"},
        {4294967295u, 4294967295u, 16,
         "svs: unsupported feature: a 4294967295 x 4294967295 plane of 17179869184.0 GiB (planes "
         "are assembled in memory; the limit is 4 GiB)"},
    };
    for (const auto& c : cases) {
        auto r = checked_plane_bytes("svs", c.width, c.height, c.bytes_per_pixel);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(display_error(r.error()), c.message);
        EXPECT_EQ(r.error().as<UnsupportedError>()->hint, hint);
    }

    auto zeros = zeroed_plane(3, 2, 4);
    ASSERT_TRUE(zeros.has_value());
    EXPECT_EQ(zeros->size(), 24u);
    auto huge = zeroed_plane(100000, 100000, 1);
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(huge.error().as<UnsupportedError>()->format, "tiff");
}

} // namespace
} // namespace tarnwhistle::core::region
