#include "plate/dispatch.hpp"

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "plate/gen5_split.hpp"
#include "plate/icontrol.hpp"

namespace tarnwhistle::plate {
namespace {

using sheet::SheetCell;
using sheet::SheetRow;

sheet::Sheet sheet_of(std::string name, std::string_view text) {
    sheet::Sheet s{std::move(name), {}};
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t lf = text.find('\n', pos);
        const std::string_view line = text.substr(pos, lf == text.npos ? text.npos : lf - pos);
        SheetRow row;
        std::size_t start = 0;
        while (true) {
            const std::size_t tab = line.find('|', start);
            const std::string_view f =
                line.substr(start, tab == line.npos ? line.npos : tab - start);
            row.push_back(f.empty() ? SheetCell{sheet::EmptyCell{}}
                                    : SheetCell{sheet::TextCell{std::string(f)}});
            if (tab == line.npos) break;
            start = tab + 1;
        }
        s.rows.push_back(std::move(row));
        pos = lf == text.npos ? text.size() : lf + 1;
    }
    return s;
}

sheet::SheetSet set_of(std::vector<sheet::Sheet> sheets) {
    return {std::move(sheets), sheet::WorkbookOrigin{"xlsx"}};
}

constexpr std::string_view kNote =
    "no exporter signature recognised: plate matrices were read generically; detection modes are "
    "guessed from titles";

TEST(PlateDispatch, GenericMatrices) {
    std::string grid = "Abs 450\n|1|2|3|4|5|6|7|8|9|10|11|12\n";
    for (char r = 'A'; r <= 'H'; ++r)
        grid += std::string(1, r) + "|1|2|3|4|5|6|7|8|9|10|11|12\n";
    grid += "Lum\n|1|2\nA|5|6\nB|7|8\n|1|2\nA|x|y\nB|z|w\n|1|2\nA|9|\n";
    auto e = dispatch_export(PlateDialect::Generic, set_of({sheet_of("", grid)}), "f.csv");
    ASSERT_TRUE(e);
    ASSERT_EQ(e->plates.size(), 1u);
    const ExportPlate& p = e->plates[0];
    EXPECT_EQ(p.name, "Plate 1");
    EXPECT_EQ(p.header_row, 2u);
    ASSERT_EQ(p.reads.size(), 3u);
    EXPECT_EQ(p.reads[0].mode, ReadMode::Absorbance);
    EXPECT_EQ(p.reads[0].mode_basis, ModeBasis::Label);
    EXPECT_EQ(p.reads[0].wavelength_nm, 450.0);
    EXPECT_EQ(p.reads[1].mode, ReadMode::Luminescence);
    // The text-only grid is passed over; the untitled one is "matrix 4".
    EXPECT_EQ(p.reads[2].label, "matrix 4");
    EXPECT_EQ(p.reads[2].mode_basis, ModeBasis::Undetermined);
    EXPECT_EQ(p.values.size(), 96u + 4u + 1u);
    EXPECT_EQ(e->notes, std::vector<std::string>{std::string(kNote)});

    auto second = dispatch_export(PlateDialect::Generic,
                                  set_of({sheet_of("Notes", "hello"), sheet_of("", "|1|2\nA|1|2")}),
                                  "f.xlsx");
    ASSERT_EQ(second->plates.size(), 1u);
    EXPECT_EQ(second->plates[0].name, "Plate 2");
    auto none =
        dispatch_export(PlateDialect::Generic, set_of({sheet_of("S", "|1|2\nA|x|y")}), "f.xlsx");
    EXPECT_TRUE(none->plates.empty());
    EXPECT_EQ(none->sheets_read, std::vector<std::string>{"S"});
    EXPECT_EQ(none->notes.size(), 1u);
}

TEST(PlateDispatch, Kaleido) {
    const std::string text = "Kaleido Results from\n"
                             "Software version|Kaleido 4.5\n"
                             "Protocol Name|P1\n"
                             "Measurement Date|10/8/2024 12:10\n"
                             "Number of rows|16\nNumber of columns|24\n"
                             "Plate: 1|Repeat: 1\n"
                             "Measurements\n"
                             "Technology|Absorbance\n"
                             "Excitation wavelength [nm]|450\n"
                             "Number of flashes|10\n"
                             "Platemap:\n"
                             "Ignored|row\n"
                             "Results for ABS\n"
                             "|1|2\nA|0.5|0.25\n"
                             "Other title\n"
                             "|1|2\nA|7|8\n";
    auto e = dispatch_export(PlateDialect::Kaleido, set_of({sheet_of("K", text)}), "k.csv");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->software_version, "4.5");
    EXPECT_EQ(e->protocol, "P1");
    EXPECT_EQ(e->acquired_at, "2024-10-08T12:10:00");
    EXPECT_TRUE(e->date_order_assumed);
    const auto results_plate = std::find(e->metadata.begin(), e->metadata.end(),
                                         std::pair<std::string, std::string>{"Results Plate", "1"});
    EXPECT_NE(results_plate, e->metadata.end());
    EXPECT_EQ(std::count_if(e->metadata.begin(), e->metadata.end(),
                            [](const auto& kv) { return kv.first == "Ignored"; }),
              0);
    EXPECT_EQ(e->extra.at("measurements").as_array()->size(), 3u);
    ASSERT_EQ(e->plates.size(), 1u);
    const ExportPlate& p = e->plates[0];
    EXPECT_EQ(p.declared_well_count, 384u);
    ASSERT_EQ(p.reads.size(), 1u);
    EXPECT_EQ(p.reads[0].label, "ABS");
    EXPECT_EQ(p.reads[0].mode, ReadMode::Absorbance);
    EXPECT_EQ(p.reads[0].wavelength_nm, 450.0);
    EXPECT_EQ(*p.reads[0].settings.at("flashes").as_float(), 10.0);
    EXPECT_EQ(p.values.size(), 2u);
}

