#include "fcs/file.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/source/mem_source.hpp"
#include "fcs/dataset.hpp"
#include "fcs/layout.hpp"

namespace tarnwhistle::fcs::file {
namespace {

core::Result<FcsFile> parse(const std::string& raw) {
    auto source = core::MemSource::from_bytes(
        "t.fcs", std::move(*core::Bytes::copy_of(
                     {reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()})));
    return parse_source(*source, "t.fcs");
}

// A data set of 16-bit integers whose HEADER and TEXT give the DATA offsets passed in.
std::string file_with(std::pair<int, int> header_data, std::pair<int, int> text_data, int tot,
                      int data_len, const std::string& version = "FCS3.1") {
    const std::string text = fmt::format(
        "/$BYTEORD/1,2/$DATATYPE/I/$MODE/L/$PAR/3/$TOT/{}/$BEGINDATA/{:06d}/$ENDDATA/{:06d}/"
        "$NEXTDATA/0/$P1N/a/$P1B/16/$P2N/b/$P2B/16/$P3N/c/$P3B/16/",
        tot, text_data.first, text_data.second);
    std::string raw = fmt::format("{}    {:8d}{:8d}{:8d}{:8d}{:8d}{:8d}", version, 58,
                                  57 + text.size(), header_data.first, header_data.second, 0, 0);
    raw += text;
    raw.resize(256, ' ');
    raw += std::string(data_len, '\0');
    return raw;
}

std::vector<std::string> codes(const FcsDataSet& ds) {
    std::vector<std::string> out;
    for (const auto& f : ds.findings) {
        if (f.code != "missing_keyword") out.push_back(f.code);
    }
    return out;
}

TEST(FcsHeader, ShortOrForeignHeadersFailWithTheirMessages) {
    struct Case {
        std::string raw;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"", "only 0 bytes where a 58-byte HEADER is required"},
        {"FCS3.1" + std::string(34, ' '), "only 40 bytes where a 58-byte HEADER is required"},
        {"ABCDEF" + std::string(34, ' '), "no FCS version identifier"},
        {"FCS3.1    " + std::string("   12 34") + std::string(40, ' '),
         "HEADER field text_begin is not an ASCII integer: \"   12 34\""},
        {fmt::format("FCS3.1    {:8d}{:8d}", 0, 0) + std::string(40, ' '),
         "invalid primary TEXT range 0\u20130"},
        {fmt::format("FCS3.1    {:8d}{:8d}", 57, 80) + std::string(40, ' '),
         "invalid primary TEXT range 57\u201380"},
        {fmt::format("FCS3.1    {:8d}{:8d}", 58, 900) + std::string(40, ' '),
         "primary TEXT ends at byte 900 but the file has 66 bytes (truncated)"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse(c.raw);
        ASSERT_FALSE(parsed) << c.message;
        EXPECT_NE(core::error::display_error(parsed.error()).find(c.message), std::string::npos)
            << core::error::display_error(parsed.error());
    }
    const auto v4 = parse(fmt::format("FCS4.0    {:8d}{:8d}", 58, 60) + std::string(40, ' '));
    ASSERT_FALSE(v4);
    EXPECT_EQ(v4.error().kind(), core::ErrorKind::Unsupported);
}

TEST(FcsDataLocation, LengthDecidesBetweenHeaderAndTextOffsets) {
    struct Case {
        std::pair<int, int> header, text;
        std::string version;
        std::pair<std::uint64_t, std::uint64_t> chosen;
        std::vector<std::string> codes;
    };
    // 1000 events of three 16-bit fields need 6000 bytes.
    const std::vector<Case> cases = {
        {{256, 6255}, {256, 6260}, "FCS3.1", {256, 6255}, {"offset_discrepancy"}},
        {{256, 6255},
         {256, 6256},
         "FCS3.1",
         {256, 6256},
         {"offset_discrepancy", "data_end_off_by_one"}},
        {{0, 0},
         {256, 6255},
         "FCS3.1",
         {256, 6255},
         {"blank_header_offset", "blank_header_offset"}},
        {{256, 6255}, {256, 6255}, "FCS2.0", {256, 6255}, {}},
        {{256, 5000}, {256, 5000}, "FCS3.1", {256, 5000}, {"data_length_mismatch"}},
    };
    for (const auto& c : cases) {
        auto raw = file_with(c.header, c.text, 1000, 6001, c.version);
        if (c.header.first == 0) raw.replace(26, 16, std::string(16, ' '));
        const auto parsed = parse(raw);
        ASSERT_TRUE(parsed);
        const auto& ds = parsed->data_sets.at(0);
        ASSERT_TRUE(ds.data);
        EXPECT_EQ(*ds.data, c.chosen);
        EXPECT_EQ(codes(ds), c.codes);
    }
}

TEST(FcsDataLocation, ShortFileGivesTruncationFinding) {
    const auto parsed = parse(file_with({256, 6255}, {256, 6255}, 1000, 100));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(codes(parsed->data_sets[0]), (std::vector<std::string>{"truncated"}));
}

TEST(FcsLayout, IntegerMasksFollowRangeAndWidth) {
    struct Case {
        std::uint32_t bits;
        std::optional<double> range;
        std::uint64_t mask;
    };
    const std::vector<Case> cases = {{16, 1024, 1023},
                                     {16, 1000, 1023},
                                     {16, 100000, 65535},
                                     {32, 262144, 262143},
                                     {16, std::nullopt, 65535},
                                     {16, 0.0, 65535},
                                     {16, 1, 0},
                                     {64, std::nullopt, UINT64_MAX}};
    for (const auto& c : cases) {
        keywords::FcsParameter p;
        p.bits = {keywords::FieldBits::Kind::Bits, c.bits};
        p.range = c.range;
        EXPECT_EQ(layout::integer_mask(p), c.mask) << c.bits;
    }
}

TEST(FcsCrc, BothFormsMatchPublishedCheckValues) {
    const std::string check = "123456789";
    dataset::Crc16Pair crc;
    crc.update({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()});
    EXPECT_EQ(crc.from_1d0f, 0xE5CC); // CRC-16/AUG-CCITT
    EXPECT_EQ(crc.reflected, 0x2189); // CRC-16/KERMIT
}

TEST(FcsFormat, SniffClaimsVersionIdentifiersAndFallsBackToTheExtension) {
    const auto format = dataset::fcs_format();
    struct Case {
        std::string head, name;
        std::optional<core::DetectConfidence> confidence;
        std::optional<std::string> note;
    };
    const std::vector<Case> cases = {
        {"FCS3.1", "x.bin", core::DetectConfidence::Definite, std::nullopt},
        {"FCS4.0", "x.bin", core::DetectConfidence::Definite,
         "version identifier FCS4.0 is not supported yet"},
        {"FCS 3.0" + std::string(60, ' '), "x.fcs", core::DetectConfidence::ExtensionOnly,
         "FCS extension but no `FCS` version identifier at byte 0"},
        {"FCS 3.0" + std::string(60, ' '), "x.txt", std::nullopt, std::nullopt},
        {std::string(40, 'x'), "x.LMD", core::DetectConfidence::ExtensionOnly,
         "FCS extension but no `FCS` version identifier at byte 0"},
        {std::string(100, 'x'), "x.fcs", std::nullopt, std::nullopt},
        {"FCS3.", "x.fcs", core::DetectConfidence::ExtensionOnly,
         "FCS extension but no `FCS` version identifier at byte 0"},
    };
    for (const auto& c : cases) {
        const auto match = format->sniff(
            {reinterpret_cast<const std::uint8_t*>(c.head.data()), c.head.size()}, c.name);
        ASSERT_EQ(match.has_value(), c.confidence.has_value()) << c.head << c.name;
        if (!match) continue;
        EXPECT_EQ(match->confidence, *c.confidence);
        EXPECT_EQ(match->note, c.note);
    }
}

} // namespace
} // namespace tarnwhistle::fcs::file
