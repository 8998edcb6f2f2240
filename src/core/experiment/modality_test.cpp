#include "core/experiment/modality.hpp"
#include "core/experiment/month_name.hpp"
#include "core/info/acquisition_mode_label.hpp"

#include <gtest/gtest.h>

namespace tarnwhistle::core::experiment {
namespace {

using std::nullopt;

TEST(MonthName, ThreeLetterAbbreviationsInAnyCase) {
    EXPECT_EQ(is_month_name("Feb"), 2u);
    EXPECT_EQ(is_month_name("DEC"), 12u);
    EXPECT_EQ(is_month_name("jan"), 1u);
    EXPECT_EQ(is_month_name("june"), nullopt);
    EXPECT_EQ(is_month_name("ja"), nullopt);
    EXPECT_EQ(is_month_name(""), nullopt);
    EXPECT_EQ(is_month_name("M\u00E4r"), nullopt);
    EXPECT_EQ(is_month_name("f\x05"
                            "b"),
              nullopt);
}

TEST(AcquisitionModeLabel, IdentifiersInAnyCaseGiveLabels) {
    using info::acquisition_mode_label;
    EXPECT_EQ(acquisition_mode_label("WideField"), "Widefield");
    EXPECT_EQ(acquisition_mode_label("Widefield"), "Widefield");
    EXPECT_EQ(acquisition_mode_label("  laserscanningconfocalmicroscopy\t"),
              "Laser Scanning Confocal");
    EXPECT_EQ(acquisition_mode_label("TotalInternalReflection"), "TIRF");
    EXPECT_EQ(acquisition_mode_label("BRIGHTFIELD"), "Brightfield");
    EXPECT_EQ(acquisition_mode_label("phase"), "Phase Contrast");
    EXPECT_EQ(acquisition_mode_label("HoffmanModulation"), "Hoffman Modulation Contrast");
    EXPECT_EQ(acquisition_mode_label(" Confocal "), "Confocal");
    EXPECT_EQ(acquisition_mode_label("\u00A0\u3000 "), nullopt);
    EXPECT_EQ(acquisition_mode_label(""), nullopt);
}

TEST(ModalityWords, ModeAndContrastFromFreeText) {
    struct Case {
        const char* text;
        ModalityWords words;
    };
    const Case cases[] = {
        {"Spinning disk confocal", {"SpinningDiskConfocal", nullopt}},
        {"Widefield Fluorescence", {"WideField", "Fluorescence"}},
        {"TIRF-Fluorescence", {"TIRF", "Fluorescence"}},
        {"stirfry", {nullopt, nullopt}},
        {"DIC", {nullopt, "DIC"}},
        {"Phase contrast, brightfield", {"BrightField", "Phase"}},
        {"other", {"Other", nullopt}},
        {"WideField", {"WideField", nullopt}},
        {"TotalInternalReflection", {"TIRF", nullopt}}, // its label is "TIRF"
        {"MultiPhotonMicroscopy", {"MultiPhotonMicroscopy", nullopt}},
        {"2-photon excitation", {"MultiPhotonMicroscopy", nullopt}},
        {"FLIM", {"FluorescenceLifetime", nullopt}},
        {"light-sheet (SPIM)", {"SPIM", nullopt}},
        {"STED depletion", {"STED", nullopt}},
        {"palmitate", {nullopt, nullopt}},
        {"Confocal DIC", {"LaserScanningConfocalMicroscopy", "DIC"}},
        {"polarised light", {nullopt, "PolarizedLight"}},
        {"Dark field", {nullopt, "Darkfield"}},
        {"Laser Scanning Confocal fluorescence",
         {"LaserScanningConfocalMicroscopy", "Fluorescence"}},
        {"Fluorescence", {nullopt, "Fluorescence"}},
        {"   ", {nullopt, nullopt}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(modality_words(c.text), c.words) << c.text;
}

TEST(ImagingModality, CombinesModeAndContrastLabels) {
    struct Case {
        std::optional<std::string_view> mode, contrast;
        std::optional<std::string> label;
    };
    const Case cases[] = {
        {"WideField", "Fluorescence", "Widefield Fluorescence"},
        {"WideField", "DIC", "DIC"},
        {nullopt, nullopt, nullopt},
        {"WideField", nullopt, "Widefield"},
        {nullopt, "Phase", "Phase Contrast"},
        {"WideField", "Other", "Widefield"},
        {"FluorescenceLifetime", "Fluorescence", "Fluorescence Lifetime"},
        {"LaserScanningConfocalMicroscopy", "DIC", "Laser Scanning Confocal DIC"},
        {"BrightField", "Brightfield", "Brightfield"},
        {"Other", "Darkfield", "Darkfield"},
        {"  ", "DIC", "DIC"}, // a blank mode counts as none
    };
    for (const auto& c : cases)
        EXPECT_EQ(imaging_modality(c.mode, c.contrast), c.label)
            << c.mode.value_or("-") << " / " << c.contrast.value_or("-");
}

TEST(ModalityFromText, TrueOnlyForCanonicalLabels) {
    EXPECT_TRUE(modality_from_text("Widefield Fluorescence"));
    EXPECT_TRUE(modality_from_text(" Spinning Disk Confocal "));
    EXPECT_TRUE(modality_from_text("DIC"));
    EXPECT_FALSE(modality_from_text("widefield fluorescence"));
    EXPECT_FALSE(modality_from_text("Spinning disk confocal"));
    EXPECT_FALSE(modality_from_text("stirfry"));
    EXPECT_FALSE(modality_from_text(""));
}

TEST(HasWord, WholeRunsOfAsciiLettersAndDigits) {
    EXPECT_TRUE(has_word("tirf-fluorescence", "tirf"));
    EXPECT_TRUE(has_word("a tirf", "tirf"));
    EXPECT_FALSE(has_word("stirfry", "tirf"));
    EXPECT_FALSE(has_word("TIRF", "tirf"));
    EXPECT_TRUE(has_word("x\u00E9tirf\u00E9", "tirf")); // non-ASCII bytes separate runs
    EXPECT_FALSE(has_word("tirf2", "tirf"));
    EXPECT_FALSE(has_word("", ""));
    EXPECT_EQ(find_acquisition_mode("sted"), "STED");
    EXPECT_EQ(find_acquisition_mode("widefield"), "WideField");
    EXPECT_EQ(find_acquisition_mode("Widefield Fluorescence"), nullopt);
}

} // namespace
} // namespace tarnwhistle::core::experiment
