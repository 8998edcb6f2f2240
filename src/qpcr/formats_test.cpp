#include "qpcr/dataset.hpp"
#include "qpcr/formats.hpp"

#include <gtest/gtest.h>

#include "core/source/local_fs.hpp"
#include "core/source/temp_dir_for_tests.hpp"
#include "core/workbook/test_support.hpp"

namespace tarnwhistle::qpcr::dataset {
namespace {

using core::DetectConfidence;
using core::workbook::testing::stored_zip;

std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

struct Expect {
    std::string_view format; // empty: no qPCR format matches
    DetectConfidence confidence = DetectConfidence::Definite;
    std::string_view note{};
};

// The first qPCR format that matches, in registry order.
std::optional<core::FormatMatch> detect_all(const std::string& head, std::string_view name) {
    for (const auto& format : qpcr_formats()) {
        if (auto m = format->sniff(bytes(head), name)) return m;
    }
    return std::nullopt;
}

TEST(QpcrDetection, HeadAndNameDecide) {
    const std::string rdml_zip = stored_zip({{"rdml_data.xml", "<rdml/>"}});
    const std::string other_zip = stored_zip({{"data/x.json", "{}"}});
    const std::string long_comment = "<!--" + std::string(5000, 'x') + "--><rdml/>";
    std::string pcrd = stored_zip({{"datafile.pcrd", "x"}});
    std::string encrypted = pcrd;
    encrypted[6] = 1;
    struct Case {
        std::string head;
        std::string_view name;
        Expect expect;
    };
    const Case cases[] = {
        {rdml_zip, "anything.bin", {"rdml"}},
        {other_zip,
         "run.rdml",
         {"rdml", DetectConfidence::Likely,
          "zip archive with an .rdml (or LightCycler 96 .lc96p) extension"}},
        {other_zip,
         "run.LC96P",
         {"rdml", DetectConfidence::Likely,
          "zip archive with an .rdml (or LightCycler 96 .lc96p) extension"}},
        {"<?xml version='1.0'?><rdml version='1.2'>",
         "x.txt",
         {"rdml", DetectConfidence::Definite, "uncompressed RDML XML"}},
        {long_comment, "x.rdml", {}},
        {"<plate/>", "plate.xml", {}},
        {"PK\x03", "x.eds", {}},
        {stored_zip({{"Apldbio\\sds\\experiment.xml", "x"}}),
         "run.eds",
         {"applied-biosystems-eds"}},
        {stored_zip({{"setup/plate_setup.json", "x"}}), "run.edt", {"applied-biosystems-eds"}},
        {other_zip, "run.edt", {}},
        {stored_zip({{"apldbio/sds/x.xml", "x"}}),
         "run.zip",
         {"applied-biosystems-eds", DetectConfidence::Likely,
          "apldbio/sds/ zip without an .eds extension"}},
        {other_zip,
         "run.eds",
         {"applied-biosystems-eds", DetectConfidence::Likely,
          "zip archive with an .eds extension"}},
        {pcrd, "a.bin", {"bio-rad-pcrd", DetectConfidence::Definite, "Bio-Rad CFX data file"}},
        {encrypted,
         "a.bin",
         {"bio-rad-pcrd", DetectConfidence::Definite,
          "encrypted Bio-Rad CFX data file (not readable; export RDML from CFX Maestro)"}},
        {other_zip,
         "a.pcrd",
         {"bio-rad-pcrd", DetectConfidence::Likely, "zip archive with a .pcrd extension"}},
        {"<Run><RexHeader>", "a.bin", {"rotor-gene-rex"}},
        {"<Experiment> REX 3.15", "a.bin", {"rotor-gene-rex"}},
        {"  <x/>",
         "run.rex",
         {"rotor-gene-rex", DetectConfidence::Likely, "XML file with a .rex extension"}},
        {"text", "run.rex", {}},
        {"<objectstream signature=\"IXOS\">", "a", {"roche-lightcycler-ixo"}},
        {"<x/>",
         "a.ixo",
         {"roche-lightcycler-ixo", DetectConfidence::Likely, "XML file with an .ixo extension"}},
    };
    for (const auto& c : cases) {
        const auto m = detect_all(c.head, c.name);
        if (c.expect.format.empty()) {
            EXPECT_FALSE(m) << c.name << " matched " << m->format;
            continue;
        }
        ASSERT_TRUE(m) << c.name;
        EXPECT_EQ(m->format, c.expect.format) << c.name;
        EXPECT_EQ(m->confidence, c.expect.confidence) << c.name;
        EXPECT_EQ(m->note.value_or(""), c.expect.note) << c.name;
    }
}

TEST(QpcrFormats, RegistryOrderDescriptorsAndProfiles) {
    const auto formats = qpcr_formats();
    std::vector<std::string> ids;
    for (const auto& f : formats)
        ids.push_back(f->info().id);
    EXPECT_EQ(ids, (std::vector<std::string>{"rdml", "applied-biosystems-eds", "bio-rad-pcrd",
                                             "rotor-gene-rex", "roche-lightcycler-ixo",
                                             "qpcr-results-export"}));
    const auto rdml = descriptor("rdml");
    EXPECT_EQ(rdml.family, "qpcr");
    EXPECT_EQ(rdml.extensions, (std::vector<std::string>{"rdml", "rdm", "lc96p", "xml"}));
    EXPECT_EQ(rdml.known_gaps.size(), 3u);
    const std::pair<std::string_view, std::size_t> rows[] = {
        {"rdml", 11},          {"applied-biosystems-eds", 46}, {"bio-rad-pcrd", 0},
        {"rotor-gene-rex", 8}, {"roche-lightcycler-ixo", 10},  {"qpcr-results-export", 18}};
    for (const auto& [id, count] : rows) {
        ASSERT_NE(format_spec(id), nullptr);
        EXPECT_EQ(format_spec(id)->corpus_rows.size(), count) << id;
        EXPECT_EQ(format_spec(id)->summariser, &variant_summary);
    }
}

TEST(QpcrFormats, PcrdIsRefusedWithTheCountOfEncryptedMembers) {
    core::testing::TempDir dir;
    std::string zip = stored_zip({{"datafile.pcrd", "x"}, {"b", "y"}});
    const auto plain = dir.write("plain.pcrd", zip);
    // Mark both members encrypted in the central directory (flag word at offset 8 of each entry).
    for (std::size_t at = zip.find("PK\x01\x02"); at != std::string::npos;
         at = zip.find("PK\x01\x02", at + 4)) {
        zip[at + 8] = 1;
    }
    const auto locked = dir.write("locked.pcrd", zip);
    const auto pcrd = qpcr_formats()[2];
    const auto open_error = [&](const std::string& path) {
        auto opened = pcrd->open({path, core::LocalFs::shared()});
        EXPECT_FALSE(opened);
        return opened ? std::string() : core::error::display_error(opened.error());
    };
    EXPECT_EQ(open_error(plain),
              "bio-rad-pcrd: unsupported feature: reading Bio-Rad CFX data files");
    EXPECT_EQ(open_error(locked), "bio-rad-pcrd: unsupported feature: reading an encrypted Bio-Rad "
                                  "CFX data file (2 encrypted zip member(s))");
    auto error = pcrd->open({plain, core::LocalFs::shared()});
    EXPECT_TRUE(
        error.error().as<core::UnsupportedError>()->hint->starts_with("Bio-Rad .pcrd files"));
}

} // namespace
} // namespace tarnwhistle::qpcr::dataset
