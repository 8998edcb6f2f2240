#include "core/stats/plane_summary.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "core/stats/accumulator.hpp"

namespace tarnwhistle::core::stats {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr DeclaredLevel kTwelveBits{4095.0, "images[].extra.significant_bits"};

Plane plane_of(PixelType type, std::uint32_t samples_per_pixel, std::vector<std::uint8_t> bytes) {
    auto data = Bytes::copy_of(bytes);
    return Plane{std::move(*data), 1, 1, samples_per_pixel, type};
}

template <class T> std::vector<std::uint8_t> bytes_of(std::initializer_list<T> values) {
    std::vector<std::uint8_t> out(values.size() * sizeof(T));
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

// A straightforward summary of the samples component, component + step, … : two-pass moments and
// a std::map distribution coarsened at the end when it holds too many keys.
struct Reference {
    std::uint64_t count = 0, non_finite = 0, zero = 0, saturated = 0, declared = 0;
    double mean = 0, m2 = 0, min = kInf, max = -kInf;
    std::map<std::int64_t, std::uint64_t> keys;
};

double reference_value(PixelType type, const std::uint8_t* p) {
    auto get = [p]<class T>(T, std::size_t at = 0) {
        T v;
        std::memcpy(&v, p + at, sizeof v);
        return v;
    };
    switch (type) {
    case PixelType::Int8:
        return get(std::int8_t{});
    case PixelType::Int16:
        return get(std::int16_t{});
    case PixelType::Int32:
        return get(std::int32_t{});
    case PixelType::Uint8:
        return get(std::uint8_t{});
    case PixelType::Uint16:
        return get(std::uint16_t{});
    case PixelType::Uint32:
        return get(std::uint32_t{});
    case PixelType::Float:
        return get(float{});
    case PixelType::Double:
        return get(double{});
    case PixelType::Int64:
        return static_cast<double>(get(std::int64_t{}));
    case PixelType::Uint64:
        return static_cast<double>(get(std::uint64_t{}));
    case PixelType::Complex:
        return std::hypot(double{get(float{})}, double{get(float{}, 4)});
    case PixelType::DoubleComplex:
        return std::hypot(get(double{}), get(double{}, 8));
    }
    return 0;
}

Reference reference(PixelType type, const std::vector<std::uint8_t>& data, std::uint64_t first,
                    std::uint64_t step, std::optional<double> level,
                    std::optional<double> declared) {
    Reference r;
    const std::size_t size = pixel_type_size(type);
    std::vector<double> finite;
    for (std::uint64_t i = first; (i + 1) * size <= data.size(); i += step) {
        const double x = reference_value(type, data.data() + i * size);
        if (std::isnan(x) || std::isinf(x)) {
            ++r.non_finite;
            continue;
        }
        finite.push_back(x);
        r.min = std::min(r.min, x);
        r.max = std::max(r.max, x);
        r.zero += x == 0;
        r.saturated += level && x == *level;
        r.declared += declared && x == *declared;
        ++r.keys[value_key(x)];
    }
    r.count = finite.size();
    for (double x : finite)
        r.mean += x;
    if (r.count) r.mean /= static_cast<double>(r.count);
    for (double x : finite)
        r.m2 += (x - r.mean) * (x - r.mean);
    return r;
}

std::map<std::int64_t, std::uint64_t> coarse(const std::map<std::int64_t, std::uint64_t>& keys) {
    std::map<std::int64_t, std::uint64_t> out;
    for (const auto& [k, c] : keys)
        out[k >> kCoarseShift] += c;
    return out;
}

void expect_matches(const SampleSummary& s, const Reference& r, bool exact) {
    EXPECT_EQ(s.count, r.count);
    EXPECT_EQ(s.non_finite, r.non_finite);
    EXPECT_EQ(s.zero_count, r.zero);
    EXPECT_EQ(s.full_scale_count, r.saturated);
    EXPECT_EQ(s.declared_count, r.declared);
    EXPECT_EQ(s.min, r.min);
    EXPECT_EQ(s.max, r.max);
    EXPECT_NEAR(s.mean, r.mean, 1e-9 * std::max(1.0, std::fabs(r.mean)));
    EXPECT_NEAR(s.m2, r.m2, 1e-7 * std::max(1.0, r.m2));
    EXPECT_EQ(s.exact, exact);
    const auto expected = exact ? r.keys : coarse(r.keys);
    const std::map<std::int64_t, std::uint64_t> got(s.distribution.begin(), s.distribution.end());
    EXPECT_EQ(got, expected);
}

// Random samples of the type with its extremes, zeros and (for floats) non-finite values mixed in.
std::vector<std::uint8_t> random_samples(PixelType type, std::size_t n, std::mt19937_64& rng) {
    std::vector<std::uint8_t> out(n * pixel_type_size(type));
    if (type == PixelType::Double || type == PixelType::DoubleComplex) {
        // Random bit patterns would reach 1e308, whose squares overflow any running sum.
        std::uniform_real_distribution<double> values(-1e6, 1e6);
        for (std::size_t i = 0; i + 8 <= out.size(); i += 8) {
            const double v = values(rng);
            std::memcpy(out.data() + i, &v, 8);
        }
    } else {
        for (auto& b : out)
            b = static_cast<std::uint8_t>(rng());
    }
    auto put = [&]<class T>(std::size_t i, T v) {
        std::memcpy(out.data() + i * sizeof(T), &v, sizeof v);
    };
    for (std::size_t i = 0; i + 7 < n; i += 97) {
        switch (type) {
        case PixelType::Int8:
            put(i, std::int8_t{127}), put(i + 1, std::int8_t{-128}), put(i + 2, std::int8_t{0});
            break;
        case PixelType::Int16:
            put(i, std::int16_t{32767}), put(i + 1, std::int16_t{0});
            break;
        case PixelType::Int32:
            put(i, INT32_MAX), put(i + 1, 0);
            break;
        case PixelType::Uint8:
            put(i, std::uint8_t{255}), put(i + 1, std::uint8_t{0});
            break;
        case PixelType::Uint16:
            put(i, std::uint16_t{65535}), put(i + 1, std::uint16_t{4095}),
                put(i + 2, std::uint16_t{0});
            break;
        case PixelType::Uint32:
            put(i, UINT32_MAX), put(i + 1, 0u);
            break;
        case PixelType::Int64:
            put(i, INT64_MAX), put(i + 1, INT64_MAX - 100), put(i + 2, std::int64_t{0});
            break;
        case PixelType::Uint64:
            put(i, UINT64_MAX), put(i + 1, std::uint64_t{0});
            break;
        case PixelType::Float:
            put(i, std::numeric_limits<float>::quiet_NaN()), put(i + 1, INFINITY),
                put(i + 2, -0.0f);
            put(i + 3, -INFINITY);
            break;
        case PixelType::Double:
            put(i, kNaN), put(i + 1, -kInf), put(i + 2, 0.0);
            break;
        case PixelType::Complex:
            put(i, 3.0f), put(i + 1, 4.0f), put(i + 2, NAN), put(i + 3, 1.0f);
            break;
        case PixelType::DoubleComplex:
            put(i * 2, kInf), put(i * 2 + 1, 1.0);
            break;
        }
    }
    return out;
}

TEST(PlaneSummary, MatchesAReferenceOverEveryPixelType) {
    std::mt19937_64 rng(20261217);
    for (int t = 0; t < 12; ++t) {
        const auto type = static_cast<PixelType>(t);
        for (std::uint32_t spp : {1u, 3u}) {
            SCOPED_TRACE(std::string(pixel_type_name(type)) + " x" + std::to_string(spp));
            std::vector<std::uint8_t> data = random_samples(type, 3001, rng);
            data.push_back(0xAB); // a trailing partial sample belongs to no component
            const auto level = full_scale(type);
            const bool declared_kept = level && *level > kTwelveBits.level;
            const auto declared = declared_kept ? std::optional<double>(4095.0) : std::nullopt;
            const PlaneSummary s = plane_summary(plane_of(type, spp, data), kTwelveBits);
            EXPECT_EQ(s.summary.full_scale, level);
            EXPECT_EQ(s.summary.integer, level.has_value());
            EXPECT_EQ(s.summary.declared.has_value(), declared_kept);
            EXPECT_FALSE(s.summary.conflict);
            // The data hold what the counts are about.
            if (level) {
                EXPECT_GT(s.summary.full_scale_count, 0u);
            } else {
                EXPECT_GT(s.summary.non_finite, 0u);
            }
            if (spp == 1) {
                EXPECT_TRUE(s.components.empty());
                expect_matches(s.summary, reference(type, data, 0, 1, level, declared), true);
                continue;
            }
            ASSERT_EQ(s.components.size(), 3u);
            for (std::uint64_t c = 0; c < 3; ++c)
                expect_matches(s.components[c], reference(type, data, c, 3, level, declared), true);
            expect_matches(s.summary, reference(type, data, 0, 1, level, declared), true);
        }
    }
}

TEST(PlaneSummary, ManyDistinctValuesCoarsenTheDistribution) {
    // int32 with 3 components of 60,000 distinct values each: each component exact, the overall
    // union of 180,000 keys coarse.
    std::vector<std::int32_t> values(180000);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::int32_t>(i * 7919 - 500000);
    std::vector<std::uint8_t> data(values.size() * 4);
    std::memcpy(data.data(), values.data(), data.size());
    const auto s = plane_summary(plane_of(PixelType::Int32, 3, data), std::nullopt);
    for (std::uint64_t c = 0; c < 3; ++c) {
        EXPECT_TRUE(s.components[c].exact);
        expect_matches(s.components[c], reference(PixelType::Int32, data, c, 3, INT32_MAX, {}),
                       true);
    }
    expect_matches(s.summary, reference(PixelType::Int32, data, 0, 1, INT32_MAX, {}), false);

    // One component past the limit coarsens inside the accumulator.
    std::vector<double> doubles(140000);
    for (std::size_t i = 0; i < doubles.size(); ++i)
        doubles[i] = 1.0 + static_cast<double>(i) * 1e-3;
    std::vector<std::uint8_t> dbytes(doubles.size() * 8);
    std::memcpy(dbytes.data(), doubles.data(), dbytes.size());
    const auto d = plane_summary(plane_of(PixelType::Double, 1, dbytes), std::nullopt);
    expect_matches(d.summary, reference(PixelType::Double, dbytes, 0, 1, {}, {}), false);
}

TEST(PlaneSummary, SmallPlanes) {
    std::vector<std::uint8_t> twelve(12);
    for (std::uint8_t i = 0; i < 12; ++i)
        twelve[i] = i;
    const auto rgb = plane_summary(plane_of(PixelType::Uint8, 3, twelve), std::nullopt);
    ASSERT_EQ(rgb.components.size(), 3u);
    EXPECT_EQ(rgb.components[1].distribution,
              (Distribution{
                  {value_key(1), 1}, {value_key(4), 1}, {value_key(7), 1}, {value_key(10), 1}}));
    EXPECT_EQ(rgb.summary.count, 12u);
    EXPECT_EQ(rgb.summary.min, 0.0);
    EXPECT_EQ(rgb.summary.max, 11.0);
    EXPECT_DOUBLE_EQ(rgb.summary.mean, 5.5);
    EXPECT_EQ(rgb.summary.zero_count, 1u);
    EXPECT_EQ(rgb.summary.full_scale, 255.0);
    EXPECT_TRUE(rgb.summary.exact);
    for (std::uint32_t spp : {0u, 1u}) {
        const auto flat = plane_summary(plane_of(PixelType::Uint8, spp, twelve), std::nullopt);
        EXPECT_TRUE(flat.components.empty());
        EXPECT_EQ(flat.summary.count, 12u);
    }

    const auto empty = plane_summary(plane_of(PixelType::Uint16, 3, {}), std::nullopt);
    ASSERT_EQ(empty.components.size(), 3u);
    for (const SampleSummary* s : {&empty.summary, &empty.components[2]}) {
        EXPECT_EQ(s->count, 0u);
        EXPECT_EQ(s->min, kInf);
        EXPECT_EQ(s->max, -kInf);
        EXPECT_TRUE(s->distribution.empty());
        EXPECT_TRUE(s->exact);
        EXPECT_EQ(s->full_scale, 65535.0);
    }

    const auto seven =
        plane_summary(plane_of(PixelType::Uint16, 3, {1, 0, 2, 0, 3, 0, 9}), std::nullopt);
    for (std::uint64_t c = 0; c < 3; ++c)
        EXPECT_EQ(seven.components[c].count, 1u);
    EXPECT_EQ(seven.summary.max, 3.0);

    const auto floats = plane_summary(
        plane_of(PixelType::Float, 1, bytes_of<float>({1.5f, NAN, INFINITY, 0.0f})), std::nullopt);
    EXPECT_EQ(floats.summary.count, 2u);
    EXPECT_EQ(floats.summary.non_finite, 2u);
    EXPECT_EQ(floats.summary.mean, 0.75);
    EXPECT_EQ(floats.summary.zero_count, 1u);
    EXPECT_FALSE(floats.summary.full_scale.has_value());
    EXPECT_FALSE(floats.summary.integer);

    const auto int8 = plane_summary(plane_of(PixelType::Int8, 1, {0x80, 0x7F, 0x7F}), std::nullopt);
    EXPECT_EQ(int8.summary.full_scale_count, 2u);
    EXPECT_EQ(int8.summary.min, -128.0);

    const auto complex =
        plane_summary(plane_of(PixelType::Complex, 1, bytes_of<float>({3, 4})), std::nullopt);
    EXPECT_EQ(complex.summary.max, 5.0);

    const auto int64 = plane_summary(
        plane_of(PixelType::Int64, 1, bytes_of<std::int64_t>({INT64_MAX})), std::nullopt);
    EXPECT_EQ(int64.summary.full_scale_count, 1u);
    const auto uint64 = plane_summary(
        plane_of(PixelType::Uint64, 1, bytes_of<std::uint64_t>({UINT64_MAX})), std::nullopt);
    EXPECT_EQ(uint64.summary.full_scale_count, 1u);
}

TEST(PlaneSummary, DeclaredLevelRetention) {
    const auto u16 = bytes_of<std::uint16_t>({4095, 4095, 65535, 7});
    const auto kept = plane_summary(plane_of(PixelType::Uint16, 1, u16), kTwelveBits);
    ASSERT_TRUE(kept.summary.declared.has_value());
    EXPECT_EQ(kept.summary.declared->source, "images[].extra.significant_bits");
    EXPECT_EQ(kept.summary.declared_count, 2u);
    EXPECT_EQ(kept.summary.full_scale_count, 1u);
    for (double level : {65535.0, kNaN, 70000.0}) {
        const DeclaredLevel d{level, "images[].extra.bits_significant"};
        EXPECT_FALSE(empty_summary(PixelType::Uint16, d).declared.has_value()) << level;
    }
    for (PixelType t :
         {PixelType::Float, PixelType::Double, PixelType::Complex, PixelType::DoubleComplex})
        EXPECT_FALSE(empty_summary(t, kTwelveBits).declared.has_value());
}

TEST(MergeSummary, DeclaredLevelsThatDisagreeAreMarkedMixed) {
    auto with = [](std::optional<DeclaredLevel> d, std::initializer_list<std::uint16_t> v) {
        return plane_summary(plane_of(PixelType::Uint16, 1, bytes_of<std::uint16_t>(v)), d).summary;
    };
    const DeclaredLevel ten{1023.0, "images[].extra.component_bit_count"};
    SampleSummary total = empty_summary(PixelType::Uint16, std::nullopt);
    merge_summary(total, with(kTwelveBits, {1, 2}));
    EXPECT_FALSE(total.conflict); // an empty total adopts the level
    ASSERT_TRUE(total.declared.has_value());
    merge_summary(total, with(kTwelveBits, {3}));
    EXPECT_FALSE(total.conflict);
    merge_summary(total, with(ten, {4}));
    EXPECT_TRUE(total.conflict);
    EXPECT_EQ(total.count, 4u);
    EXPECT_DOUBLE_EQ(total.mean, 2.5);
    EXPECT_DOUBLE_EQ(total.m2, 5.0);

    SampleSummary one_sided = with(kTwelveBits, {1});
    merge_summary(one_sided, with(std::nullopt, {2}));
    EXPECT_TRUE(one_sided.conflict);

    // A summary of no finite sample adds its non-finite count and nothing else.
    SampleSummary base = with(std::nullopt, {5});
    SampleSummary nothing = empty_summary(PixelType::Uint16, ten);
    nothing.non_finite = 3;
    merge_summary(base, nothing);
    EXPECT_EQ(base.non_finite, 3u);
    EXPECT_FALSE(base.conflict);
    EXPECT_EQ(base.count, 1u);
}

} // namespace
} // namespace tarnwhistle::core::stats
