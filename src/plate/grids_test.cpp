#include "plate/grids.hpp"

#include <chrono>

#include <gtest/gtest.h>

#include "plate/identify.hpp"

namespace tarnwhistle::plate {
namespace {

using sheet::SheetCell;
using sheet::SheetRow;
using sheet::TextCell;

// Rows from text: lines split at commas, empty fields Empty cells.
std::vector<SheetRow> rows_of(std::string_view text) {
    std::vector<SheetRow> rows;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t lf = text.find('\n', pos);
        const std::string_view line = text.substr(pos, lf == text.npos ? text.npos : lf - pos);
        SheetRow row;
        std::size_t start = 0;
        while (true) {
            const std::size_t comma = line.find(',', start);
            const std::string_view f =
                line.substr(start, comma == line.npos ? line.npos : comma - start);
            row.push_back(f.empty() ? SheetCell{sheet::EmptyCell{}}
                                    : SheetCell{TextCell{std::string(f)}});
            if (comma == line.npos) break;
            start = comma + 1;
        }
        rows.push_back(std::move(row));
        pos = lf == text.npos ? text.size() : lf + 1;
    }
    return rows;
}

std::vector<std::uint32_t> plate_rows(const PlateGrid& g) {
    std::vector<std::uint32_t> out;
    for (const auto& [r, p] : g.rows)
        out.push_back(p);
    return out;
}

TEST(PlateGrids, FindGrids) {
    auto g = model::find_grids(rows_of("x\ncorner,3,4,5\nA,1,2,3\nB,1,2,3\nC,1,2,3"));
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].corner, "corner");
    EXPECT_EQ(g[0].columns, (std::vector<std::uint32_t>{3, 4, 5}));
    EXPECT_EQ(g[0].header_row, 1u);
    EXPECT_EQ(g[0].end_row, 5u);

    EXPECT_TRUE(model::find_grids(rows_of(",1\nA,1")).empty());       // one column number
    EXPECT_TRUE(model::find_grids(rows_of("x\n,1,2")).empty());       // header on the last row
    EXPECT_TRUE(model::find_grids(rows_of("7,1,2\nA,1,2")).empty() || // a corner that is a number
                model::find_grids(rows_of("7,1,2\nA,1,2"))[0].label_column != 0);
    EXPECT_EQ(plate_rows(model::find_grids(rows_of(",1,2\nA,1,2\nB,1,2\nD,1,2"))[0]),
              (std::vector<std::uint32_t>{0, 1, 3}));
    EXPECT_EQ(plate_rows(model::find_grids(rows_of(",1,2\nA,1,2\nC,1,2\nB,1,2"))[0]),
              (std::vector<std::uint32_t>{0, 2}));
    EXPECT_EQ(plate_rows(model::find_grids(rows_of(",1,2\na,1\nb,1\nh,1"))[0]),
              (std::vector<std::uint32_t>{0, 1, 7}));
    std::string az = ",1,2\n";
    for (char c = 'A'; c <= 'Z'; ++c)
        az += std::string(1, c) + ",1\n";
    for (char c = 'a'; c <= 'f'; ++c)
        az += std::string(1, c) + ",1\n";
    EXPECT_EQ(plate_rows(model::find_grids(rows_of(az))[0]).back(), 31u);
    // Lower-case labels that are followed (after the grid broke) by an upper-case one count after
    // Z.
    EXPECT_EQ(plate_rows(model::find_grids(rows_of(",1,2\nb,1\nc,1\na,1\nA,1"))[0]),
              (std::vector<std::uint32_t>{27, 28}));

    std::string wide = std::string(64, ',') + "x,1,2\n" + std::string(64, ',') + "A,1,2\n";
    EXPECT_TRUE(model::find_grids(rows_of(wide)).empty());

    const auto labelled =
        model::labelled_grids(rows_of("Title 1\n,1,2\nA,1,2\nTitle 2\n,1,2\nA,1,2"));
    ASSERT_EQ(labelled.size(), 2u);
    EXPECT_EQ(labelled[1].titles, std::vector<std::string>{"Title 2"});
}

TEST(PlateGrids, LongLabelColumnsStayLinear) {
    // Every second row starts a grid of one row; walking the whole label column once per grid
    // would take minutes here.
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "B,1,2\nA,1,2\n";
    const auto rows = rows_of(text);
    const auto start = std::chrono::steady_clock::now();
    const auto grids = model::find_grids(rows);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)); // hang guard only
    EXPECT_EQ(grids.size(), 99999u);
}

