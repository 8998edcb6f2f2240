#include "tiff/container.hpp"

#include <chrono>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/error.hpp"
#include "tiff/page_layout.hpp"
#include "tiff/sample_type.hpp"
#include "tiff/test_tiff_builder.hpp"

namespace tarnwhistle::tiff {
namespace {

using testing::TiffBuilder;

TiffReader reader_of(const std::vector<std::uint8_t>& bytes) {
    auto copy = core::Bytes::copy_of(bytes);
    return TiffReader::from_bytes(core::SharedBytes(std::move(*copy)), "test.tif");
}

Result<TiffContainer> walk(const std::vector<std::uint8_t>& bytes) {
    return container::read_container("test.tif", reader_of(bytes));
}

std::string message_of(const core::Error& e) {
    return core::error::display_error(e);
}

TEST(TiffHeader, RejectsShortBadAndBigTiffWithWrongOffsetSize) {
    EXPECT_EQ(message_of(walk({'I', 'I', 42, 0, 8, 0, 0}).error()),
              "tiff: corrupt file: file is shorter than a TIFF header");
    EXPECT_EQ(message_of(walk({'I', 'M', 42, 0, 8, 0, 0, 0}).error()),
              "tiff: corrupt file: missing TIFF signature (II*\\0, MM\\0*, II+\\0 or MM\\0+)");
    auto big = walk({'I', 'I', 43, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_FALSE(big);
    EXPECT_EQ(*big.error().as<core::CorruptError>()->offset, 4u);
    auto empty = walk({'I', 'I', 42, 0, 0, 0, 0, 0});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->ifds.empty());
    EXPECT_TRUE(empty->issues.empty());
}

TEST(TiffWalk, StopsAtCyclesBadOffsetsAndEmptyDirectories) {
    TiffBuilder b;
    const auto first = b.ifd({b.num(256, 3, {4})});
    const auto second = b.ifd({b.num(256, 3, {5})}, first);
    b.patch(first + 2 + 12, second, 4);
    b.set_first(first);
    auto c = walk(b.data);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->ifds.size(), 2u);
    ASSERT_EQ(c->issues.size(), 1u);
    EXPECT_EQ(c->issues[0].check, "ifd_cycle");
    EXPECT_EQ(c->issues[0].message,
              fmt::format("IFD chain loops back to offset {} after 2 IFDs", first));

    struct Case {
        std::uint64_t first;
        std::string_view check;
        std::string_view contains;
    };
    TiffBuilder z;
    z.append({0, 0, 0, 0}); // entry count 0 at offset 8
    const std::uint64_t len = z.data.size();
    for (const Case& k : {Case{4, "bad_ifd_offset", "IFD offset points into the header"},
                          Case{len, "truncated", "run past the end"},
                          Case{8, "bad_ifd_offset", "implausible IFD entry count 0"}}) {
        z.set_first(k.first);
        auto r = walk(z.data);
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->ifds.empty());
        ASSERT_EQ(r->issues.size(), 1u);
        EXPECT_EQ(r->issues[0].check, k.check);
        EXPECT_NE(r->issues[0].message.find(k.contains), std::string::npos) << r->issues[0].message;
    }
}

TEST(TiffWalk, DecodesValuesSortsAndKeepsFirstDuplicate) {
    TiffBuilder b;
    TiffBuilder::Entry text{270, 2, 5, {'a', 'b', 'c', 0, 0}};
    TiffBuilder::Entry rational{282, 5, 1, {1, 0, 0, 0, 0, 0, 0, 0}};
    TiffBuilder::Entry sbytes{300, 6, 2, {0xFF, 3}};
    const auto at = b.ifd(
        {b.num(257, 4, {7, 8}), b.num(256, 4, {9}), b.num(256, 3, {1}), text, rational, sbytes});
    b.set_first(at);
    auto c = walk(b.data);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->ifds.size(), 1u);
    const Ifd& ifd = c->ifds[0];
    ASSERT_EQ(ifd.entries.size(), 5u);
    EXPECT_EQ(ifd.entries[0].tag, 256);
    EXPECT_EQ(ifd.entries[0].field_type, 4); // first in file order
    EXPECT_FALSE(ifd.entries[0].value_offset);
    EXPECT_TRUE(ifd.entry(257)->value_offset); // two LONGs do not fit a classic entry
    EXPECT_EQ(*ifd.entry(270)->value.as_text(), "abc");
    EXPECT_EQ(ifd.float_values(282), std::vector<double>{0.0});
    EXPECT_EQ(*ifd.entry(300)->value.as_signed(), (std::vector<std::int64_t>{-1, 3}));
    EXPECT_FALSE(ifd.unsigned_values(300));
}

TEST(TiffWalk, DropsAbsurdAndTruncatedValues) {
    TiffBuilder b;
    TiffBuilder::Entry huge{300, 3, 200'000'000, {}, 8};
    TiffBuilder::Entry past{301, 4, 100, {}, 8};
    const auto at = b.ifd({b.num(256, 3, {1}), huge, past});
    b.set_first(at);
    auto c = walk(b.data);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->ifds[0].entries.size(), 1u);
    ASSERT_EQ(c->issues.size(), 2u);
    EXPECT_EQ(c->issues[0].check, "bad_field");
    EXPECT_EQ(c->issues[0].message, "tag 300: value of 200000000 \u00d7 2 bytes is implausible");
    EXPECT_EQ(c->issues[1].check, "truncated");
}

