#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/hash/sha1.hpp"
#include "core/json/writer.hpp"
#include "core/source/mem_source.hpp"
#include "mzml/dataset.hpp"
#include "mzml/format.hpp"
#include "mzml/test_support.hpp"

namespace tarnwhistle::mzml {
namespace {

using testing::Bytes;
using testing::le_values;

constexpr std::string_view kUuid = "00112233445566778899aabbccddeeff";

// A continuous imzML image of 2 × 1 pixels: one shared m/z array and one intensity array per
// pixel in the companion, after its 16-byte identifier.
struct Image {
    std::string document;
    Bytes companion;
    std::vector<double> mz{100.5, 200.25, 300.125};
    std::vector<std::vector<float>> intensity{{1, 2, 3}, {4, 5, 6}};
};

Image build_image(std::optional<std::uint64_t> stated_mz_length = std::nullopt,
                  std::string_view sha1 = "") {
    Image im;
    for (std::size_t i = 0; i < 16; ++i)
        im.companion.push_back(static_cast<std::uint8_t>(0x11 * i));
    const auto mz_at = im.companion.size();
    const auto mz_bytes = le_values<double>(im.mz);
    im.companion.insert(im.companion.end(), mz_bytes.begin(), mz_bytes.end());
    std::vector<std::uint64_t> in_at;
    for (const auto& v : im.intensity) {
        in_at.push_back(im.companion.size());
        const auto b = le_values<float>(std::vector<double>(v.begin(), v.end()));
        im.companion.insert(im.companion.end(), b.begin(), b.end());
    }
    std::string x = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                    "<mzML xmlns=\"http://psi.hupo.org/ms/mzml\" version=\"1.1\">\n"
                    "<cvList count=\"1\"><cv id=\"MS\" fullName=\"PSI-MS\"/></cvList>\n"
                    "<fileDescription><fileContent>\n"
                    "<cvParam cvRef=\"MS\" accession=\"MS:1000128\" name=\"profile spectrum\"/>\n";
    x += fmt::format("<cvParam cvRef=\"IMS\" accession=\"IMS:1000080\" name=\"universally unique "
                     "identifier\" value=\"{{{}}}\"/>\n",
                     kUuid);
    if (!sha1.empty())
        x += fmt::format(
            "<cvParam cvRef=\"IMS\" accession=\"IMS:1000091\" name=\"ibd SHA-1\" value=\"{}\"/>\n",
            sha1);
    x += "<cvParam cvRef=\"IMS\" accession=\"IMS:1000030\" name=\"continuous\"/>\n"
         "</fileContent></fileDescription>\n"
         "<referenceableParamGroupList count=\"2\">\n"
         "<referenceableParamGroup id=\"mzArray\">"
         "<cvParam cvRef=\"MS\" accession=\"MS:1000514\" name=\"m/z array\"/>"
         "<cvParam cvRef=\"MS\" accession=\"MS:1000523\" name=\"64-bit float\"/>"
         "<cvParam cvRef=\"MS\" accession=\"MS:1000576\" name=\"no compression\"/>"
         "</referenceableParamGroup>\n"
         "<referenceableParamGroup id=\"intensityArray\">"
         "<cvParam cvRef=\"MS\" accession=\"MS:1000515\" name=\"intensity array\"/>"
         "<cvParam cvRef=\"MS\" accession=\"MS:1000521\" name=\"32-bit float\"/>"
         "<cvParam cvRef=\"MS\" accession=\"MS:1000576\" name=\"no compression\"/>"
         "</referenceableParamGroup>\n</referenceableParamGroupList>\n"
         "<scanSettingsList count=\"1\"><scanSettings id=\"s\">"
         "<cvParam cvRef=\"IMS\" accession=\"IMS:1000401\" name=\"top down\"/>"
         "<cvParam cvRef=\"IMS\" accession=\"IMS:1000042\" name=\"max count of pixels x\" "
         "value=\"2\"/>"
         "<cvParam cvRef=\"IMS\" accession=\"IMS:1000043\" name=\"max count of pixels y\" "
         "value=\"1.0\"/>"
         "<cvParam cvRef=\"IMS\" accession=\"IMS:1000046\" name=\"pixel size x\" value=\"50\"/>"
         "</scanSettings></scanSettingsList>\n"
         "<run id=\"r\"><spectrumList count=\"2\">\n";
    const auto mz_length = stated_mz_length.value_or(mz_bytes.size());
    for (std::size_t i = 0; i < im.intensity.size(); ++i) {
        x += fmt::format("<spectrum id=\"Scan={}\" defaultArrayLength=\"0\" index=\"{}\">\n"
                         "<scanList count=\"1\"><scan>"
                         "<cvParam cvRef=\"IMS\" accession=\"IMS:1000050\" name=\"position x\" "
                         "value=\"{}\"/>"
                         "<cvParam cvRef=\"IMS\" accession=\"IMS:1000051\" name=\"position y\" "
                         "value=\"1\"/></scan></scanList>\n"
                         "<binaryDataArrayList count=\"2\">\n",
                         i + 1, i, i + 1);
        const auto array = [&](std::string_view group, std::uint64_t at, std::uint64_t bytes) {
            x += fmt::format(
                "<binaryDataArray encodedLength=\"0\"><referenceableParamGroupRef ref=\"{}\"/>"
                "<cvParam cvRef=\"IMS\" accession=\"IMS:1000103\" name=\"external array length\" "
                "value=\"3\"/>"
                "<cvParam cvRef=\"IMS\" accession=\"IMS:1000102\" name=\"external offset\" "
                "value=\"{}\"/>"
                "<cvParam cvRef=\"IMS\" accession=\"IMS:1000104\" name=\"external encoded "
                "length\" value=\"{}\"/><binary/></binaryDataArray>\n",
                group, at, bytes);
        };
        array("mzArray", mz_at, mz_length);
        array("intensityArray", in_at[i], 12);
        x += "</binaryDataArrayList>\n</spectrum>\n";
    }
    x += "</spectrumList></run>\n</mzML>\n";
    im.document = std::move(x);
    return im;
}

core::SourcePtr source_of(const std::string& name, const Bytes& bytes) {
    return core::MemSource::from_bytes(name, std::move(*core::Bytes::copy_of(bytes)));
}

core::FsPtr fs_with(std::map<std::string, Bytes> files) {
    std::map<std::string, core::SourcePtr> sources;
    for (auto& [name, bytes] : files)
        sources.emplace(name, source_of(name, bytes));
    return std::make_shared<core::MemFs>(sources);
}

Bytes bytes_of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The companion is found by the stem beside the document, in three spellings only.
TEST(ImzmlFormat, FindsTheCompanion) {
    const auto im = build_image();
    const struct {
        const char* label;
        std::string document;
        std::vector<std::string> companions;
        std::optional<std::string> chosen; // none: missing
    } cases[] = {
        {"lower case", "d/sample.imzML", {"d/sample.ibd"}, "d/sample.ibd"},
        {"upper case", "d/sample.imzML", {"d/sample.IBD"}, "d/sample.IBD"},
        {"capitalised", "sample.imzML", {"sample.Ibd"}, "./sample.Ibd"},
        {"other spelling", "sample.imzML", {"sample.iBD"}, std::nullopt},
        {"directory passed over", "sample.imzML", {"sample.ibd/x", "sample.IBD"}, "./sample.IBD"},
        {"two dots", "a.b.imzML", {"a.b.ibd"}, "./a.b.ibd"},
        {"other stem", "a.b.imzML", {"a.ibd"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::map<std::string, Bytes> files{{c.document, bytes_of(im.document)}};
        for (const auto& name : c.companions)
            files[name] = im.companion;
        auto ds = open_imzml(core::OpenRequest{c.document, fs_with(files)});
        if (!c.chosen) {
            ASSERT_FALSE(ds);
            const auto text = core::error::display_error(ds.error());
            EXPECT_NE(text.find("imzML arrays live in a .ibd file with the same stem, which is "
                                "missing"),
                      std::string::npos)
                << text;
            const auto stem = c.document.substr(0, c.document.rfind('.'));
            EXPECT_NE(text.find(stem + ".ibd"), std::string::npos) << text;
            continue;
        }
        ASSERT_TRUE(ds) << core::error::display_error(ds.error());
        const auto& doc = dynamic_cast<const MzmlDataset&>(**ds).document();
        EXPECT_EQ(doc.storage.companion_name, *c.chosen);
        EXPECT_EQ(doc.storage.companion_size, im.companion.size());
    }
}

TEST(ImzmlFormat, Detection) {
    const std::string rooted = "<?xml version=\"1.0\"?>\n<indexedmzML><mzML>";
    const struct {
        std::string head;
        std::string name;
        std::optional<core::DetectConfidence> imzml;
        bool mzml_claims;
    } cases[] = {
        {rooted, "a.imzML", core::DetectConfidence::Definite, false},
        {"<mzML version=\"1.1\">", "A.IMZML", core::DetectConfidence::Definite, false},
        {"not xml at all", "a.imzML", core::DetectConfidence::ExtensionOnly, false},
        {"", "a.imzML", std::nullopt, false},
        {rooted, "a.ibd", std::nullopt, true},
        {rooted, "a.mzML", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + ": " + c.head);
        const auto head =
            std::span(reinterpret_cast<const std::uint8_t*>(c.head.data()), c.head.size());
        const auto got = detect_imzml(head, c.name);
        ASSERT_EQ(got.has_value(), c.imzml.has_value());
        if (got) {
            EXPECT_EQ(got->format, "imzml");
            EXPECT_EQ(got->confidence, *c.imzml);
        }
        EXPECT_EQ(detect(head, c.name).has_value(), c.mzml_claims);
    }
}

// Pixels are spectra whose arrays come from the companion; the image facts reach the info.
TEST(ImzmlDataset, ReadsPixelsFromTheCompanion) {
    const auto im = build_image();
    auto ds = open_imzml(core::OpenRequest{
        "img.imzML", fs_with({{"img.imzML", bytes_of(im.document)}, {"img.ibd", im.companion}})});
    ASSERT_TRUE(ds) << core::error::display_error(ds.error());
    for (std::size_t i = 0; i < 2; ++i) {
        auto s = (*ds)->read_spectrum(0, i, false);
        ASSERT_TRUE(s) << core::error::display_error(s.error());
        EXPECT_EQ(s->ms_level, 1u);
        EXPECT_EQ(std::vector<double>(s->mz.begin(), s->mz.end()), im.mz);
        EXPECT_EQ(std::vector<float>(s->intensity.begin(), s->intensity.end()), im.intensity[i]);
        EXPECT_EQ(core::json::to_text(s->extra.at("position")), fmt::format("[{}.0,1.0]", i + 1));
    }
    auto info = (*ds)->info();
    ASSERT_TRUE(info) << core::error::display_error(info.error());
    EXPECT_EQ(info->format.id, "imzml");
    EXPECT_NE(std::find_if(info->notes.begin(), info->notes.end(),
                           [](const auto& n) { return n.find("taken as MS1") != n.npos; }),
              info->notes.end());
    const auto imaging = core::json::to_text(info->spectra.at(0).extra.at("imaging"));
    EXPECT_EQ(imaging, fmt::format("{{\"ibd_file\":\"img.ibd\",\"storage\":\"continuous\","
                                   "\"uuid\":\"{{{}}}\",\"pixels_x\":2,\"pixels_y\":null,"
                                   "\"pixel_size_um\":[50.0,null],\"dimension_um\":[null,null],"
                                   "\"scan_pattern\":[\"top down\"]}}",
                                   kUuid));
}

// The companion read is bounded by what the stated values can take and by the companion's size.
TEST(ImzmlDataset, RefusesArraysBeyondTheirValues) {
    const struct {
        const char* label;
        std::uint64_t stated_length;
        const char* message;
    } cases[] = {
        {"longer than three doubles", 25, "longer than 3 values can take"},
        {"a gigabyte from a few bytes", std::uint64_t{1} << 30, "lies past the end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto im = build_image(c.stated_length);
        auto ds = open_imzml(core::OpenRequest{
            "i.imzML", fs_with({{"i.imzML", bytes_of(im.document)}, {"i.ibd", im.companion}})});
        ASSERT_TRUE(ds);
        auto s = (*ds)->read_spectrum(0, 0, false);
        ASSERT_FALSE(s);
        EXPECT_NE(core::error::display_error(s.error()).find(c.message), std::string::npos)
            << core::error::display_error(s.error());
    }
}

// The check compares the companion's identifier and digest with the document's.
TEST(ImzmlDataset, CheckComparesIdentifierAndDigest) {
    const auto good = build_image(std::nullopt, std::string(40, '0'));
    std::string digest;
    for (auto b : core::hash::sha1(good.companion))
        digest += fmt::format("{:02x}", b);
    const struct {
        const char* label;
        bool damage_uuid;
        std::string sha1;
        std::vector<std::string> codes;
    } cases[] = {
        {"intact", false, digest, {}},
        {"other identifier", true, digest, {"uuid_mismatch", "checksum_mismatch"}},
        {"other digest", false, std::string(40, '0'), {"checksum_mismatch"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto im = build_image(std::nullopt, c.sha1);
        if (c.damage_uuid) im.companion[3] ^= 0xFF;
        auto ds = open_imzml(core::OpenRequest{
            "i.imzML", fs_with({{"i.imzML", bytes_of(im.document)}, {"i.ibd", im.companion}})});
        ASSERT_TRUE(ds);
        auto report = (*ds)->check();
        ASSERT_TRUE(report) << core::error::display_error(report.error());
        EXPECT_EQ(report->format, "imzml");
        std::vector<std::string> codes;
        for (const auto& f : report->findings)
            if (f.code != "no_index") codes.push_back(f.code);
        EXPECT_EQ(codes, c.codes);
    }
}

} // namespace
} // namespace tarnwhistle::mzml
