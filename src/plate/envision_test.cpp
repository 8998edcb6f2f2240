#include "plate/envision.hpp"

#include <algorithm>
#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "plate/csv_sheet_test_support.hpp"
#include "plate/dataset.hpp"

namespace tarnwhistle::plate::vendors::envision {
namespace {

using plate::testing::csv_sheet;
using plate::testing::sheet_set;

struct Case {
    const char* name;
    std::string text;
    std::function<void(const PlateExport&)> check;
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

class EnvisionExport : public ::testing::TestWithParam<Case> {};

TEST_P(EnvisionExport, Reads) {
    const PlateExport e = read_envision_export(sheet_set({csv_sheet(GetParam().text)}));
    EXPECT_EQ(e.dialect, PlateDialect::Envision);
    EXPECT_EQ(e.sheets_read, std::vector<std::string>{""});
    GetParam().check(e);
}

// A "Plate information" block.
std::string info(std::string_view plate, std::string_view repeat, std::string_view extra_names = "",
                 std::string_view extra_values = "") {
    return fmt::format("Plate information\nPlate,Repeat,Barcode{}\n{},{},{}\n\n", extra_names,
                       plate, repeat, extra_values);
}

// A labelled grid of rows × columns whose cells count up from `first`.
std::string grid(int rows, int columns, int first = 1) {
    std::string s;
    for (int c = 1; c <= columns; ++c)
        s += fmt::format(",{:02}", c);
    s += '\n';
    for (int r = 0; r < rows; ++r) {
        s += static_cast<char>('A' + r);
        for (int c = 0; c < columns; ++c)
            s += fmt::format(",{}", first + r * columns + c);
        s += '\n';
    }
    return s;
}

// Rows of numbers without labels, optionally behind an empty first column.
std::string matrix(int rows, int columns, bool empty_first = false) {
    std::string s;
    for (int r = 0; r < rows; ++r) {
        s += empty_first ? "," : "";
        for (int c = 0; c < columns; ++c)
            s += fmt::format("{}{}", c ? "," : "", r * columns + c);
        s += '\n';
    }
    return s;
}

// The section that declares the plate's well count.
std::string declared(int wells) {
    return fmt::format("Plate type:\nNumber of the wells in the plate,,{}\n", wells);
}

// A partly measured 96-well plate: rows of eight numbers padded to twelve cells, then rows of
// twelve blank cells where the unmeasured rows would be.
std::string partial_rows(int rows) {
    std::string s;
    for (int r = 0; r < rows; ++r)
        s += fmt::format("{},{},{},{},{},{},{},{},,,,\n", r * 8, r * 8 + 1, r * 8 + 2, r * 8 + 3,
                         r * 8 + 4, r * 8 + 5, r * 8 + 6, r * 8 + 7);
    for (int r = rows; r < 8; ++r)
        s += ",,,,,,,,,,,\n";
    return s;
}

std::vector<std::string> warning_codes(const PlateExport& e) {
    std::vector<std::string> out;
    for (const PlateWarning& w : e.warnings)
        out.push_back(w.code);
    return out;
}

std::vector<std::string> plate_names(const PlateExport& e) {
    std::vector<std::string> out;
    for (const ExportPlate& p : e.plates)
        out.push_back(p.name);
    return out;
}

std::vector<std::string> read_labels(const ExportPlate& p) {
    std::vector<std::string> out;
    for (const PlateRead& r : p.reads)
        out.push_back(r.label);
    return out;
}

const std::vector<Case> kCases = {
    {"repeats are plates of their own",
     info("1", "1") + "Results for Alpha 1\n" + grid(2, 3) + "\n" + info("1", "2") +
         "Results for Alpha 1\n" + grid(2, 3, 100),
     [](const PlateExport& e) {
         EXPECT_EQ(plate_names(e), (std::vector<std::string>{"Plate 1", "Plate 1 repeat 2"}));
         EXPECT_EQ(e.plates[0].plate, "Plate 1");
         EXPECT_EQ(e.plates[1].values.size(), 6u);
         EXPECT_EQ(e.plates[1].values.front().value, 100);
         EXPECT_EQ(e.plates[0].header_row, 2u); // the row below the block asked for it first
     }},
    {"plate information at the end of each plate",
     "Results for Alpha 1\n" + grid(2, 3) + info("1", "1") + "Results for Alpha 1\n" + grid(2, 3) +
         info("2", "1") + "Results for Alpha 1\n" + grid(2, 3) +
         "Auto export parameters:\nPlace plate information at,,End of plate\n",
     [](const PlateExport& e) {
         EXPECT_EQ(plate_names(e), (std::vector<std::string>{"Plate 1", "Plate 2"}));
         EXPECT_EQ(e.plates[0].values.size(), 6u);
         EXPECT_EQ(e.plates[1].values.size(), 12u); // its own and the trailing block's
         EXPECT_EQ(e.notes.size(), 1u);
     }},
    {"a grid one blank row below its title is attached; three rows below is not",
     "Results for Alpha 1\n\n" + grid(8, 12) + "Results for Alpha 2\n\n\n" + grid(8, 12),
     [](const PlateExport& e) {
         ASSERT_EQ(e.plates.size(), 1u);
         const ExportPlate& p = e.plates[0];
         EXPECT_EQ(p.name, "Plate 1");
         EXPECT_EQ(p.plate, "Plate 1");
         EXPECT_EQ(read_labels(p), (std::vector<std::string>{"Alpha 1", "Alpha 2"}));
         EXPECT_EQ(p.values.size(), 96u);
         EXPECT_EQ(p.reads[0].mode, ReadMode::Alpha);
         EXPECT_EQ(p.reads[0].mode_basis, ModeBasis::Label);
         EXPECT_FALSE(p.extra.contains("unlabelled_matrix"));
     }},
    {"a titled block of numbers is a matrix",
     "Results for Lum 1 - channel 1 (RLU)\n" + matrix(8, 12),
     [](const PlateExport& e) {
         const ExportPlate& p = e.plates.at(0);
         EXPECT_EQ(p.values.size(), 96u);
         EXPECT_EQ(p.values.back().row, 7u);
         EXPECT_EQ(p.values.back().column, 11u);
         EXPECT_EQ(p.extra.at("unlabelled_matrix"), core::JsonValue(true));
         EXPECT_EQ(p.reads.at(0).unit, "RLU");
         EXPECT_EQ(p.reads[0].mode, ReadMode::Luminescence);
     }},
    {"untitled standard matrices only",
     info("1", "1") + matrix(10, 10) + "\n" + matrix(12, 7) + "\n" + matrix(16, 24),
     [](const PlateExport& e) {
         const ExportPlate& p = e.plates.at(0);
         EXPECT_EQ(read_labels(p), std::vector<std::string>{"Plate matrix"});
         EXPECT_EQ(p.values.size(), 384u);
         EXPECT_EQ(p.values[25].row, 1u);
         EXPECT_EQ(p.values[25].column, 1u);
         EXPECT_EQ(p.values[25].value, 25);
     }},
    {"a matrix behind an empty first column, labelled by its block",
     info("1", "1", ",Label", ",Alpha screen(1)") + matrix(2, 3, true),
     [](const PlateExport& e) {
         const ExportPlate& p = e.plates.at(0);
         EXPECT_EQ(read_labels(p), std::vector<std::string>{"Alpha screen(1)"});
         EXPECT_EQ(p.values.size(), 6u);
         EXPECT_EQ(p.values[0].column, 0u);
         EXPECT_EQ(p.values[5].value, 5);
     }},
    {"a background table followed by numbers",
     info("1", "1") +
         "Background information\nPlate,Label,Result,Signal,MeasInfo\n"
         "1,BCA Absorbance @ 562,0,289,De=1st Ex=Btm Em=N/A\n" +
         matrix(2, 2),
     [](const PlateExport& e) {
         const ExportPlate& p = e.plates.at(0);
         ASSERT_EQ(p.reads.size(), 1u);
         EXPECT_EQ(p.reads[0].label, "BCA Absorbance @ 562");
         EXPECT_EQ(p.reads[0].mode, ReadMode::Absorbance);
         EXPECT_EQ(p.reads[0].mode_basis, ModeBasis::Detector);
         EXPECT_EQ(p.reads[0].wavelength_nm, 562.0);
         EXPECT_EQ(p.values.size(), 4u);
         EXPECT_EQ(p.extra.at("unlabelled_matrix"), core::JsonValue(true));
     }},
    {"block settings: the chamber temperature wins, the first readable value of a key",
     info("1", "1",
          ",Chamber temperature at start,Inside temperature at start,Chamber temperature at end,"
          "Inside temperature at end,Measured height,Measurement date",
          ",23.1,22.9,N/A,22.5,14.67,10/13/2022 3:08:06 PM") +
         "Results for A450\n" + grid(1, 2) +
         "Basic assay information\n"
         "Assay Started: ,,8/22/2023 10:54:07 AM\n",
     [](const PlateExport& e) {
         const ExportPlate& p = e.plates.at(0);
         EXPECT_EQ(p.temperature_c, 23.1);
         EXPECT_EQ(p.extra.at("chamber_temperature_start_c"), core::JsonValue(23.1));
         EXPECT_EQ(p.extra.at("chamber_temperature_end_c"), core::JsonValue(22.5));
         EXPECT_EQ(p.extra.at("measured_height_mm"), core::JsonValue(14.67));
         EXPECT_EQ(p.acquired_at, "2022-10-13T15:08:06");
         EXPECT_EQ(e.acquired_at, "2023-08-22T10:54:07");
         EXPECT_EQ(e.acquired_raw, "8/22/2023 10:54:07 AM");
     }},
    {"calculated results take their formula by index",
     "Calculated results: Calc 1: Alpha / 2\n" + grid(1, 2) + "Calculated results: Calc 2: Beta\n" +
         grid(1, 2) + "Calculated results: Plain\n" + grid(1, 2) +
         "Calculations:\nFormula index,,Calc 1\nFormula,,X / 2\n",
     [](const PlateExport& e) {
         const ExportPlate& p = e.plates.at(0);
         ASSERT_EQ(p.reads.size(), 3u);
         EXPECT_EQ(p.reads[0].label, "Calc 1: Alpha / 2");
         EXPECT_TRUE(p.reads[0].calculated);
         EXPECT_EQ(p.reads[0].mode, ReadMode::Unknown);
         EXPECT_EQ(p.reads[0].formula, "X / 2");
         EXPECT_EQ(p.reads[1].formula, std::nullopt);
         EXPECT_EQ(p.reads[2].formula, std::nullopt);
     }},
    {"a declared well count sizes every plate",
     info("1", "1") + "Results for X\n" + grid(1, 2) + info("2", "1") + "Results for X\n" +
         grid(1, 2) + "Plate type:\nNumber of the wells in the plate,,384\n",
     [](const PlateExport& e) {
         ASSERT_EQ(e.plates.size(), 2u);
         for (const ExportPlate& p : e.plates) {
             EXPECT_EQ(p.declared_well_count, 384u);
             EXPECT_EQ((std::pair{p.rows, p.columns}), (std::pair{16u, 24u}));
         }
     }},
    {"an undeclared standard count leaves the size unset",
     "Results for X\n" + grid(1, 2) + "Plate type:\nNumber of the wells in the plate,,100\n",
     [](const PlateExport& e) {
         EXPECT_EQ(e.plates.at(0).declared_well_count, 100u);
         EXPECT_EQ(e.plates[0].rows, 0u);
     }},
    {"without information blocks everything is Plate 1",
     "Results for Alpha 1\n" + grid(2, 2) + "Results for Alpha 2\n" + grid(2, 2),
     [](const PlateExport& e) {
         ASSERT_EQ(e.plates.size(), 1u);
         EXPECT_EQ(read_labels(e.plates[0]), (std::vector<std::string>{"Alpha 1", "Alpha 2"}));
         EXPECT_EQ(e.plates[0].values.size(), 8u);
         EXPECT_EQ(e.model, "EnVision");
     }},
    {"the read-mode conflict reaches the export's warnings",
     info("1", "1", ",Label,MeasInfo", ",Absorbance 450(1),De=2nd Ex=Top Em=Top") +
         "Results for Absorbance 450(1)\n" + grid(1, 2),
     [](const PlateExport& e) {
         ASSERT_EQ(e.warnings.size(), 1u);
         EXPECT_EQ(e.warnings[0].code, "read_mode_conflict");
         EXPECT_EQ(e.plates.at(0).reads.at(0).mode, ReadMode::Fluorescence);
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, EnvisionExport, ::testing::ValuesIn(kCases));

// Blocks of values that are not a standard matrix: placed on their plate when they stand where
// its matrix belongs and fit its layout, otherwise reported; never read from their middle.
const std::vector<Case> kPartialCases = {
    {"a partly measured first plate, then a full one",
     info("1", "1") + partial_rows(4) + info("2", "1") + matrix(8, 12) + declared(96),
     [](const PlateExport& e) {
         ASSERT_EQ(e.plates.size(), 2u);
         const ExportPlate& first = e.plates[0];
         ASSERT_EQ(first.values.size(), 32u);
         EXPECT_EQ((std::tuple{first.values[9].row, first.values[9].column, first.values[9].value}),
                   (std::tuple{1u, 1u, 9.0}));
         EXPECT_EQ(first.values.back().row, 3u);
         EXPECT_EQ(first.values.back().column, 7u);
         EXPECT_EQ(first.extra.at("partial_plate"), core::JsonValue(true));
         EXPECT_EQ(read_labels(first), std::vector<std::string>{"Plate matrix"});
         EXPECT_EQ(e.plates[1].values.size(), 96u);
         EXPECT_FALSE(e.plates[1].extra.contains("partial_plate"));
         EXPECT_TRUE(e.warnings.empty());
     }},
    {"a partial block after a result title is marked",
     info("1", "1") + "Results for Alpha 1\n" + matrix(3, 5) + declared(96),
     [](const PlateExport& e) {
         EXPECT_EQ(e.plates.at(0).values.size(), 15u);
         EXPECT_EQ(e.plates[0].extra.at("partial_plate"), core::JsonValue(true));
     }},
    {"a standard matrix smaller than the declared plate is partial too",
     info("1", "1") + matrix(8, 12) + declared(384),
     [](const PlateExport& e) {
         EXPECT_EQ(e.plates.at(0).values.size(), 96u);
         EXPECT_EQ(e.plates[0].extra.at("partial_plate"), core::JsonValue(true));
     }},
    {"without a declared well count a partial block is reported, not placed",
     info("1", "1") + partial_rows(4),
     [](const PlateExport& e) {
         EXPECT_TRUE(e.plates.at(0).values.empty());
         ASSERT_EQ(warning_codes(e), std::vector<std::string>{"values_not_placed"});
         EXPECT_EQ(e.warnings[0].message,
                   "4\u00D78 values at rows 5\u20138 were not placed on any plate: the block is "
                   "neither a whole plate matrix nor the start of one just below a plate's "
                   "information");
     }},
    {"a 12 x 8 block is not a matrix and none of it is read",
     info("1", "1") + matrix(12, 8) + declared(96),
     [](const PlateExport& e) {
         EXPECT_TRUE(e.plates.at(0).values.empty());
         ASSERT_EQ(e.warnings.size(), 1u);
         EXPECT_NE(e.warnings[0].message.find("12\u00D78 values at rows 5\u201316"),
                   std::string::npos);
     }},
    {"a 12 x 8 block behind an empty first column is not read from its middle either",
     info("1", "1") + matrix(12, 8, true) + declared(96),
     [](const PlateExport& e) {
         EXPECT_TRUE(e.plates.at(0).values.empty());
         EXPECT_EQ(warning_codes(e), std::vector<std::string>{"values_not_placed"});
     }},
    {"a second block of a plate is not its matrix",
     info("1", "1") + matrix(8, 12) + "\n" + matrix(4, 8) + declared(96),
     [](const PlateExport& e) {
         EXPECT_EQ(e.plates.at(0).values.size(), 96u);
         EXPECT_FALSE(e.plates[0].extra.contains("partial_plate"));
         EXPECT_EQ(warning_codes(e), std::vector<std::string>{"values_not_placed"});
     }},
    {"blank rows after a matrix behind an empty first column do not shift it",
     info("1", "1") + matrix(8, 12, true) + ",,,,,,,,,,,,\n,,,,,,,,,,,,\n",
     [](const PlateExport& e) {
         const ExportPlate& p = e.plates.at(0);
         ASSERT_EQ(p.values.size(), 96u);
         EXPECT_EQ((std::tuple{p.values[0].row, p.values[0].column, p.values[0].value}),
                   (std::tuple{0u, 0u, 0.0}));
         EXPECT_TRUE(e.warnings.empty());
     }},
    {"a blank first row of a matrix behind an empty first column is its row A",
     info("1", "1") + ",,,,,,,,,,,,\n" + matrix(7, 12, true),
     [](const PlateExport& e) {
         const ExportPlate& p = e.plates.at(0);
         ASSERT_EQ(p.values.size(), 84u);
         EXPECT_EQ(p.values[0].row, 1u);
     }},
};

INSTANTIATE_TEST_SUITE_P(Partial, EnvisionExport, ::testing::ValuesIn(kPartialCases));

TEST(EnvisionExport, CheckSaysWhatWasLeftOutOrPartial) {
    // Each export's check carries a finding for the values it could not place or that cover
    // part of a plate.
    const struct {
        std::string text;
        std::string code;
        core::Severity severity;
    } cases[] = {
        {info("1", "1") + partial_rows(4) + declared(96), "partial_plate", core::Severity::Info},
        {info("1", "1") + matrix(8, 12) + "\n" + matrix(12, 8) + declared(96), "values_not_placed",
         core::Severity::Warning},
    };
    for (const auto& c : cases) {
        const PlateExport e = read_envision_export(sheet_set({csv_sheet(c.text)}));
        const core::CheckReport report = dataset::check_export("x.csv", e);
        const auto found = std::find_if(
            report.findings.begin(), report.findings.end(),
            [&](const core::Finding& f) { return f.code == c.code && f.severity == c.severity; });
        EXPECT_NE(found, report.findings.end()) << c.code;
    }
}

TEST(EnvisionExport, InformationBlocks) {
    const sheet::Sheet s = csv_sheet("x\nPlate information\nPlate,,Barcode,Repeat,Extra\n"
                                     "3,skip,=\"00123\",2\nPlate information\nPlate,Barcode\n");
    std::size_t cursor = 0;
    const auto first = next_plate_info(s.rows, cursor);
    ASSERT_TRUE(first);
    EXPECT_EQ(cursor, 2u);
    EXPECT_EQ(first->row, 1u);
    EXPECT_EQ(first->pairs, (TextPairs{{"Plate", "3"}, {"Barcode", "00123"}, {"Repeat", "2"}}));
    EXPECT_EQ(first->name, "3 repeat 2");
    EXPECT_EQ(first->barcode, "00123");
    const auto second = next_plate_info(s.rows, cursor);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->pairs.empty());
    EXPECT_EQ((std::pair{second->name, second->plate}),
              (std::pair{std::string("1"), std::string("1")}));
    EXPECT_FALSE(next_plate_info(s.rows, cursor));
    EXPECT_EQ(pair_value({{"LABEL", "  a "}, {"Label", "b"}}, "label"), "a");
    EXPECT_EQ(pair_value({{"Label", " "}, {"Label", "b"}}, "Label"), std::nullopt);
}

TEST(EnvisionExport, NumericBlocks) {
    const sheet::Sheet s = csv_sheet("1,2,,\n3,,\n4,5\n5,x\n1\n");
    const auto block = numeric_block(s.rows, 0);
    ASSERT_TRUE(block);
    EXPECT_EQ((std::tuple{block->first, block->end, block->columns}), (std::tuple{0u, 1u, 2u}));
    EXPECT_FALSE(numeric_block(s.rows, 1)); // width 1
    EXPECT_EQ(numeric_block(s.rows, 2)->end, 3u);
    EXPECT_FALSE(numeric_block(s.rows, 9));
}

TEST(EnvisionExport, LongRunsOfNumbersAreWalkedOnce) {
    // 60000 rows of two numbers: no standard matrix, and no quadratic rescan from every row.
    std::string text = "Plate information\nPlate\n1\n";
    for (int i = 0; i < 60000; ++i)
        text += "1,2\n";
    for (int i = 0; i < 60000; ++i)
        text += ",1,2\n";
    const PlateExport e = read_envision_export(sheet_set({csv_sheet(text)}));
    ASSERT_EQ(e.plates.size(), 1u);
    EXPECT_TRUE(e.plates[0].values.empty());
}

} // namespace
} // namespace tarnwhistle::plate::vendors::envision
