#include "mzml/dataset.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/source/local_fs.hpp"
#include "mzml/format.hpp"
#include "mzml/test_support.hpp"

namespace tarnwhistle::mzml {
namespace {

using testing::build_mzml;
using testing::DocumentSpec;
using testing::fs_of;
using testing::simple_spectrum;

DocumentSpec spectra(std::size_t n) {
    DocumentSpec d;
    for (std::size_t i = 0; i < n; ++i)
        d.spectra.push_back(simple_spectrum(i));
    return d;
}

core::Result<core::DatasetPtr> open_text(const std::string& text,
                                         const std::string& name = "run.mzML") {
    return open(core::OpenRequest{name, fs_of(name, text)});
}

const MzmlDataset& mzml_of(const core::DatasetPtr& ds) {
    return dynamic_cast<const MzmlDataset&>(*ds);
}

// Spectra agree with what the writer put in, whichever way their offsets were found.
TEST(MzmlDataset, SpectraThroughIndexAndScan) {
    const struct {
        const char* label;
        bool indexed;
        std::int64_t shift;
        std::optional<std::string> note;
        bool located_by_index;
    } cases[] = {
        {"indexed", true, 0, std::nullopt, true},
        {"unindexed", false, 0, std::nullopt, false},
        {"offsets one byte off", true, 1,
         "32 sampled index entries do not point at their element (first: controllerType=0 "
         "controllerNumber=1 scan=1 at byte 0); spectra were located by scanning the file",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto d = spectra(20);
        d.indexed = c.indexed;
        d.offset_shift = c.shift;
        std::vector<std::uint64_t> offsets;
        const auto text = build_mzml(d, &offsets);
        auto ds = open_text(text);
        ASSERT_TRUE(ds) << core::error::display_error(ds.error());
        const auto& doc = mzml_of(*ds).document();
        ASSERT_EQ(doc.spectra.size(), 20u);
        EXPECT_EQ(doc.spectra[7].offset, offsets[7]);
        EXPECT_EQ(!doc.scan_reason, c.located_by_index);
        if (c.note) {
            ASSERT_FALSE(doc.notes.empty());
            // The count names both samples of the failing list: 16 of 20 spectra.
            EXPECT_NE(doc.notes[0].find("spectra were located by scanning the file"),
                      std::string::npos);
        } else {
            EXPECT_TRUE(doc.notes.empty());
        }
        for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{19}}) {
            auto s = (*ds)->read_spectrum(0, i, false);
            ASSERT_TRUE(s) << core::error::display_error(s.error());
            EXPECT_EQ(s->scan_number, i + 1);
            EXPECT_EQ(s->ms_level, i % 3 == 0 ? 1u : 2u);
            ASSERT_TRUE(s->rt_s);
            EXPECT_DOUBLE_EQ(*s->rt_s, (0.5 + i * 0.25) * 60);
            ASSERT_EQ(s->mz.size(), 4u);
            EXPECT_EQ(s->mz[3], 100.0 + i + 0.375);
            EXPECT_EQ(s->intensity[2], static_cast<float>((i + 1) * 10 + 2));
            EXPECT_EQ(s->polarity, core::Polarity::Positive);
            if (s->ms_level == 2) {
                EXPECT_EQ(s->precursor_mz, 445.34);
                EXPECT_EQ(s->precursor_charge, 2);
                EXPECT_EQ(s->activation, "HCD");
                EXPECT_EQ(s->collision_energy, 35.0);
                ASSERT_TRUE(s->isolation_window_mz);
                EXPECT_EQ(s->isolation_window_mz->first, 444.8);
                EXPECT_EQ(s->isolation_window_mz->second, 446.8);
            }
        }
        std::vector<std::uint64_t> seen;
        auto walked = (*ds)->scans(0, 18, [&](const core::ScanHeader& h) {
            seen.push_back(h.index);
            return true;
        });
        ASSERT_TRUE(walked);
        EXPECT_EQ(seen, (std::vector<std::uint64_t>{18, 19}));
        auto levels = (*ds)->ms_levels(0);
        ASSERT_TRUE(levels && *levels);
        EXPECT_EQ((**levels)[3], 1u);
        EXPECT_EQ((**levels)[4], 2u);
        EXPECT_EQ(*(*ds)->scan_index_for_number(0, 17), 16u);
        auto info = (*ds)->info();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->spectra[0].ms_levels, (std::vector<std::uint32_t>{1, 2}));
        EXPECT_EQ(info->spectra[0].rt_range_s, std::pair(30.0, (0.5 + 19 * 0.25) * 60));
        auto check = (*ds)->check();
        ASSERT_TRUE(check);
        EXPECT_EQ(check->ok, c.shift == 0) << check->findings.size();
    }
}

