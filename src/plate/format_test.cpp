#include "plate/format.hpp"

#include <gtest/gtest.h>

#include "plate/test_support.hpp"

namespace tarnwhistle::plate {
namespace {

using core::DetectConfidence;

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

struct DetectCase {
    const char* what;
    std::string head;
    const char* name;
    std::optional<DetectConfidence> confidence; // none: no match
    const char* note;
};

std::string softmax_header(bool protocol) {
    std::string s("\x0B"
                  "Binary File",
                  12);
    s += std::string("\x01\x00\x00\x00", 4);
    if (protocol) s += "....ProtocolAndData";
    return s;
}

const std::string kCompound("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
const std::string kGrid = ",1,2,3\nA,1,2,3\nB,4,5,6\n";

TEST(PlateDetect, EachKindOfHeadAndName) {
    const std::vector<DetectCase> cases = {
        {"SoftMax Pro 6/7 with its protocol mark", softmax_header(true), "a.bin",
         DetectConfidence::Definite, "SoftMax Pro 6/7 binary document"},
        {"without the mark but named sda", softmax_header(false), "a.sda",
         DetectConfidence::Definite, "SoftMax Pro 6/7 binary document"},
        {"without the mark, named txt, goes on", softmax_header(false), "a.txt", std::nullopt,
         ""},
        {"Gen5 experiment", kCompound + "rest", "run.XPT", DetectConfidence::Definite,
         "Gen5 experiment file (compound file)"},
        {"an xpt that is no compound file goes on", "hello", "run.xpt", std::nullopt, ""},
        {"Gen5 protocol", std::string("\x10\x00\x11", 3) + "Gen5ExpTemplateID", "p.prt",
         DetectConfidence::Likely, "Gen5 protocol file: holds no plate data (refused on open)"},
        {"SoftMax Pro 5 document", std::string("\x00\x01", 2) + "##BLOCKS= 2", "x.bin",
         DetectConfidence::Definite, "SoftMax Pro 5 binary document"},
        {"unknown SoftMax Pro layout", std::string("\x01\x00\x02", 3), "x.pda",
         DetectConfidence::ExtensionOnly,
         "SoftMax Pro binary document of an unrecognised layout: refused on open"},
        {"empty head", "", "x.csv", std::nullopt, ""},
        {"workbook", "PK\x03\x04rest", "book.xlsx", DetectConfidence::Likely,
         "spreadsheet workbook; the exporter is identified from its sheets on open"},
        {"a zip archive", "PK\x03\x04rest", "book.zip", std::nullopt, ""},
        {"binary bytes", std::string(100, '\0') + kGrid, "x.csv", std::nullopt, ""},
        {"a BMG signature whatever the extension", "User: U\nPath: C:\\x\nTest name: T\n",
         "run.dat", DetectConfidence::Definite, "bmg-mars export"},
        {"upper-case extension", "User: U\nPath: C:\\x\nTest name: T\n", "RUN.TXT",
         DetectConfidence::Definite, "bmg-mars export"},
        {"a pda of SoftMax Pro text", "##BLOCKS= 1\n", "x.pda", DetectConfidence::Definite,
         "softmax-pro export"},
        {"a plate matrix", kGrid, "m.csv", DetectConfidence::Likely,
         "plate matrix (8\u00D712, 16\u00D724, \u2026) with no known exporter signature"},
        {"a plate matrix named dat", kGrid, "m.dat", std::nullopt, ""},
        {"three numbers only", ",1,2,3\nA,1,2,3\n", "m.csv", std::nullopt, ""},
    };
    for (const DetectCase& c : cases) {
        const auto m = detect_plate(bytes_of(c.head), c.name);
        ASSERT_EQ(m.has_value(), c.confidence.has_value()) << c.what;
        if (!m) continue;
        EXPECT_EQ(m->format, "plate") << c.what;
        EXPECT_EQ(m->confidence, *c.confidence) << c.what;
        EXPECT_EQ(m->note, c.note) << c.what;
    }
}

TEST(PlateDetect, FormatObject) {
    const auto format = plate_format();
    const auto d = format->info();
    EXPECT_EQ(d.id, "plate");
    EXPECT_EQ(d.extensions.size(), 14u);
    EXPECT_EQ(d.known_gaps.size(), 5u);
    ASSERT_NE(format->spec(), nullptr);
    EXPECT_EQ(format->spec()->corpus_rows.size(), 71u);
    EXPECT_EQ(format->spec()->corpus_rows.back().label, "i-control 2");
    auto opened = format->open(testing::request_for("m.csv", kGrid + "C,7,8,9\n"));
    ASSERT_TRUE(opened);
    auto slice = (*opened)->read_table(0, 0, core::kNoLimit);
    ASSERT_TRUE(slice);
    EXPECT_EQ(slice->columns[6], (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

} // namespace
} // namespace tarnwhistle::plate