// 65,535 entries all claiming one large block, in many directories: the walk must stay within a
// small multiple of the file's size instead of widening the block again for every entry.
TEST(TiffWalk, OverlappingValuesStayWithinTheMemoryBudget) {
    TiffBuilder b;
    const auto block = b.append(std::vector<std::uint8_t>(1 << 20, 1));
    std::vector<TiffBuilder::Entry> entries;
    for (std::uint16_t tag = 1; tag <= 2000; ++tag)
        entries.push_back({tag, 6, 1 << 20, {}, static_cast<std::int64_t>(block)}); // SBYTE
    const auto first = b.ifd(entries);
    b.set_first(first);
    const auto start = std::chrono::steady_clock::now();
    auto c = walk(b.data);
    ASSERT_TRUE(c);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)); // hang guard only
    std::uint64_t held = 0;
    for (const auto& e : c->ifds[0].entries)
        held += e.count * 8;
    EXPECT_LE(held, 17 * b.data.size());
    EXPECT_FALSE(c->issues.empty());
    EXPECT_EQ(c->issues.back().check, "bad_field");
    EXPECT_NE(c->issues.back().message.find("memory budget"), std::string::npos);
}

TEST(TiffWalk, BigTiffBigEndianInlineValues) {
    TiffBuilder b(true, true);
    const auto at = b.ifd({b.num(256, 4, {3, 4}), b.num(257, 16, {1ull << 33})});
    b.set_first(at);
    auto c = walk(b.data);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->big_tiff);
    EXPECT_TRUE(c->big_endian);
    EXPECT_FALSE(c->ifds[0].entry(256)->value_offset);
    EXPECT_EQ(*c->ifds[0].unsigned_values(257), std::vector<std::uint64_t>{1ull << 33});
    auto layout = container::page_layout(c->ifds[0], true);
    ASSERT_FALSE(layout); // height 2^33 does not fit
    EXPECT_NE(message_of(layout.error()).find("invalid dimensions 3\u00d78589934592"),
              std::string::npos);
}

Ifd page(TiffBuilder& b, std::vector<TiffBuilder::Entry> entries) {
    b.set_first(b.ifd(entries));
    auto c = walk(b.data);
    return c->ifds.at(0);
}

TEST(PageLayout, DefaultsLimitsAndRefusals) {
    TiffBuilder b;
    auto plain = container::page_layout(
        page(b, {b.num(256, 3, {10}), b.num(257, 3, {100}), b.num(278, 4, {0xFFFFFFFF})}), false);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->samples_per_pixel, 1);
    EXPECT_EQ(plain->bits_per_sample, 1);
    EXPECT_EQ(plain->chunk_height, 100u);
    auto st = decode::sample_type(*plain);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->storage, SampleStorage::PackedBits);
    EXPECT_EQ(st->pixel_type, core::PixelType::Uint8);

    TiffBuilder c;
    auto mixed = container::page_layout(page(c, {c.num(256, 3, {1}), c.num(257, 3, {1}),
                                                 c.num(258, 3, {8, 8, 16}), c.num(277, 3, {3})}),
                                        false);
    ASSERT_FALSE(mixed);
    EXPECT_EQ(message_of(mixed.error()),
              "tiff: unsupported feature: samples with different bit depths [8, 8, 16]");

    TiffBuilder d;
    auto tiles = container::page_layout(page(d, {d.num(256, 3, {1}), d.num(257, 3, {1}),
                                                 d.num(322, 4, {65537}), d.num(323, 4, {16})}),
                                        false);
    ASSERT_FALSE(tiles);
    EXPECT_NE(message_of(tiles.error()).find("invalid tile size 65537\u00d716"), std::string::npos);

    TiffBuilder e;
    auto eer = container::page_layout(
        page(e, {e.num(256, 3, {1}), e.num(257, 3, {1}), e.num(259, 3, {65001}),
                 e.num(258, 3, {16}), e.num(277, 3, {200})}),
        false);
    ASSERT_TRUE(eer);
    EXPECT_EQ(eer->samples_per_pixel, 64);
    EXPECT_EQ(eer->eer_coding->run_bits, 7u);
    EXPECT_EQ(*decode::page_sample_type(*eer), core::PixelType::Uint8);
}

TEST(SampleType, Table) {
    struct Case {
        std::uint16_t bits, format, compression;
        core::PixelType type;
        SampleStorage storage;
    };
    using P = core::PixelType;
    using S = SampleStorage;
    for (const Case& k :
         {Case{12, 1, 7, P::Uint16, S::Native}, Case{12, 1, 1, P::Uint16, S::PackedBits},
          Case{12, 2, 7, P::Int16, S::PackedBits}, Case{24, 1, 1, P::Uint32, S::PackedBits},
          Case{24, 3, 1, P::Float, S::Float24}, Case{16, 3, 1, P::Float, S::HalfFloat},
          Case{32, 5, 1, P::Complex, S::ComplexInteger}, Case{64, 6, 1, P::Complex, S::Native},
          Case{128, 6, 1, P::DoubleComplex, S::Native}}) {
        PageLayout p;
        p.bits_per_sample = k.bits;
        p.sample_format = k.format;
        p.compression = k.compression;
        auto t = decode::sample_type(p);
        ASSERT_TRUE(t) << k.bits;
        EXPECT_EQ(t->pixel_type, k.type) << k.bits;
        EXPECT_EQ(t->storage, k.storage) << k.bits;
    }
    PageLayout bad;
    bad.bits_per_sample = 48;
    EXPECT_EQ(message_of(decode::sample_type(bad).error()),
              "tiff: unsupported feature: 48-bit samples with sample format 1");
}

} // namespace
} // namespace tarnwhistle::tiff