// Damage shows as errors or notes, never as another spectrum's data.
TEST(MzmlDataset, DamagedDocuments) {
    {
        SCOPED_TRACE("a stale entry that sampling misses");
        auto d = spectra(20);
        d.index_points_at[4] = 5;
        auto ds = open_text(build_mzml(d));
        ASSERT_TRUE(ds);
        EXPECT_FALSE(mzml_of(*ds).document().scan_reason);
        auto s = (*ds)->read_spectrum(0, 4, false);
        ASSERT_FALSE(s);
        EXPECT_NE(core::error::display_error(s.error()).find("scan=6"), std::string::npos);
        EXPECT_TRUE((*ds)->read_spectrum(0, 5, false));
        auto check = (*ds)->check();
        ASSERT_TRUE(check);
        EXPECT_FALSE(check->ok);
    }
    {
        SCOPED_TRACE("truncated inside the 10th spectrum");
        auto d = spectra(20);
        d.indexed = false;
        std::vector<std::uint64_t> offsets;
        auto text = build_mzml(d, &offsets);
        text.resize(offsets[9] + 200);
        auto ds = open_text(text);
        ASSERT_TRUE(ds);
        const auto& doc = mzml_of(*ds).document();
        EXPECT_FALSE(doc.complete);
        EXPECT_EQ(doc.spectra.size(), 10u);
        ASSERT_EQ(doc.notes.size(), 1u);
        EXPECT_EQ(doc.notes[0], "truncated or malformed: the file ends before </mzML>; 10 "
                                "complete spectra are readable");
        EXPECT_TRUE((*ds)->read_spectrum(0, 8, false));
        auto cut = (*ds)->read_spectrum(0, 9, false);
        ASSERT_FALSE(cut);
        EXPECT_NE(core::error::display_error(cut.error()).find("is cut off by the end of the file"),
                  std::string::npos);
    }
    {
        SCOPED_TRACE("indexListOffset past the end");
        auto text = build_mzml(spectra(3));
        const auto at = text.find("<indexListOffset>") + 17;
        text.replace(at, text.find('<', at) - at, "99999999");
        auto ds = open_text(text);
        ASSERT_TRUE(ds);
        ASSERT_EQ(mzml_of(*ds).document().notes.size(), 1u);
        EXPECT_EQ(mzml_of(*ds).document().notes[0],
                  "indexListOffset 99999999 is past the end of the file; spectra were located by "
                  "scanning the file");
        EXPECT_TRUE((*ds)->read_spectrum(0, 2, false));
    }
    {
        SCOPED_TRACE("bad base64 and a wrong value count");
        auto d = spectra(2);
        d.spectra[0].arrays[0].payload = "QU!D";
        d.spectra[1].points = 5;
        auto ds = open_text(build_mzml(d));
        ASSERT_TRUE(ds);
        auto bad = (*ds)->read_spectrum(0, 0, false);
        ASSERT_FALSE(bad);
        EXPECT_NE(core::error::display_error(bad.error()).find("base64: invalid character '!'"),
                  std::string::npos);
        auto count = (*ds)->read_spectrum(0, 1, false);
        ASSERT_FALSE(count);
        EXPECT_NE(core::error::display_error(count.error())
                      .find("array has 4 values, defaultArrayLength/arrayLength says 5"),
                  std::string::npos);
        auto check = (*ds)->check();
        ASSERT_TRUE(check);
        ASSERT_GE(check->findings.size(), 2u);
    }
    {
        SCOPED_TRACE("no mzML element");
        auto ds = open_text("<?xml version=\"1.0\"?><other/>");
        ASSERT_FALSE(ds);
        EXPECT_NE(core::error::display_error(ds.error()).find("no <mzML> element"),
                  std::string::npos);
    }
}

