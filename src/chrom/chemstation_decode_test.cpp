// Header, body and record decoders of ChemStation signal files on hand-made bytes.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chrom/chemstation_body.hpp"
#include "chrom/chemstation_header.hpp"
#include "chrom/chemstation_spectra.hpp"
#include "chrom/chemstation_walk.hpp"

namespace tarnwhistle::chrom {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put_be32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

void put_be64f(Bytes& b, std::size_t at, double d) {
    std::uint64_t v;
    std::memcpy(&v, &d, 8);
    for (int i = 0; i < 8; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
}

void put_be32f(Bytes& b, std::size_t at, float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    put_be32(b, at, v);
}

void put_text8(Bytes& b, std::size_t at, std::string_view s) {
    b[at] = static_cast<std::uint8_t>(s.size());
    std::memcpy(b.data() + at + 1, s.data(), s.size());
}

void put_text16(Bytes& b, std::size_t at, std::string_view s) {
    b[at] = static_cast<std::uint8_t>(s.size());
    for (std::size_t i = 0; i < s.size(); ++i)
        b[at + 1 + 2 * i] = static_cast<std::uint8_t>(s[i]);
}

Bytes long_head(std::string_view version, std::size_t size = 6144) {
    Bytes b(size, 0);
    b[0] = static_cast<std::uint8_t>(version.size());
    std::memcpy(b.data() + 1, version.data(), version.size());
    put_text16(b, 326, version);
    return b;
}

TEST(ChemStationHeader, VersionSniffTable) {
    struct Case {
        const char* what;
        Bytes head;
        std::optional<std::string> version;
    };
    auto short_head = [](std::string_view version, std::string_view type) {
        Bytes b(64, 0);
        b[0] = static_cast<std::uint8_t>(version.size());
        std::memcpy(b.data() + 1, version.data(), version.size());
        put_text8(b, 4, type);
        return b;
    };
    Bytes lc_lower = short_head("30", "LC data file");
    lc_lower[3] = 'x'; // the byte after the version text is not 0
    Bytes mismatched = long_head("181");
    put_text16(mismatched, 326, "179");
    const std::vector<Case> cases{
        {"byte 0 is 0", Bytes{0, '1', '2', 0, 0}, std::nullopt},
        {"byte 0 is 4", Bytes{4, '1', '2', '3', '4', 0, 0, 0, 0}, std::nullopt},
        {"letter in digits", Bytes{2, '3', 'a', 0, 0, 0, 0, 0, 0}, std::nullopt},
        {"length not below head", Bytes{2, '3', '0'}, std::nullopt},
        {"GC/MS any case", short_head("2", "gc / ms data file"), "2"},
        {"suffix rule", short_head("30", "LC DATA FILE"), "30"},
        {"lower suffix, zero after version", short_head("30", "LC data file"), "30"},
        {"lower suffix, no zero after version", lc_lower, std::nullopt},
        {"long version repeated", long_head("179"), "179"},
        {"long version mismatch", mismatched, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chemstation_header::sniff_version(c.head), c.version) << c.what;
    // A mismatched repeat still parses under its own version.
    EXPECT_EQ(chemstation_header::parse(mismatched)->version, "181");
}

TEST(ChemStationHeader, Version179Fields) {
    Bytes b = long_head("179");
    put_be32(b, 264, 13); // body at (13 - 1) × 512
    put_be32f(b, 282, 0.03f);
    put_be32f(b, 286, 10000.0f);
    put_be64f(b, 4732, 0.5);
    put_text16(b, 4172, "mAU");
    put_text16(b, 4213, "DAD1 A, Sig=254,4 Ref=360,100");
    put_text16(b, 858, "bad\tname"); // a control character drops the text
    put_text16(b, 2391, "14-Mar-19, 09:12:33 AM +0100");
    const auto h = chemstation_header::parse(b);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->kind, SignalKind::Signal);
    EXPECT_EQ(h->encoding, BodyEncoding::Float64);
    EXPECT_EQ(h->header_len, 6144u);
    EXPECT_DOUBLE_EQ(*h->first_time_ms, 0.0299999993294);
    EXPECT_DOUBLE_EQ(*h->last_time_ms, 10000.0);
    EXPECT_DOUBLE_EQ(h->scale, 0.5);
    EXPECT_EQ(h->units, "mAU");
    EXPECT_EQ(h->signal, "DAD1 A, Sig=254,4 Ref=360,100");
    EXPECT_FALSE(h->sample_name);
    EXPECT_EQ(h->acquired_at, "2019-03-14T09:12:33+01:00");
    for (const auto& s : h->strings)
        EXPECT_NE(s.position, 858u);
    const auto tree = chemstation_header::vendor_tree(*h);
    const auto* strings = tree.as_object()->find("strings")->as_object();
    EXPECT_TRUE(strings->find("0x0146 version"));
    EXPECT_TRUE(strings->find("0x104C units"));

    // A NaN time or a zero scale falls back; a short head has no scale at all.
    put_be32f(b, 282, std::nanf(""));
    put_be64f(b, 4732, 0.0);
    const auto nan_head = chemstation_header::parse(b);
    EXPECT_FALSE(nan_head->first_time_ms);
    EXPECT_EQ(nan_head->scale, 1.0);
    put_be64f(b, 4732, 2.0);
    EXPECT_EQ(chemstation_header::parse(std::span(b).first(4739))->scale, 1.0);
    EXPECT_EQ(chemstation_header::parse(std::span(b).first(267))->header_len, 0u);
    // A block number that would start the body inside the long header starts it after it.
    put_be32(b, 264, 9);
    EXPECT_EQ(chemstation_header::parse(b)->header_len, 6144u);
}

TEST(ChemStationHeader, MassSpectraRecordCountByteOrder) {
    for (const bool gc : {true, false}) {
        Bytes b(512, 0);
        b[0] = 1;
        b[1] = '2';
        put_text8(b, 4, gc ? "GC / MS Data File" : "MSD Spectral File");
        put_be32(b, 278, 7);
        b[322] = 5; // little-endian 5
        const auto h = chemstation_header::parse(b);
        EXPECT_EQ(h->declared_records, gc ? 5u : 7u) << gc;
    }
}

TEST(ChemStationHeader, AcquiredTextTable) {
    const std::vector<std::pair<const char*, std::optional<std::string>>> cases{
        {"14-Mar-19, 09:12:33 AM +0100", "2019-03-14T09:12:33+01:00"},
        {"03/14/2019 2:05 PM", "2019-03-14T14:05:00"},
        {"14 Mar 1998 12:00 am", "1998-03-14T00:00:00"},
        {"14 march 2019, 23:59:60", "2019-03-14T23:59:60"},
        {"Thursday, 14 Mar 2019 09:12", std::nullopt},
        {"14-Mar-19", std::nullopt},
        {"14-Mar-19 25:00", std::nullopt},
        {"14-Mar-19 10:00 +9999", "2019-03-14T10:00:00+100:39"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(chemstation_header::parse_acquired_text(text), expected) << text;
    EXPECT_EQ(format_timestamp(98, 2, 31, 0, 0, 60, -330), "0098-02-31T00:00:60-05:30");
    EXPECT_FALSE(format_timestamp(2019, 13, 1, 0, 0, 0, std::nullopt));
}

TEST(ChemStationHeader, SignalPairs) {
    const auto sig = parse_signal_pair("DAD1 A, Sig=254,4 Ref=360,100", "Sig=");
    const auto ref = parse_signal_pair("DAD1 A, Sig=254,4 Ref=360,100", "Ref=");
    EXPECT_EQ(sig->first, 254);
    EXPECT_EQ(sig->second, 4);
    EXPECT_EQ(ref->first, 360);
    EXPECT_EQ(ref->second, 100);
    const auto lone = parse_signal_pair("Sig=230 Ref=off", "Sig=");
    EXPECT_EQ(lone->first, 230);
    EXPECT_TRUE(std::isnan(lone->second));
    EXPECT_FALSE(parse_signal_pair("Sig=230 Ref=off", "Ref="));
}

TEST(ChemStationBody, DecoderTable) {
    using chemstation_header::decode_delta_records;
    using chemstation_header::decode_float64;
    using chemstation_header::decode_second_difference;
    struct Case {
        const char* what;
        DecodedBody body;
        std::vector<double> values;
        EndKind end;
        std::uint64_t position;
    };
    const Bytes delta{0x10, 3, 0x00, 0x05, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x01, 0x00, 0x00, 0, 0};
    const Bytes words{0x00, 0x0A, 0x00, 0x0A, 0x00, 0x00};
    const std::vector<Case> cases{
        {"delta complete", decode_delta_records(delta), {5, 4, 65536}, EndKind::Complete, 12},
        {"delta without marker",
         decode_delta_records(std::span(delta).first(12)),
         {5, 4, 65536},
         EndKind::FileEnd,
         12},
        {"delta cut entry",
         decode_delta_records(Bytes{0x10, 2, 0x00, 0x05}),
         {5},
         EndKind::Truncated,
         4},
        {"delta bad tag",
         decode_delta_records(Bytes{0x11, 1, 0x00, 0x05}),
         {},
         EndKind::Invalid,
         0},
        {"81 zero word is data",
         decode_second_difference(words, false),
         {10, 30, 50},
         EndKind::FileEnd,
         6},
        {"181 final zero ends",
         decode_second_difference(words, true),
         {10, 30},
         EndKind::Complete,
         4},
        {"48-bit escape",
         decode_second_difference(Bytes{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1}, false),
         {-65535},
         EndKind::FileEnd,
         8},
        {"float64 trailing bytes", decode_float64(Bytes(20, 0)), {0, 0}, EndKind::Truncated, 16},
        {"empty", decode_delta_records(Bytes{}), {}, EndKind::FileEnd, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.body.values, c.values) << c.what;
        EXPECT_EQ(c.body.end.kind, c.end) << c.what;
        if (c.end != EndKind::FileEnd) {
            EXPECT_EQ(c.body.end.position, c.position) << c.what;
        }
    }
    EXPECT_EQ(decode_delta_records(delta).escapes, 1u);
    EXPECT_EQ(decode_delta_records(Bytes{0x11, 1, 0x00, 0x05}).end.message,
              "record tag 0x11, expected 0x10");
}

TEST(ChemStationSpectra, RecordDecoders) {
    // .ms: 36 bytes, two pairs stored high to low m/z.
    Bytes ms(36, 0);
    const std::uint16_t words[] = {2000, 0x4001, 1000, 0x0005};
    for (int i = 0; i < 4; ++i) {
        ms[18 + 2 * i] = static_cast<std::uint8_t>(words[i] >> 8);
        ms[19 + 2 * i] = static_cast<std::uint8_t>(words[i]);
    }
    put_be32(ms, 32, 77);
    const auto scan = chemstation_dataset::decode_ms_scan(ms, 2);
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->mz, (std::vector<double>{100, 50}));
    EXPECT_EQ(scan->intensity, (std::vector<float>{8, 5}));
    EXPECT_EQ(scan->total_ion_current, 77u);
    ms[20] = 0xFF;
    ms[21] = 0xFF;
    EXPECT_EQ(chemstation_dataset::decode_ms_scan(ms, 2)->intensity[0], 8388096.0f);
    EXPECT_EQ(chemstation_dataset::decode_ms_scan(std::span(ms).first(30), 2).error(),
              "record ends inside its trailer");
    EXPECT_EQ(chemstation_dataset::decode_ms_scan(std::span(ms).first(22), 2).error(),
              "record ends before its last pair");

    // .uv tag 67: 0A 00, 00 80 E8 03 00 00, FE FF.
    Bytes uv(22, 0);
    uv[0] = 67;
    for (std::uint8_t v : {0x0A, 0x00, 0x00, 0x80, 0xE8, 0x03, 0x00, 0x00, 0xFE, 0xFF})
        uv.push_back(v);
    EXPECT_EQ(*chemstation_dataset::decode_uv_spectrum(uv, 3),
              (std::vector<double>{10, 1000, 998}));
    EXPECT_EQ(chemstation_dataset::decode_uv_spectrum(std::span(uv).first(26), 3).error(),
              "record ends inside an absolute value");
    Bytes f70(37, 0);
    f70[0] = 70;
    EXPECT_EQ(chemstation_dataset::decode_uv_spectrum(f70, 2).error(),
              "record ends before its last value");
}

TEST(ChemStationWalk, ReportTextDecoding) {
    using chemstation_report::decode_report_text;
    EXPECT_EQ(decode_report_text(Bytes{0xEF, 0xBB, 0xBF, 0xC3, 0xA9}), "\u00e9");
    EXPECT_EQ(decode_report_text(Bytes{0xE9}), "\u00e9");
    EXPECT_EQ(decode_report_text(Bytes{0xFF, 0xFE, 0x41}), "");
}

} // namespace
} // namespace tarnwhistle::chrom
