#include "plate/bmg_labels.hpp"

#include <gtest/gtest.h>

namespace tarnwhistle::plate::vendors {
namespace {

struct LabelCase {
    const char* label;
    ReadMode mode;
    std::optional<double> wavelength, excitation, emission;
    const char* unit;
    ModeBasis basis;
    core::ExtraMap settings;
};

class ReadFromLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(ReadFromLabel, GivesTheReadOfTheLabel) {
    const LabelCase& c = GetParam();
    const PlateRead r = read_from_label(c.label, c.mode);
    EXPECT_EQ(r.mode, c.mode);
    EXPECT_EQ(r.mode_basis, c.basis);
    EXPECT_EQ(r.wavelength_nm, c.wavelength);
    EXPECT_EQ(r.excitation_nm, c.excitation);
    EXPECT_EQ(r.emission_nm, c.emission);
    EXPECT_EQ(r.unit, c.unit);
    EXPECT_EQ(r.settings, c.settings);
    EXPECT_FALSE(r.calculated);
}

using M = ReadMode;
using B = ModeBasis;
constexpr auto none = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    BmgLabels, ReadFromLabel,
    ::testing::Values(
        LabelCase{"Raw Data (485-12/520-10)",
                  M::Fluorescence,
                  none,
                  485.0,
                  520.0,
                  "RFU",
                  B::Stated,
                  {{"emission_bandwidth_nm", 10.0}, {"excitation_bandwidth_nm", 12.0}}},
        LabelCase{"Raw Data (485 520)", M::Fluorescence, none, 485.0, 520.0, "RFU", B::Stated, {}},
        LabelCase{"Raw Data (520-10)",
                  M::Fluorescence,
                  none,
                  none,
                  520.0,
                  "RFU",
                  B::Stated,
                  {{"emission_bandwidth_nm", 10.0}}},
        LabelCase{"1. Raw Data (450)", M::Absorbance, 450.0, none, none, "OD", B::Stated, {}},
        LabelCase{"Raw Data (450/620)", M::Absorbance, 450.0, none, none, "OD", B::Stated, {}},
        LabelCase{"Raw Data (535-30)", M::Luminescence, none, none, 535.0, "RLU", B::Stated, {}},
        LabelCase{"Raw Data (Abs Spectrum)",
                  M::Absorbance,
                  none,
                  none,
                  none,
                  "OD",
                  B::Stated,
                  {{"scanned_wavelength", "absorbance"}}},
        LabelCase{"Raw Data (Em Spectrum)",
                  M::Fluorescence,
                  none,
                  none,
                  none,
                  "RFU",
                  B::Stated,
                  {{"scanned_wavelength", "emission"}}},
        // "spectrum" without a kind is read as bands.
        LabelCase{
            "Raw Data (spectrum 600)", M::Fluorescence, none, none, 600.0, "RFU", B::Stated, {}},
        LabelCase{"Raw Data", M::Unknown, none, none, none, "RFU", B::Undetermined, {}}));

TEST(BmgLabels, LabelLosesItsNumber) {
    EXPECT_EQ(read_from_label("1. Raw Data (450)", ReadMode::Absorbance).label, "Raw Data (450)");
    EXPECT_EQ(strip_label_number(" 2 . Blank corrected"), "Blank corrected");
}

TEST(BmgLabels, FilterBands) {
    const auto band = [](std::string_view t) {
        const FilterBand b = filter_band(t);
        return std::pair{b.wavelength_nm, b.bandwidth_nm};
    };
    EXPECT_EQ(band("485-12"), (std::pair<std::optional<double>, std::optional<double>>{485, 12}));
    EXPECT_EQ(band("450"), (std::pair<std::optional<double>, std::optional<double>>{450, none}));
    EXPECT_EQ(band("-12"), (std::pair<std::optional<double>, std::optional<double>>{none, 12}));
    EXPECT_EQ(band("485-12-7"), (std::pair<std::optional<double>, std::optional<double>>{485, 12}));
}

TEST(BmgLabels, CycleLinesAndDurations) {
    const std::vector<std::pair<const char*, std::optional<std::string>>> cycles = {
        {"Cycle 3 (60 s)", "60 s"},
        {"  Cycle 12 (1 min - 2 min) ", "1 min"},
        {"Cycle 3 60 s", std::nullopt},
        {"Cycle x (60 s)", std::nullopt},
        {"Cycle  3 (60 s)", std::nullopt},
        {"cycle 3 (60 s)", std::nullopt},
        {"Cycle 3 ()", ""},
    };
    for (const auto& [line, want] : cycles)
        EXPECT_EQ(bmg::cycle_time_text(line), want) << line;

    struct D {
        const char* text;
        bool bare;
        double scale;
        std::optional<double> want;
    };
    const std::vector<D> durations = {
        {"1 h 30 min", false, 1, 5400}, {"90 s", false, 1, 90},
        {"0 s", false, 1, 0},           {"-5 s", false, 1, none},
        {"5s", false, 1, none},         {"5 sec", false, 1, none},
        {"30", false, 1, none},         {"30", true, 60, 1800},
        {"-30", true, 1, none},         {"", true, 1, none},
        {"1 min 30", false, 1, none},   {"2.5 min", false, 1, 150},
        {"1e308 h", false, 1, none}, // overflows to infinity
    };
    for (const D& d : durations)
        EXPECT_EQ(bmg::duration_seconds(d.text, d.bare, d.scale), d.want) << d.text;
}

} // namespace
} // namespace tarnwhistle::plate::vendors