// Encodings, parameter groups and the Latin-1 declaration.
TEST(MzmlDataset, EncodingsAndDocumentForms) {
    std::vector<double> want_linear, want_slof, want_pic;
    const std::vector<double> mz{100.0, 100.5, 101.25, 150.0};
    const auto linear = testing::numpress_linear(mz, 1e5, want_linear);
    const auto slof = testing::numpress_slof({1, 10, 100, 1000}, 5000, want_slof);
    const auto pic = testing::numpress_pic({1, 10, 100, 1000}, want_pic);
    auto d = spectra(3);
    d.spectra[0].arrays[0].compression = "MS:1002746"; // numpress linear + zlib
    d.spectra[0].arrays[0].type = "";
    d.spectra[0].arrays[0].payload = testing::base64(testing::zlib(linear));
    d.spectra[0].arrays[1].compression = "MS:1002314";
    d.spectra[0].arrays[1].payload = testing::base64(slof);
    d.spectra[1].arrays[1].compression = "MS:1002313";
    d.spectra[1].arrays[1].payload = testing::base64(pic);
    d.spectra[2].arrays[0].compression = "MS:1003780";
    d.spectra[2].arrays[0].payload = testing::base64(testing::zstd(testing::le_values<double>(mz)));
    // Type and compression from a parameter group.
    d.header = "<referenceableParamGroupList count=\"1\"><referenceableParamGroup id=\"g\">"
               "<cvParam cvRef=\"MS\" accession=\"MS:1000523\" name=\"64\"/>"
               "<cvParam cvRef=\"MS\" accession=\"MS:1000574\" name=\"zlib\"/>"
               "</referenceableParamGroup></referenceableParamGroupList>\n";
    d.spectra[2].arrays[1].type = "";
    d.spectra[2].arrays[1].compression = "";
    d.spectra[2].arrays[1].extra_params = "<referenceableParamGroupRef ref=\"g\"/>";
    d.spectra[2].arrays[1].payload =
        testing::base64(testing::zlib(testing::le_values<double>({5, 6, 7, 8})));
    d.spectra[1].id = "caf\xE9 scan=2";
    d.declaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    d.indexed = false;
    d.chromatogram = true;
    auto ds = open_text(build_mzml(d));
    ASSERT_TRUE(ds) << core::error::display_error(ds.error());
    auto s0 = (*ds)->read_spectrum(0, 0, false);
    ASSERT_TRUE(s0) << core::error::display_error(s0.error());
    EXPECT_EQ(s0->mz, want_linear);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(s0->intensity[i], static_cast<float>(want_slof[i]));
    auto s1 = (*ds)->read_spectrum(0, 1, false);
    ASSERT_TRUE(s1) << core::error::display_error(s1.error());
    EXPECT_EQ(s1->native_id, "caf? scan=2");
    EXPECT_EQ(s1->intensity[3], 1000.0f);
    auto s2 = (*ds)->read_spectrum(0, 2, false);
    ASSERT_TRUE(s2) << core::error::display_error(s2.error());
    EXPECT_EQ(s2->mz, mz);
    EXPECT_EQ(s2->intensity, (std::vector<float>{5, 6, 7, 8}));
    auto trace = (*ds)->read_trace(0, 0, 1, 10);
    ASSERT_TRUE(trace) << core::error::display_error(trace.error());
    ASSERT_EQ(trace->channels.size(), 2u);
    EXPECT_EQ(trace->channels[0], (std::vector<double>{60.0, 90.0})); // minutes to seconds
    EXPECT_EQ(trace->channels[1], (std::vector<double>{2, 3}));
    auto info = (*ds)->info();
    ASSERT_TRUE(info);
    ASSERT_EQ(info->traces.size(), 1u);
    EXPECT_EQ(info->traces[0].name, "TIC");
    EXPECT_EQ(*info->traces[0].extra.at("chromatogram_type").as_string(),
              "total ion current chromatogram");

    // The same bytes declared as UTF-8 are not readable text.
    d.declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    auto utf8 = open_text(build_mzml(d));
    ASSERT_TRUE(utf8);
    EXPECT_FALSE((*utf8)->read_spectrum(0, 1, false));
}

TEST(MzmlDataset, GzipDocument) {
    auto d = spectra(5);
    const auto text = build_mzml(d);
    const auto packed = testing::gzip(text);
    auto fs = testing::fs_of_bytes("dir/run.mzML.gz", packed);
    auto detected = detect(std::span(packed).first(std::min<std::size_t>(packed.size(), 65536)),
                           "dir/run.mzML.gz");
    ASSERT_TRUE(detected);
    EXPECT_EQ(detected->note, "gzip-compressed");
    auto ds = open(core::OpenRequest{"dir/run.mzML.gz", fs});
    ASSERT_TRUE(ds) << core::error::display_error(ds.error());
    auto s = (*ds)->read_spectrum(0, 4, false);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->mz[0], 104.0);
    auto info = (*ds)->info();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->size_bytes, packed.size());
    EXPECT_EQ(info->path, "dir/run.mzML.gz");
    EXPECT_EQ(info->notes[0].rfind("gzip-compressed: ", 0), 0u);
    EXPECT_TRUE(info->spectra[0].extra.contains("compression"));
    auto check = (*ds)->check();
    ASSERT_TRUE(check);
    EXPECT_EQ(check->checks_performed.back().rfind("decompressed the gzip container", 0), 0u);
    // A cut stream still opens, and says so.
    auto cut = std::vector<std::uint8_t>(packed.begin(), packed.begin() + packed.size() * 2 / 3);
    auto cut_ds = open(core::OpenRequest{"run.mzML.gz", testing::fs_of_bytes("run.mzML.gz", cut)});
    ASSERT_TRUE(cut_ds);
    auto cut_check = (*cut_ds)->check_structure();
    ASSERT_TRUE(cut_check);
    EXPECT_FALSE(cut_check->ok);
}