TEST(PlateGrids, ColumnNumbersAndModes) {
    EXPECT_EQ(sheet::column_number(TextCell{" 12 "}), 12u);
    EXPECT_EQ(sheet::column_number(TextCell{"007"}), 7u);
    EXPECT_FALSE(sheet::column_number(TextCell{"000"}));
    EXPECT_FALSE(sheet::column_number(TextCell{"+5"}));
    EXPECT_FALSE(sheet::column_number(TextCell{"1000"}));
    EXPECT_EQ(sheet::column_number(sheet::NumberCell{12.0}), 12u);
    EXPECT_FALSE(sheet::column_number(sheet::NumberCell{12.5}));
    EXPECT_FALSE(sheet::column_number(sheet::DateTimeCell{3}));

    const std::vector<std::pair<const char*, ReadMode>> modes = {
        {"OD600", ReadMode::Absorbance},   {"Lum", ReadMode::Luminescence},
        {"FP (mP)", ReadMode::Unknown},    {"TRF 620", ReadMode::Fluorescence},
        {"Alpha 680", ReadMode::Alpha},    {"A450", ReadMode::Absorbance},
        {"Abs 450", ReadMode::Absorbance}, {"fi", ReadMode::Fluorescence},
        {"", ReadMode::Unknown},           {"Temp (FI)", ReadMode::Fluorescence},
        {"a45", ReadMode::Unknown},
    };
    for (const auto& [label, mode] : modes)
        EXPECT_EQ(vendors::mode_from_label(label), mode) << label;
}

TEST(PlateIdentify, TextAndSheets) {
    EXPECT_EQ(
        identify_text("\xEF\xBB\xBF  ##BLOCKS= 1\nSoftware Version\nReader Type:\nPlate Number"),
        PlateDialect::SoftmaxPro);
    EXPECT_EQ(identify_text("User: A\nPath: C:\\\nTest name: T"), PlateDialect::BmgMars);
    EXPECT_FALSE(identify_text(" User: A\nPath: C:\\\nTest name: T"));
    EXPECT_FALSE(identify_text("User: A\n1\n2\n3\nPath: x\nTest name: T"));
    EXPECT_FALSE(identify_text("x\nPlate information\nPlate,Repeat,Barcode\n"));
    EXPECT_EQ(identify_text("x\nPlate information\nPlate,Repeat,Barcode\nExported with EnVision"),
              PlateDialect::Envision);
    EXPECT_FALSE(identify_text("Results for plate 1\n"));
    EXPECT_EQ(identify_text("Results for plate 1\nKaleido 3"), PlateDialect::Kaleido);
    EXPECT_EQ(identify_text("\n\nApplication: Tecan i-control\n"), PlateDialect::TecanIControl);
    EXPECT_FALSE(identify_text("x\n\n\nApplication: Tecan i-control\n"));
    EXPECT_EQ(identify_text("Software Version\t3\nResults\nProcedure Summary\n"),
              PlateDialect::Gen5);

    const auto sheet_of = [](std::string name, std::string_view text) {
        return sheet::Sheet{std::move(name), rows_of(text)};
    };
    EXPECT_EQ(identify_sheets({sheet_of("S", "Measurement results\nx\nx\nPlate 1")}),
              PlateDialect::Skanit);
    EXPECT_EQ(identify_sheets({sheet_of("Magellan Results", "x")}), PlateDialect::TecanMagellan);
    EXPECT_EQ(identify_sheets({sheet_of("S", "a,Well positions\nx\nC:\\Methods\\OD.MTH")}),
              PlateDialect::TecanMagellan);
    EXPECT_FALSE(identify_sheets({sheet_of("Protocol Information", "x")}));
    EXPECT_EQ(identify_sheets({sheet_of("Protocol Information", "x"), sheet_of("D", "Test ID: 4")}),
              PlateDialect::BmgSmartControl);
    EXPECT_EQ(identify_sheets({sheet_of("S", ",1,2,3\nA,1,2,3\nB,1,2,3")}), PlateDialect::Generic);
    EXPECT_FALSE(identify_sheets({sheet_of("S", ",1,2,3\nA,1,2,3\nB,,,")}));
    EXPECT_FALSE(identify_sheets({sheet_of("S", ",1,2\nA,1,2\nB,1,2\nC,1,2")}));
    EXPECT_FALSE(identify_sheets({}));
}

} // namespace
} // namespace tarnwhistle::plate
