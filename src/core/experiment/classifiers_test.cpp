#include "core/experiment/classifiers.hpp"

#include <gtest/gtest.h>

#include "core/experiment/test_support.hpp"

namespace tarnwhistle::core::experiment {
namespace {

using testing::extra;
using Texts = std::vector<std::string>;

TEST(Classifiers, IonSourcesAndPolarities) {
    EXPECT_EQ(ion_sources(extra(R"({"ion_sources": ["ESI", "electrospray ionization", 3],
                                    "ionization": "Nanospray"})")),
              (Texts{"ESI", "nanoESI"}));
    EXPECT_EQ(ion_sources(extra(R"({"ion_sources": ["Thermal", "APPI"]})")),
              (Texts{"Thermal", "APPI"}));
    EXPECT_EQ(ion_sources(extra(R"({"ionisation": "Atmospheric Pressure Chemical Ionization"})")),
              (Texts{"APCI"}));
    EXPECT_EQ(ion_sources(extra(R"({"ion_sources": ["NSI"]})")), (Texts{"nanoESI"}));
    EXPECT_EQ(ion_sources(extra(R"({"ion_sources": ["NSI source"]})")), (Texts{"NSI source"}));
    EXPECT_EQ(ion_sources(extra(R"({"instrument_configurations": [{"components": [
                                      {"kind": "source", "terms": ["MALDI", "x"]},
                                      {"kind": "analyzer", "terms": ["orbitrap"]},
                                      {"kind": "source", "terms": []}]}]})")),
              (Texts{"MALDI"}));
    EXPECT_TRUE(ion_sources(extra(R"({"ionization": null})")).empty());

    EXPECT_EQ(polarities(extra(R"({"polarities": ["Positive", "negative", "POS"]})")),
              (Texts{"positive", "negative"}));
    EXPECT_TRUE(polarities(extra(R"({"polarity": "+"})")).empty());
    EXPECT_EQ(polarities(extra(R"({"polarity": "positive/negative"})")), (Texts{"positive"}));
}

FileInfo ms_file(std::string id, std::string family, std::string_view run_extra,
                 std::vector<std::uint32_t> levels, std::uint64_t scans = 10) {
    FileInfo info;
    info.format.id = std::move(id);
    info.format.family = std::move(family);
    SpectraInfo s;
    s.scan_count = scans;
    s.ms_levels = std::move(levels);
    s.extra = extra(run_extra);
    info.spectra.push_back(s);
    return info;
}

TEST(Classifiers, MassSpectrometryTechnique) {
    struct Case {
        FileInfo info;
        const char* want;
    };
    const Case cases[] = {
        {ms_file("imzml", "mass-spectrometry", "{}", {1}), "imaging mass spectrometry"},
        {ms_file("mzml", "mass-spectrometry", R"({"imaging": false})", {1}),
         "imaging mass spectrometry"},
        {ms_file("thermo-raw", "mass-spectrometry", R"({"ion_sources": ["MALDI"]})", {1}, 51),
         "imaging mass spectrometry"},
        {ms_file("thermo-raw", "mass-spectrometry", R"({"ion_sources": ["MALDI"]})", {1}, 50),
         "MS"},
        {ms_file("mzml", "mass-spectrometry", R"j({"ionization": "Electron Impact (EI)"})j", {1}),
         "GC-MS"},
        {ms_file("mzml", "chromatography",
                 R"({"method_summary": {"instrument_method": "D:\\m\\FIA_pos.meth"}})", {1, 2}),
         "tandem MS"},
        {ms_file("mzml", "mass-spectrometry", R"({"method_summary": {"devices": ["Binary Pump",
                                                  "MS"]}})",
                 {1, 2}),
         "LC-MS/MS"},
        {ms_file("waters-raw", "mass-spectrometry", "{}", {1}), "LC-MS"},
        {ms_file("mzml", "mass-spectrometry", "{}", {1, 2}), "tandem MS"},
        {ms_file("mzml", "mass-spectrometry", "{}", {}), "MS"},
    };
    for (const Case& c : cases) {
        const DerivationContext ctx(c.info, {});
        EXPECT_EQ(ms_technique(ctx, c.info.spectra[0]).label, c.want) << c.info.format.id;
    }

    // A GC chromatography file stays GC-MS even with a flow-injection method name.
    FileInfo gc = ms_file("agilent-masshunter", "chromatography",
                          R"({"method_summary": {"instrument_method": "fia.m"}})", {1});
    gc.traces.emplace_back().extra = extra(R"({"separation": "Gas chromatography"})");
    const DerivationContext gc_ctx(gc, {});
    EXPECT_EQ(ms_technique(gc_ctx, gc.spectra[0]).label, "GC-MS");
}

TEST(Classifiers, SeparationTakesTheFirstText) {
    struct Case {
        const char* trace0;
        const char* spectra0;
        std::optional<std::string_view> want;
    };
    const Case cases[] = {
        {"GC", nullptr, "GC"},           {"Gas chromatography", nullptr, "GC"},
        {"HPLC", nullptr, std::nullopt}, {"  ", "liquid", "LC"},
        {"HPLC", "LC", std::nullopt}, // only the first text is classified
    };
    for (const Case& c : cases) {
        FileInfo info;
        info.traces.emplace_back().extra[std::string("separation")] = c.trace0;
        if (c.spectra0) info.spectra.emplace_back().extra[std::string("separation")] = c.spectra0;
        const DerivationContext ctx(info, {});
        EXPECT_EQ(separation(ctx), c.want) << c.trace0;
    }
}

TEST(Classifiers, ChromatographyDetector) {
    struct Case {
        const char* name;
        const char* extra_json;
        const char* want; // nullptr: none
    };
    const Case cases[] = {
        {"DAD1 A, Sig=254,4 Ref=off", "{}", "diode-array (DAD)"},
        {"x", R"({"signal": "VWD1A"})", "UV-visible"},
        {"TIC", "{}", "total ion current"},
        {"TIC", R"({"detector": "FID"})", "FID"},
        {"ELSD", "{}", nullptr},
        {"U", "{}", nullptr},
        {"UV254", "{}", "UV-visible"},
        {"fid\u00B0rear", "{}", "FID"},
    };
    for (const Case& c : cases) {
        TraceInfo t;
        t.name = c.name;
        t.extra = extra(c.extra_json);
        const auto got = chromatography_detector(t);
        if (c.want == nullptr)
            EXPECT_FALSE(got) << c.name;
        else
            EXPECT_EQ(got ? got->label : "", c.want) << c.name;
    }
}

} // namespace
} // namespace tarnwhistle::core::experiment