// An index entry that went stale after open (the file was rewritten in place) names another
// element than the one at its offset: reading it fails instead of serving the other one.
TEST(MzmlDataset, StaleEntriesAreRefused) {
    auto d = spectra(3);
    d.chromatogram = true;
    const auto text = build_mzml(d);
    const auto path =
        std::filesystem::temp_directory_path() / fmt::format("tw_mzml_stale_{}.mzML", ::getpid());
    const auto write = [&](const std::string& body) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << body;
    };
    write(text);
    auto ds = open(core::OpenRequest{path.string(), core::LocalFs::shared()});
    ASSERT_TRUE(ds) << core::error::display_error(ds.error());
    ASSERT_TRUE((*ds)->info());
    auto rewritten = text;
    rewritten.replace(rewritten.find("id=\"TIC\""), 9, "id=\"XIC\"");
    rewritten.replace(rewritten.find("scan=2\""), 7, "scan=7\"");
    write(rewritten);
    const struct {
        const char* label;
        core::Result<bool> read;
        const char* message;
    } cases[] = {
        {"spectrum", (*ds)->read_spectrum(0, 1, false).map([](auto&&) { return true; }),
         "the element at its offset is controllerType=0 controllerNumber=1 scan=7"},
        {"chromatogram", (*ds)->read_trace(0, 0, 0, 10).map([](auto&&) { return true; }),
         "chromatogram 0 (TIC): the element at its offset is XIC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_FALSE(c.read);
        EXPECT_NE(core::error::display_error(c.read.error()).find(c.message), std::string::npos)
            << core::error::display_error(c.read.error());
    }
    std::filesystem::remove(path);
}

// A header element is read whole into memory: one with more elements than an element may hold
// stops the read with an XML error instead of growing without bound.
TEST(MzmlDataset, HeaderTreesHaveANodeBudget) {
    DocumentSpec d = spectra(2);
    d.indexed = false;
    std::string many = "<fileDescription><fileContent>";
    for (std::size_t i = 0; i <= xml::kMaxElementNodes; ++i)
        many += "<a/>";
    d.header = many + "</fileContent></fileDescription>\n";
    auto ds = open_text(build_mzml(d));
    ASSERT_TRUE(ds) << core::error::display_error(ds.error());
    const auto& notes = mzml_of(*ds).document().notes;
    ASSERT_FALSE(notes.empty());
    EXPECT_NE(notes[0].find("more nodes or bytes than an element may"), std::string::npos)
        << notes[0];
    EXPECT_EQ(mzml_of(*ds).document().header("fileDescription"), nullptr);
}

TEST(MzmlFormat, Detection) {
    const auto head = [](std::string_view t) {
        return std::span(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
    };
    const struct {
        std::string_view head;
        std::string_view name;
        std::optional<core::DetectConfidence> want;
    } cases[] = {
        {"\xEF\xBB\xBF \n<?xml version=\"1.0\"?><!-- c --><indexedmzML>", "a.xml",
         core::DetectConfidence::Definite},
        {"<ns:mzML xmlns:ns=\"x\">", "a", core::DetectConfidence::Definite},
        {"<MZML>", "a.txt", std::nullopt},
        {"<!DOCTYPE mzML><mzML>", "a.mzML", core::DetectConfidence::ExtensionOnly},
        {"<!-- unterminated <mzML>", "a", std::nullopt},
        {"<mzML>", "a.imzML", std::nullopt},
    };
    for (const auto& c : cases) {
        auto m = detect(head(c.head), c.name);
        ASSERT_EQ(m.has_value(), c.want.has_value()) << c.head;
        if (m) {
            EXPECT_EQ(m->confidence, *c.want) << c.head;
        }
    }
}

} // namespace
} // namespace tarnwhistle::mzml
