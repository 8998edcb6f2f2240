// The workbook loader: reader choice, cell conversion, the per-sheet and per-workbook limits and
// their messages, and the real plate-reader workbooks checked against openpyxl.

#include "core/workbook/load_workbook.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "core/testing/oracle.hpp"

#include "core/workbook/test_support.hpp"

namespace tarnwhistle::plate::sheet {
namespace {

using core::workbook::CellErrorKind;
using core::workbook::CellValue;
using core::workbook::CellValueKind;
namespace wt = core::workbook::testing;

core::Bytes bytes_of(const std::string& s) {
    return *core::Bytes::copy_of({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

core::Result<SheetSet> load(const std::string& name, const std::string& bytes) {
    return read_workbook_bytes(name, bytes_of(bytes));
}

std::string message(const core::Result<SheetSet>& r) {
    return r ? std::string("(loaded)") : core::error::display_error(r.error());
}

std::string kind_of(const SheetSet& set) {
    return std::get<WorkbookOrigin>(set.origin).kind;
}

// One value at each of the first `rows` rows, in column XFD.
std::string xfd_rows(int rows) {
    std::string data;
    for (int r = 1; r <= rows; ++r)
        data += "<row r=\"" + std::to_string(r) + "\"><c r=\"XFD" + std::to_string(r) +
                "\"><v>1</v></c></row>";
    return data;
}

TEST(WorkbookCell, ConvertsEveryReaderValue) {
    const auto value = [](CellValueKind kind, double number = 0, std::string_view text = {}) {
        CellValue v;
        v.kind = kind;
        v.number = number;
        v.text = text;
        return v;
    };
    CellValue yes = value(CellValueKind::Bool);
    yes.boolean = true;
    CellValue error = value(CellValueKind::Error);
    error.error = CellErrorKind::Value;
    CellValue div0 = value(CellValueKind::Error);
    div0.error = CellErrorKind::Div0;
    const std::pair<CellValue, SheetCell> cases[] = {
        {value(CellValueKind::Empty), EmptyCell{}},
        {value(CellValueKind::Number, 3), NumberCell{3}},
        {value(CellValueKind::DateTime, 45000.5), DateTimeCell{45000.5}},
        {value(CellValueKind::Text, 0, " a "), TextCell{" a "}},
        {value(CellValueKind::Text, 0, ""), EmptyCell{}},
        {value(CellValueKind::DateTimeIso, 0, "2024-01-05"), TextCell{"2024-01-05"}},
        {value(CellValueKind::DurationIso, 0, "PT1H"), TextCell{"PT1H"}},
        {yes, TextCell{"TRUE"}},
        {value(CellValueKind::Bool), TextCell{"FALSE"}},
        {error, TextCell{"#Value"}},
        {div0, TextCell{"#Div0"}},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(workbook_cell(in), out);
}

TEST(ReadWorkbook, XlsxCellsKeepTheirPlacesAndBlankOnesAreDropped) {
    const std::string data =
        "<row r=\"5\"><c r=\"C5\"><v>42</v></c></row>"
        "<row r=\"6\"><c r=\"A6\" t=\"s\"><v>0</v></c>"
        "<c r=\"B6\" t=\"s\"><v>1</v></c><c r=\"C6\" t=\"s\"><v>2</v></c></row>";
    auto set = load("plate.xlsx", wt::minimal_xlsx({{"S", data}}, {"x", "  ", ""}));
    ASSERT_TRUE(set) << message(set);
    EXPECT_EQ(kind_of(*set), "xlsx");
    ASSERT_EQ(set->sheets.size(), 1u);
    const auto& rows = set->sheets[0].rows;
    ASSERT_EQ(rows.size(), 6u);
    for (int r = 0; r < 4; ++r)
        EXPECT_TRUE(rows[r].empty());
    EXPECT_EQ(rows[4], (SheetRow{EmptyCell{}, EmptyCell{}, NumberCell{42}}));
    EXPECT_EQ(rows[5], (SheetRow{TextCell{"x"}})); // the spaces and the empty text are dropped
}

TEST(ReadWorkbook, RangeSheetsKeepEveryCellOfTheirRange) {
    const std::string rows =
        "<table:table-row/><table:table-row><table:table-cell/>"
        "<table:table-cell office:value-type=\"string\"><text:p> </text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"string\"><text:p/></table:table-cell>"
        "<table:table-cell office:value-type=\"float\" office:value=\"3\"/></table:table-row>"
        "<table:table-row><table:table-cell table:number-columns-repeated=\"2\"/>"
        "<table:table-cell office:value-type=\"float\" office:value=\"4\"/>"
        "<table:table-cell table:number-columns-repeated=\"1000\"/></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"1048573\"><table:table-cell "
        "table:number-columns-repeated=\"16384\"/></table:table-row>";
    auto set = load("plate.ods", wt::minimal_ods({{"T", rows}, {"Blank", ""}}));
    ASSERT_TRUE(set) << message(set);
    EXPECT_EQ(kind_of(*set), "ods");
    ASSERT_EQ(set->sheets.size(), 2u);
    const auto& r = set->sheets[0].rows;
    ASSERT_EQ(r.size(), 3u); // trailing empty rows are not materialised
    EXPECT_TRUE(r[0].empty());
    EXPECT_EQ(r[1], (SheetRow{EmptyCell{}, TextCell{" "}, EmptyCell{}, NumberCell{3}}));
    EXPECT_EQ(r[2], (SheetRow{EmptyCell{}, EmptyCell{}, NumberCell{4}, EmptyCell{}}));
    EXPECT_TRUE(set->sheets[1].rows.empty());
}

TEST(ReadWorkbook, XlsxCellLimitCountsRowsAndCells) {
    auto fits = load("a.xlsx", wt::minimal_xlsx({{"S", xfd_rows(255)}}));
    ASSERT_TRUE(fits) << message(fits);
    EXPECT_EQ(fits->sheets[0].rows.size(), 255u);
    auto over = load("a.xlsx", wt::minimal_xlsx({{"S", xfd_rows(256)}}));
    EXPECT_EQ(message(over), "plate: corrupt file: worksheet \"S\" spans more than 4194304 cells "
                             "(a value at row 256, column 16384)");
    // The very last cell of a sheet costs its rows plus one row of cells.
    auto last =
        load("a.xlsx", wt::minimal_xlsx({{"S", "<row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v>"
                                               "</c></row>"}}));
    ASSERT_TRUE(last) << message(last);
    EXPECT_EQ(last->sheets[0].rows.size(), 1048576u);
}

TEST(ReadWorkbook, RangeExtentLimitIsCheckedBeforeAnythingIsExpanded) {
    const std::string last_cell =
        "<table:table-row table:number-rows-repeated=\"1048575\"><table:table-cell/>"
        "</table:table-row><table:table-row><table:table-cell "
        "table:number-columns-repeated=\"16383\"/><table:table-cell office:value-type=\"float\" "
        "office:value=\"1\"/></table:table-row>";
    const std::string hostile =
        "<table:table-row table:number-rows-repeated=\"4000000000\"><table:table-cell "
        "table:number-columns-repeated=\"4000000000\" office:value-type=\"float\" "
        "office:value=\"1\"/></table:table-row>";
    for (const std::string& rows : {last_cell, hostile}) {
        auto set = load("plate.ods", wt::minimal_ods({{"Big &quot;one&quot;", rows}}));
        EXPECT_EQ(
            message(set),
            "plate: corrupt file: worksheet \"Big \\\"one\\\"\" spans more than 4194304 cells");
    }
}

TEST(ReadWorkbook, ManySheetsAtTheLimitCannotExhaustMemory) {
    const std::string full =
        "<table:table-row table:number-rows-repeated=\"2048\"><table:table-cell "
        "table:number-columns-repeated=\"2048\" office:value-type=\"float\" "
        "office:value=\"1\"/></table:table-row>";
    const std::string one = "<table:table-row><table:table-cell office:value-type=\"float\" "
                            "office:value=\"1\"/></table:table-row>";
    auto two = load("plate.ods", wt::minimal_ods({{"A", full}, {"B", full}}));
    ASSERT_TRUE(two) << message(two);
    EXPECT_EQ(two->sheets[1].rows.size(), 2048u);
    two = {};
    auto three = load("plate.ods", wt::minimal_ods({{"A", full}, {"B", full}, {"C", one}}));
    EXPECT_EQ(message(three), "plate: corrupt file: workbook spans more than 8388608 cells over "
                              "all its worksheets (worksheet \"C\" passes it)");
}

TEST(ReadWorkbook, RepeatedTextCannotExhaustMemory) {
    // 4,194,304 copies of a 200-byte text pass the text limit before any is made.
    const std::string block =
        "<table:table-row table:number-rows-repeated=\"2048\"><table:table-cell "
        "table:number-columns-repeated=\"2048\" office:value-type=\"string\">"
        "<text:p>" +
        std::string(200, 'x') +
        "</text:p></table:table-cell>"
        "</table:table-row>";
    EXPECT_EQ(message(load("plate.ods", wt::minimal_ods({{"T", block}}))),
              "plate: corrupt file: workbook holds more than 536870912 bytes of cell text "
              "(worksheet \"T\" passes it)");
    const std::string spaces = "<table:table-row><table:table-cell office:value-type=\"string\">"
                               "<text:p>a<text:s text:c=\"4000000000\"/>b</text:p>"
                               "</table:table-cell></table:table-row>";
    EXPECT_EQ(message(load("plate.ods", wt::minimal_ods({{"T", spaces}}))),
              "plate: corrupt file: workbook could not be read: worksheet `T`: repeated spaces "
              "(text:s) add up to more than 67108864 characters");
}

TEST(ReadWorkbook, ChoosesTheReaderByExtensionOrByTrial) {
    const std::string xlsx = wt::minimal_xlsx({{"S", "<row><c r=\"A1\"><v>1</v></c></row>"}});
    for (const char* name : {"plate.XLSX", "plate.xlsm", "plate.bin", ".xlsx", "plate"}) {
        auto set = load(name, xlsx);
        ASSERT_TRUE(set) << name << ": " << message(set);
        EXPECT_EQ(kind_of(*set), "xlsx");
    }
    // A damaged workbook named by its extension fails with that reader's error, untried.
    auto as_xls = load("plate.xls", xlsx);
    ASSERT_FALSE(as_xls);
    EXPECT_EQ(message(as_xls).rfind("plate: corrupt file: workbook could not be read: ", 0), 0u);
    EXPECT_EQ(message(as_xls).find("Cannot detect"), std::string::npos);
    const std::string ods = wt::minimal_ods({{"T", ""}});
    for (const char* name : {"plate.bin", "plate.ODS"}) {
        auto set = load(name, ods);
        ASSERT_TRUE(set) << name << ": " << message(set);
        EXPECT_EQ(kind_of(*set), "ods");
    }
    EXPECT_EQ(message(load("plate.bin", "neither zip nor compound file")),
              "plate: corrupt file: workbook could not be read: Cannot detect file format");

    // A local file compares its extension as written: PLATE.XLSX goes through the trial.
    core::testing::TempDir dir;
    const std::string path = dir.write("PLATE.XLSX", xlsx);
    auto file = read_workbook_file(path);
    ASSERT_TRUE(file) << message(file);
    EXPECT_EQ(kind_of(*file), "xlsx");
    EXPECT_EQ(message(read_workbook_file(dir / "missing.xlsx"))
                  .rfind("plate: corrupt file: workbook could not be read: ", 0),
              0u);
}

TEST(ReadWorkbook, NoSheetsAndDamagedMembers) {
    auto none = load("plate.xlsx", wt::minimal_xlsx({}));
    ASSERT_TRUE(none) << message(none);
    EXPECT_TRUE(none->sheets.empty());

    std::string damaged = wt::minimal_xlsx({{"S", "<row><c r=\"A1\"><v>12345</v></c></row>"}});
    damaged[damaged.find("12345")] = '9';
    EXPECT_EQ(message(load("plate.xlsx", damaged)),
              "plate: corrupt file: workbook could not be read: worksheet `S`: zip container: "
              "xl/worksheets/sheet1.xml: CRC-32 mismatch");
    std::string truncated = wt::minimal_xlsx({{"S", ""}});
    truncated.resize(truncated.size() / 2);
    EXPECT_EQ(message(load("plate.xlsx", truncated))
                  .rfind("plate: corrupt file: workbook could not be read: zip container: ", 0),
              0u);
}

// ---- the real plate-reader workbooks against openpyxl ----

constexpr const char* kOpenpyxlDump = R"PY(
import sys, os, glob
try:
    import openpyxl
    from openpyxl.utils.datetime import to_excel
except ImportError:
    sys.exit(77)
import datetime
def esc(s):
    return s.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t").replace("\r", "\\r")
out = open(os.path.join(sys.argv[1], "dump.tsv"), "w", encoding="utf-8")
for path in sorted(glob.glob(os.path.join(sys.argv[2], "*.xlsx"))):
    wb = openpyxl.load_workbook(path, read_only=True)
    for s, ws in enumerate(wb.worksheets):
        for row in ws.iter_rows():
            for c in row:
                v = c.value
                if v is None or not hasattr(c, "column"):
                    continue
                if isinstance(v, bool):
                    t = "T\t" + ("TRUE" if v else "FALSE")
                elif isinstance(v, (int, float)):
                    t = "N\t" + repr(float(v))
                elif isinstance(v, (datetime.datetime, datetime.date, datetime.time, datetime.timedelta)):
                    t = "D\t" + repr(float(to_excel(v)))
                elif c.data_type == "e":
                    t = "T\t" + {"#DIV/0!": "#Div0", "#N/A": "#NA", "#VALUE!": "#Value"}.get(v, v)
                else:
                    if v.strip() == "":
                        continue
                    t = "T\t" + esc(v)
                out.write("%s\t%d\t%d\t%d\t%s\n" % (os.path.basename(path), s, c.row - 1, c.column - 1, t))
)PY";

std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    return out;
}

TEST(ReadWorkbook, PlateSamplesMatchOpenpyxl) {
    const std::string samples = std::string(TW_SAMPLES_DIR) + "/plate";
    TW_REQUIRE_ORACLE(std::filesystem::exists(samples), "the shared samples folder");
    core::testing::TempDir dir;
    const std::string script = dir.write("dump.py", kOpenpyxlDump);
    const int status = std::system(
        ("/usr/bin/python3 '" + script + "' '" + dir.path() + "' '" + samples + "'").c_str());
    TW_REQUIRE_ORACLE(!(WIFEXITED(status) && WEXITSTATUS(status) == 77), "python3-openpyxl");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::map<std::string, SheetSet> books;
    std::map<std::string, std::size_t> expected_cells;
    std::ifstream dump(dir / "dump.tsv");
    std::string line;
    std::size_t checked = 0;
    while (std::getline(dump, line)) {
        std::istringstream fields(line);
        std::string file, sheet, row, col, kind, value;
        std::getline(fields, file, '\t'), std::getline(fields, sheet, '\t');
        std::getline(fields, row, '\t'), std::getline(fields, col, '\t');
        std::getline(fields, kind, '\t'), std::getline(fields, value);
        if (!books.count(file)) {
            auto set = read_workbook_file(samples + "/" + file);
            ASSERT_TRUE(set) << file << ": " << message(set);
            books.emplace(file, std::move(*set));
        }
        const SheetSet& set = books.at(file);
        const std::size_t s = std::stoul(sheet), r = std::stoul(row), c = std::stoul(col);
        ++expected_cells[file + "/" + sheet];
        SCOPED_TRACE(file + " sheet " + sheet + " row " + row + " col " + col);
        ASSERT_LT(s, set.sheets.size());
        ASSERT_LT(r, set.sheets[s].rows.size());
        ASSERT_LT(c, set.sheets[s].rows[r].size());
        const SheetCell& cell = set.sheets[s].rows[r][c];
        if (kind == "N") {
            ASSERT_TRUE(std::holds_alternative<NumberCell>(cell));
            EXPECT_EQ(std::get<NumberCell>(cell).value, std::stod(value));
        } else if (kind == "D") {
            ASSERT_TRUE(std::holds_alternative<DateTimeCell>(cell));
            EXPECT_NEAR(std::get<DateTimeCell>(cell).serial, std::stod(value), 1e-9);
        } else {
            EXPECT_EQ(cell, SheetCell(TextCell{unescape(value)}));
        }
        ++checked;
    }
    EXPECT_GT(checked, 1000u);
    EXPECT_EQ(books.size(), 4u);
    // Nothing beyond what openpyxl sees: the non-blank cells of every sheet agree in number.
    for (const auto& [file, set] : books) {
        for (std::size_t s = 0; s < set.sheets.size(); ++s) {
            std::size_t non_blank = 0;
            for (const SheetRow& row : set.sheets[s].rows)
                for (const SheetCell& cell : row)
                    if (!cell_text_trimmed(cell).empty()) ++non_blank;
            EXPECT_EQ(non_blank, expected_cells[file + "/" + std::to_string(s)])
                << file << " " << s;
        }
    }
}

} // namespace
} // namespace tarnwhistle::plate::sheet
