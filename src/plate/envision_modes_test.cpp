#include "plate/envision_modes.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "plate/csv_sheet_test_support.hpp"

namespace tarnwhistle::plate::vendors::envision {
namespace {

using plate::testing::csv_sheet;

struct Case {
    const char* name;
    ReadContext context;
    const char* mode_label;
    const char* label;
    ReadMode mode;
    ModeBasis basis;
    std::function<void(const PlateRead&, const std::vector<PlateWarning>&)> check;
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

class BuildRead : public ::testing::TestWithParam<Case> {};

TEST_P(BuildRead, WeighsDetectorAndLabel) {
    const Case& c = GetParam();
    std::vector<PlateWarning> warnings;
    const PlateRead r = build_read(c.context, c.mode_label, c.label, warnings);
    EXPECT_EQ(r.label, c.label);
    EXPECT_EQ(r.mode, c.mode);
    EXPECT_EQ(r.mode_basis, c.basis);
    EXPECT_FALSE(r.calculated);
    if (c.check) c.check(r, warnings);
}

ReadContext table(std::map<std::string, ReadMode, std::less<>> modes) {
    ReadContext c;
    c.detector_modes = std::move(modes);
    return c;
}

ReadContext filters() {
    ReadContext c;
    c.excitation_nm = 320;
    c.emission_nm = 665;
    c.second_emission_nm = 620;
    c.bandwidth_nm = 75;
    c.flashes = 50;
    return c;
}

const auto no_warning = [](const PlateRead&, const std::vector<PlateWarning>& w) {
    EXPECT_TRUE(w.empty());
};

using M = ReadMode;
using B = ModeBasis;

const std::vector<Case> kCases = {
    {"one table entry answers for any key", table({{"AlphaScreen", M::Alpha}}), "Alpha 1",
     "Alpha 1", M::Alpha, B::Detector, no_warning},
    {"detector beats label, with one warning", table({{"Absorbance 450", M::Fluorescence}}),
     "Absorbance 450", "Absorbance 450 (OD)", M::Fluorescence, B::Detector,
     [](const PlateRead& r, const std::vector<PlateWarning>& w) {
         ASSERT_EQ(w.size(), 1u);
         EXPECT_EQ(w[0].code, "read_mode_conflict");
         EXPECT_EQ(w[0].message, "read Absorbance 450: its detector says fluorescence, its label "
                                 "says absorbance; the detector's mode is used");
         EXPECT_EQ(r.unit, "OD");
     }},
    {"label words alone: OD600",
     {},
     "OD600",
     "OD600",
     M::Absorbance,
     B::Label,
     [](const PlateRead& r, const std::vector<PlateWarning>&) {
         EXPECT_EQ(r.wavelength_nm, 600.0);
         EXPECT_EQ(r.unit, std::nullopt);
     }},
    {"an empty mode label takes the label name",
     [] {
         ReadContext c;
         c.label_name = "Lum 1";
         return c;
     }(),
     "", "", M::Luminescence, B::Label, nullptr},
    {"two entries, none for the key: the label decides",
     table({{"A", M::Alpha}, {"B", M::Luminescence}}), "Fluorescein (2)", "Fluorescein (2)",
     M::Fluorescence, B::Label, nullptr},
    {"nothing known",
     {},
     "Screen 384",
     "Screen 384",
     M::Unknown,
     B::Undetermined,
     [](const PlateRead& r, const std::vector<PlateWarning>&) {
         EXPECT_EQ(r.wavelength_nm, std::nullopt);
         EXPECT_TRUE(r.settings.empty());
     }},
    {"fluorescence channel 2 takes the second emission filter", filters(), "HTRF Europium 615",
     "HTRF Europium 615 - channel 2 (Counts)", M::Fluorescence, B::Label,
     [](const PlateRead& r, const std::vector<PlateWarning>&) {
         EXPECT_EQ(r.excitation_nm, 320.0);
         EXPECT_EQ(r.emission_nm, 620.0);
         EXPECT_EQ(r.unit, "Counts");
         EXPECT_EQ(r.settings.at("flashes"), core::JsonValue(50.0));
     }},
    {"channel 1 takes the emission filter", filters(), "HTRF", "HTRF - channel 1", M::Fluorescence,
     B::Label,
     [](const PlateRead& r, const std::vector<PlateWarning>&) { EXPECT_EQ(r.emission_nm, 665.0); }},
    {"absorbance takes the excitation filter and its bandwidth", filters(), "Absorbance 450",
     "Absorbance 450", M::Absorbance, B::Label,
     [](const PlateRead& r, const std::vector<PlateWarning>&) {
         EXPECT_EQ(r.wavelength_nm, 320.0);
         EXPECT_EQ(r.settings.at("bandwidth_nm"), core::JsonValue(75.0));
         EXPECT_EQ(r.excitation_nm, std::nullopt);
     }},
    {"luminescence takes only the emission", filters(), "Lumin.", "Lumin. (RLU)", M::Luminescence,
     B::Label,
     [](const PlateRead& r, const std::vector<PlateWarning>&) {
         EXPECT_EQ(r.excitation_nm, std::nullopt);
         EXPECT_EQ(r.emission_nm, 665.0);
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, BuildRead, ::testing::ValuesIn(kCases));

TEST(EnvisionModes, OneConflictWarningPerExport) {
    const ReadContext c = table({{"Abs", M::Alpha}});
    std::vector<PlateWarning> warnings;
    (void)build_read(c, "Abs", "Abs", warnings);
    (void)build_read(c, "OD 600", "OD 600", warnings);
    EXPECT_EQ(warnings.size(), 1u);
}

TEST(EnvisionModes, WordsBasesAndUnits) {
    EXPECT_EQ(label_words("Europium 615 - channel 2"),
              (std::vector<std::string>{"europium", "615", "channel", "2"}));
    EXPECT_EQ(label_words("HTRF-665 \xC3\xA9t\xC3\xA9"),
              (std::vector<std::string>{"htrf", "665", "t"}));
    const std::vector<std::pair<const char*, std::optional<ReadMode>>> words = {
        {"HTRF-665", M::Fluorescence},     {"Lumin.", M::Luminescence}, {"abs.", M::Absorbance},
        {"A450", M::Absorbance},           {"A5", std::nullopt},        {"a60", M::Absorbance},
        {"Alpha A450", M::Absorbance},     {"AlphaLISA", M::Alpha},     {"LANCE", M::Fluorescence},
        {"fluorescence", M::Fluorescence}, {"odd", std::nullopt},       {"", std::nullopt},
    };
    for (const auto& [text, mode] : words)
        EXPECT_EQ(mode_from_words(text), mode) << text;
    EXPECT_EQ(label_base(" Alpha (1) "), "Alpha");
    EXPECT_EQ(label_base("Alpha 1"), "Alpha 1");
    EXPECT_EQ(label_base("FITC (485) (2)"), "FITC (485) (2)");
    EXPECT_EQ(label_base("Alpha ()"), "Alpha ()");
    std::vector<PlateWarning> w;
    EXPECT_EQ(build_read({}, "x", "Signal (counts))", w).unit, "counts");
    EXPECT_EQ(build_read({}, "x", "Signal ()", w).unit, "");
    EXPECT_EQ(build_read({}, "x", "Signal (x) y", w).unit, std::nullopt);
    EXPECT_EQ(detector_mode("1st", "btm", "n/a"), M::Absorbance);
    EXPECT_EQ(detector_mode("2nd", "top", "bottom"), M::Fluorescence);
    EXPECT_EQ(detector_mode("alpha", "top", "top"), M::Alpha);
    EXPECT_EQ(detector_mode("uslum", "n/a", "n/a"), M::Luminescence);
    EXPECT_EQ(detector_mode("1st", "n/a", "top"), std::nullopt);
}

TEST(EnvisionModes, DetectorTable) {
    const sheet::Sheet s = csv_sheet("Plate information\n"
                                     "Plate,Label,MeasInfo\n"
                                     "1,AlphaScreen (1),De=2nd Ex=Top Em=Top Wdw=1 (14)\n"
                                     "1,Abs (2),De=1st Ex=Btm Em=N/A\n"
                                     "1,NoCode,Ex=Top Em=Top\n"
                                     "1,,De=Alpha\n"
                                     "\n"
                                     "Background information\n"
                                     "Plate,Label,Result,measinfo\n"
                                     "1,AlphaScreen,0,De=Alpha Ex=Top Em=Top\n"
                                     "1,Lum,0,De=USLum\n"
                                     "x\n"
                                     "1,Late,0,De=USLum\n"
                                     "Background information\n"
                                     "Plate,Labels,MeasInfo\n"
                                     "1,Other,De=USLum\n");
    const auto modes = detector_mode_table(s.rows);
    EXPECT_EQ(modes,
              (std::map<std::string, ReadMode, std::less<>>{
                  {"Abs", M::Absorbance}, {"AlphaScreen", M::Alpha}, {"Lum", M::Luminescence}}));
}

TEST(EnvisionModes, DetectorTableOverARunOfHeadings) {
    // Every row is a heading whose table runs to the end: later tables win, and the run is not
    // walked once per heading.
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "Plate information,Label,MeasInfo\n";
    text += "x,Alpha (1),De=Alpha\n";
    const auto modes = detector_mode_table(csv_sheet(text).rows);
    EXPECT_EQ(modes, (std::map<std::string, ReadMode, std::less<>>{{"Alpha", M::Alpha}}));
}

} // namespace
} // namespace tarnwhistle::plate::vendors::envision