TEST(PlateDispatch, UnreadWorksheets) {
    PlateExport e;
    e.sheets_read = {"Data"};
    const auto sheets =
        set_of({sheet_of("Data", "x"), sheet_of("Blank", " | "), sheet_of("data", "notes"),
                sheet_of("Sk\"an", "Measurement results\nWavelength: 450")});
    note_unread_worksheets(sheets, e);
    ASSERT_EQ(e.warnings.size(), 2u);
    EXPECT_EQ(e.warnings[0].severity, core::Severity::Info);
    EXPECT_EQ(e.warnings[0].message,
              "worksheet \"data\" holds no plate export this reader recognises and "
              "was not read (open it in a spreadsheet program if it matters)");
    EXPECT_EQ(e.warnings[1].severity, core::Severity::Warning);
    EXPECT_EQ(e.warnings[1].message.substr(0, 56),
              "worksheet \"Sk\\\"an\" looks like a separate `skanit` export");
    EXPECT_EQ(e.notes, std::vector<std::string>{
                           "worksheets not read: \"data\", \"Sk\\\"an\" (`check` says why)"});
    ASSERT_EQ(e.sheets_not_read.size(), 2u);
    EXPECT_EQ(e.sheets_not_read[1].dialect, PlateDialect::Skanit);
}

} // namespace
} // namespace tarnwhistle::plate

namespace tarnwhistle::plate::vendors::tecan {
namespace {

TEST(PlateIControl, HeaderPairs) {
    const auto s = plate::sheet_of(
        "S", "Time:|12:30:00\nDate:|Device:|Infinite\nApplication: Tecan i-control , 2.0.10.0\n"
             "Ger\xC3\xA4t|infinite 200Pro|x\nNotes\n'a:b\n");
    const auto pairs = header_pairs(s.rows, s.rows.size());
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(pairs, (std::vector<P>{{"Time", "12:30:00"},
                                     {"Date", ""},
                                     {"Device", "Infinite"},
                                     {"Application", "Tecan i-control , 2.0.10.0"},
                                     {"Ger\xC3\xA4t", "infinite 200Pro x"},
                                     {"Notes", ""},
                                     {"'a", "b"}}));
}

TEST(PlateIControl, EachExportSheetIsOnePlate) {
    const auto one = plate::sheet_of(
        "Sheet1", "Application: Tecan i-control , 2.0.10.0\nLabel: Abs\nMode|Absorbance\n"
                  "<>|1|2\nA|0.1|0.2\n");
    const auto two = plate::sheet_of(
        "Sheet2", "Application: Tecan i-control , 2.0.10.0\nDate:|2024-03-05\nTime:|14:02:07\n"
                  "Label: Abs\nMode|Absorbance\n<>|1|2\nA|0.3|\n");
    const auto e = dispatch_export(PlateDialect::TecanIControl,
                                   {{one, two}, sheet::WorkbookOrigin{"xlsx"}}, "t.xlsx");
    ASSERT_TRUE(e) << core::error::display_error(e.error());
    ASSERT_EQ(e->plates.size(), 2u);
    EXPECT_EQ(e->plates[0].name, "Plate 1 (Sheet1)");
    EXPECT_EQ(e->plates[0].values.size(), 2u);
    EXPECT_EQ(e->plates[1].values.size(), 1u);
    EXPECT_EQ(e->plates[1].acquired_at, "2024-03-05T14:02:07");
    ASSERT_EQ(e->plates[1].reads.size(), 1u);
    EXPECT_EQ(e->plates[1].reads[0].mode, ReadMode::Absorbance);
}

} // namespace
} // namespace tarnwhistle::plate::vendors::tecan

namespace tarnwhistle::plate {
namespace {

TEST(PlateDispatch, QuotedNames) {
    EXPECT_EQ(plate::quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(plate::quoted(std::string("\0\t\r\n\x01", 5)), "\"\\0\\t\\r\\n\\u{1}\"");
    EXPECT_EQ(plate::quoted("\xC2\x85 \xC3\xA9"), "\"\\u{85} \xC3\xA9\"");
    EXPECT_EQ(plate::quoted(""), "\"\"");
}

} // namespace
} // namespace tarnwhistle::plate

namespace tarnwhistle::plate::vendors::gen5 {
namespace {

TEST(PlateGen5, NameHintAndRefusal) {
    EXPECT_EQ(name_hint("240131_101530_ELISA_Plate1.txt"), "ELISA");
    EXPECT_FALSE(name_hint("240131_ELISA.txt"));
    EXPECT_FALSE(name_hint("24013_101530_ELISA_Plate1.txt"));
    const auto s =
        plate::sheet_of("", "Software Version|3.12\nReader Type:|Synergy\nPlate Number|1\n");
    const auto e = dispatch_export(PlateDialect::Gen5, {{s}, sheet::TextOrigin{}}, "x.txt");
    ASSERT_FALSE(e);
    EXPECT_NE(core::error::display_error(e.error()).find("Gen5"), std::string::npos);
}

} // namespace
} // namespace tarnwhistle::plate::vendors::gen5
