// Reading workbooks written by independent writers (openpyxl, xlwt, odfpy) and by a small
// BIFF12 writer here, back to the same typed cells.

#include "core/workbook/workbook.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include <gtest/gtest.h>

#include "core/testing/oracle.hpp"

#include "core/source/local_file.hpp"
#include "core/source/mem_source.hpp"
#include "core/workbook/biff_records.hpp"
#include "core/workbook/test_support.hpp"

namespace tarnwhistle::core::workbook {
namespace {

using testing::put16;
using testing::put32;

// Every cell of a sheet as "row,col" -> "kind:value".
struct Collector final : CellVisitor {
    std::map<std::string, std::string> found;
    std::uint64_t blocks = 0;
    bool cells(std::uint64_t row, std::uint64_t col, std::uint64_t rows, std::uint64_t cols,
               const CellValue& v) override {
        ++blocks;
        std::string text;
        switch (v.kind) {
        case CellValueKind::Empty:
            text = "empty";
            break;
        case CellValueKind::Number:
            text = fmt::format("N:{}", v.number);
            break;
        case CellValueKind::DateTime:
            text = fmt::format("D:{}", v.number);
            break;
        case CellValueKind::Text:
            text = "T:" + std::string(v.text);
            break;
        case CellValueKind::DateTimeIso:
            text = "DI:" + std::string(v.text);
            break;
        case CellValueKind::DurationIso:
            text = "DU:" + std::string(v.text);
            break;
        case CellValueKind::Bool:
            text = v.boolean ? "B:1" : "B:0";
            break;
        case CellValueKind::Error:
            text = "E:" + std::string(cell_error_name(v.error));
            break;
        }
        if (rows != 1 || cols != 1) text += fmt::format(" x{}x{}", rows, cols);
        found[fmt::format("{},{}", row, col)] = text;
        return true;
    }
};

std::map<std::string, std::string> read_sheet(const Workbook& book, std::size_t index) {
    Collector c;
    auto ok = book.read_sheet(index, c);
    EXPECT_TRUE(ok) << (ok ? "" : ok.error().message);
    return c.found;
}

WorkbookResult<std::unique_ptr<Workbook>> open_file(WorkbookKind kind, const std::string& path) {
    auto file = LocalFile::open(path);
    if (!file) return workbook_fail(file.error().text());
    return open_workbook(kind, *file);
}

WorkbookResult<std::unique_ptr<Workbook>> open_bytes(WorkbookKind kind, std::string bytes) {
    std::vector<std::uint8_t> v(bytes.begin(), bytes.end());
    return open_workbook(kind, MemSource::from_bytes("book", *Bytes::copy_of(v)));
}

constexpr const char* kFixtureScript = R"PY(
import sys, os, datetime
out = sys.argv[1]
try:
    import openpyxl, xlwt
    from odf.opendocument import OpenDocumentSpreadsheet
    from odf.table import Table, TableRow, TableCell
    from odf.text import P, S
except ImportError:
    sys.exit(77)

DT = datetime.datetime(2023, 3, 15, 12, 0, 0)
D = datetime.datetime(2024, 1, 5)
T = datetime.time(6, 0, 1)
UNI = "\u00b5g/ml \u2013 \u03a9"

def xlsx(path, epoch1904):
    wb = openpyxl.Workbook()
    if epoch1904:
        from openpyxl.utils.datetime import CALENDAR_MAC_1904
        wb.epoch = CALENDAR_MAC_1904
    ws = wb.active
    ws.title = "Data"
    for col, v in enumerate(["OD 450", 12.5, 7, True, False, "#DIV/0!", "#N/A"], 1):
        ws.cell(row=1, column=col, value=v)
    ws["A2"] = DT
    ws["A2"].number_format = "yyyy-mm-dd h:mm:ss"
    ws["B2"] = D
    ws["B2"].number_format = "yyyy-mm-dd"
    ws["C2"] = T
    ws["A3"] = UNI
    ws["B3"] = -3
    ws["C3"] = 1e20
    wb.create_sheet("Empty")
    notes = wb.create_sheet("Notes")
    notes["C5"] = "note"
    wb.save(path)

def xls(path, epoch1904, strings=True):
    wb = xlwt.Workbook()
    wb.dates_1904 = epoch1904
    ws = wb.add_sheet("Data")
    for col, v in enumerate(["OD 450", 12.5, 7, True, False], 0):
        ws.write(0, col, v)
    ws.row(0).set_cell_error(5, "#DIV/0!")
    ws.row(0).set_cell_error(6, 0x2A)
    ws.write(1, 0, DT, xlwt.easyxf(num_format_str="yyyy-mm-dd h:mm:ss"))
    ws.write(1, 1, D, xlwt.easyxf(num_format_str="yyyy-mm-dd"))
    ws.write(1, 2, T, xlwt.easyxf(num_format_str="h:mm:ss"))
    ws.write(2, 0, UNI)
    ws.write(2, 1, -3)
    ws.write(2, 2, 1e20)
    ws.write(3, 0, xlwt.Formula("1+1"))
    wb.add_sheet("Empty")
    notes = wb.add_sheet("Notes")
    notes.write(4, 2, "note")
    # Enough shared strings, one of them long and wide, to spread the SST over CONTINUE records.
    if not strings:
        wb.save(path)
        return
    big = wb.add_sheet("Strings")
    for i in range(3000):
        big.write(i, 0, "string number %05d" % i)
    big.write(3000, 0, ("\u03a9x" * 6000))
    wb.save(path)

def ods(path):
    doc = OpenDocumentSpreadsheet()
    t = Table(name="Data")
    r = TableRow()
    c = TableCell(valuetype="string"); c.addElement(P(text="OD 450")); r.addElement(c)
    r.addElement(TableCell(valuetype="float", value=12.5))
    r.addElement(TableCell(valuetype="float", value=7))
    r.addElement(TableCell(valuetype="boolean", booleanvalue="true"))
    r.addElement(TableCell(valuetype="boolean", booleanvalue="false"))
    t.addElement(r)
    r = TableRow()
    r.addElement(TableCell(valuetype="date", datevalue="2023-03-15T12:00:00"))
    r.addElement(TableCell(valuetype="date", datevalue="2024-01-05"))
    r.addElement(TableCell(valuetype="time", timevalue="PT06H00M01S"))
    t.addElement(r)
    r = TableRow()
    c = TableCell(valuetype="string"); c.addElement(P(text=UNI)); r.addElement(c)
    r.addElement(TableCell(valuetype="float", value=-3))
    r.addElement(TableCell(valuetype="float", value="1e+20"))
    c = TableCell(valuetype="string"); p = P(text="a"); p.addElement(S(c=3)); p.addText("b")
    c.addElement(p); r.addElement(c)
    t.addElement(r)
    # Three rows of three ones after two empty columns, then a million empty rows.
    r = TableRow(numberrowsrepeated=3)
    r.addElement(TableCell(numbercolumnsrepeated=2))
    r.addElement(TableCell(valuetype="float", value=1, numbercolumnsrepeated=3))
    r.addElement(TableCell(numbercolumnsrepeated=16000))
    t.addElement(r)
    r = TableRow(numberrowsrepeated=1048000)
    r.addElement(TableCell(numbercolumnsrepeated=1024))
    t.addElement(r)
    doc.spreadsheet.addElement(t)
    doc.spreadsheet.addElement(Table(name="Empty"))
    n = Table(name="Notes")
    for _ in range(4):
        n.addElement(TableRow())
    r = TableRow()
    r.addElement(TableCell(numbercolumnsrepeated=2))
    c = TableCell(valuetype="string"); c.addElement(P(text="note")); r.addElement(c)
    n.addElement(r)
    doc.spreadsheet.addElement(n)
    doc.save(path)

xlsx(os.path.join(out, "book.xlsx"), False)
xlsx(os.path.join(out, "book1904.xlsx"), True)
xlsx(os.path.join(out, "book.xlsm"), False)
xls(os.path.join(out, "book.xls"), False)
xls(os.path.join(out, "book1904.xls"), True)
xls(os.path.join(out, "small.xls"), False, strings=False)
ods(os.path.join(out, "book.ods"))

)PY";

class WrittenWorkbooks : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new core::testing::TempDir();
        status_ = testing::run_python_fixture(kFixtureScript, *dir_);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        TW_REQUIRE_ORACLE(status_ != 77, "openpyxl, xlwt or odfpy");
        ASSERT_EQ(status_, 0) << "the fixture writer failed";
    }
    static std::string path(const char* name) { return *dir_ / name; }
    static inline core::testing::TempDir* dir_ = nullptr;
    static inline int status_ = -1;
};

// What every writer stored in sheet Data, in 1900-based serials.
const std::map<std::string, std::string> kData = {
    {"0,0", "T:OD 450"},
    {"0,1", "N:12.5"},
    {"0,2", "N:7"},
    {"0,3", "B:1"},
    {"0,4", "B:0"},
    {"0,5", "E:Div0"},
    {"0,6", "E:NA"},
    {"1,0", "D:45000.5"},
    {"1,1", "D:45296"},
    {"1,2", fmt::format("D:{}", 0.25 + 1.0 / 86400)},
    {"2,0", "T:\u00b5g/ml \u2013 \u03a9"},
    {"2,1", "N:-3"},
    {"2,2", "N:1e+20"},
};

TEST_F(WrittenWorkbooks, XlsxAndXlsmInBothDateSystems) {
    for (const char* name : {"book.xlsx", "book.xlsm", "book1904.xlsx"}) {
        SCOPED_TRACE(name);
        auto book = open_file(WorkbookKind::Xlsx, path(name));
        ASSERT_TRUE(book) << book.error().message;
        EXPECT_EQ((*book)->sheet_names(), (std::vector<std::string>{"Data", "Empty", "Notes"}));
        EXPECT_EQ(read_sheet(**book, 0), kData);
        EXPECT_TRUE(read_sheet(**book, 1).empty());
        EXPECT_EQ(read_sheet(**book, 2), (std::map<std::string, std::string>{{"4,2", "T:note"}}));
    }
}

TEST_F(WrittenWorkbooks, XlsInBothDateSystems) {
    for (const char* name : {"book.xls", "book1904.xls"}) {
        SCOPED_TRACE(name);
        auto book = open_file(WorkbookKind::Xls, path(name));
        ASSERT_TRUE(book) << book.error().message;
        EXPECT_EQ((*book)->sheet_names(),
                  (std::vector<std::string>{"Data", "Empty", "Notes", "Strings"}));
        // xlwt's formula in A4 has no cached result, so it gives no cell.
        EXPECT_EQ(read_sheet(**book, 0), kData);
        EXPECT_TRUE(read_sheet(**book, 1).empty());
        EXPECT_EQ(read_sheet(**book, 2), (std::map<std::string, std::string>{{"4,2", "T:note"}}));
    }
}

TEST_F(WrittenWorkbooks, XlsSharedStringsAcrossContinueRecords) {
    auto book = open_file(WorkbookKind::Xls, path("book.xls"));
    ASSERT_TRUE(book) << book.error().message;
    const auto cells = read_sheet(**book, 3);
    ASSERT_EQ(cells.size(), 3001u);
    EXPECT_EQ(cells.at("0,0"), "T:string number 00000");
    EXPECT_EQ(cells.at("2999,0"), "T:string number 02999");
    std::string wide;
    for (int i = 0; i < 6000; ++i)
        wide += "\u03a9x";
    EXPECT_EQ(cells.at("3000,0"), "T:" + wide);
}

TEST_F(WrittenWorkbooks, OdsWithRepeatsAndIsoDates) {
    auto book = open_file(WorkbookKind::Ods, path("book.ods"));
    ASSERT_TRUE(book) << book.error().message;
    EXPECT_EQ((*book)->sheet_names(), (std::vector<std::string>{"Data", "Empty", "Notes"}));
    Collector data;
    ASSERT_TRUE((*book)->read_sheet(0, data));
    const std::map<std::string, std::string> expected = {
        {"0,0", "T:OD 450"},
        {"0,1", "N:12.5"},
        {"0,2", "N:7"},
        {"0,3", "B:1"},
        {"0,4", "B:0"},
        {"1,0", "DI:2023-03-15T12:00:00"},
        {"1,1", "DI:2024-01-05"},
        {"1,2", "DU:PT06H00M01S"},
        {"2,0", "T:\u00b5g/ml \u2013 \u03a9"},
        {"2,1", "N:-3"},
        {"2,2", "N:1e+20"},
        {"2,3", "T:a   b"},
        {"3,2", "N:1 x3x3"}, // one block, never expanded by the reader
    };
    EXPECT_EQ(data.found, expected);
    EXPECT_EQ(data.blocks, expected.size()); // the million empty rows give nothing
    // Sheets read out of order still find their tables.
    EXPECT_EQ(read_sheet(**book, 2), (std::map<std::string, std::string>{{"4,2", "T:note"}}));
    EXPECT_TRUE(read_sheet(**book, 1).empty());
    EXPECT_EQ(read_sheet(**book, 0).size(), expected.size());
}

// Reads every sheet of a workbook, whatever the outcome; damage must give an error, never a crash.
void read_everything(WorkbookKind kind, const std::string& bytes) {
    auto book = open_bytes(kind, bytes);
    if (!book) return;
    for (std::size_t i = 0; i < (*book)->sheet_names().size(); ++i) {
        Collector c;
        (void)(*book)->read_sheet(i, c);
    }
}

// About 600 bytes spread over the file changed in turn, and about 100 cuts.
void damage_everywhere(WorkbookKind kind, const std::string& bytes) {
    const std::size_t step = std::max<std::size_t>(7, bytes.size() / 600);
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        std::string damaged = bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
        read_everything(kind, damaged);
    }
    for (std::size_t cut = 0; cut < bytes.size();
         cut += std::max<std::size_t>(97, bytes.size() / 100))
        read_everything(kind, bytes.substr(0, cut));
}

TEST_F(WrittenWorkbooks, DamagedXlsNeverCrashes) {
    std::ifstream in(path("small.xls"), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GT(bytes.size(), 1000u);
    damage_everywhere(WorkbookKind::Xls, bytes);
}

// ---- xlsb, written here ----

void record(std::string& out, std::uint32_t type, const std::string& data) {
    if (type < 0x80) {
        out += static_cast<char>(type);
    } else {
        out += static_cast<char>((type & 0x7F) | 0x80);
        out += static_cast<char>(type >> 7);
    }
    std::size_t size = data.size();
    do {
        const auto byte = static_cast<std::uint8_t>(size & 0x7F);
        size >>= 7;
        out += static_cast<char>(size ? byte | 0x80 : byte);
    } while (size);
    out += data;
}

// ASCII or two-byte UTF-8 text as an XLWideString.
std::string wide(std::u16string_view s) {
    std::string out;
    put32(out, static_cast<std::uint32_t>(s.size()));
    for (const char16_t c : s)
        put16(out, c);
    return out;
}

std::string cell(std::uint32_t col, std::uint32_t style, const std::string& rest) {
    std::string out;
    put32(out, col);
    put32(out, style);
    return out + rest;
}

std::string f64(double v) {
    std::string out(8, '\0');
    std::memcpy(out.data(), &v, 8);
    return out;
}

std::string xlsb(bool date1904) {
    const std::string ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    std::string book, strings, styles, sheet, empty_sheet;
    std::string props;
    put32(props, date1904 ? 1 : 0);
    put32(props, 0);
    props += wide(u"");
    record(book, 0x0099, props);
    for (const auto& [id, name] : {std::pair{u"rId1", u"Data"}, std::pair{u"rId2", u"Empty"}}) {
        std::string d;
        put32(d, 0), put32(d, 1);
        record(book, 0x009C, d + wide(id) + wide(name));
    }
    record(strings, 0x0013, std::string(1, '\0') + wide(u"OD 450"));
    record(strings, 0x0013, std::string(1, '\0') + wide(u"\u00b5g/ml \u2013 \u03a9"));
    std::string fmt164;
    put16(fmt164, 164);
    record(styles, 0x002C, fmt164 + wide(u"yyyy-mm-dd h:mm:ss"));
    record(styles, 0x0269, std::string(4, '\0'));
    for (const std::uint16_t id : {0, 164, 14, 21}) {
        std::string xf;
        put16(xf, 0), put16(xf, id), put32(xf, 0), put32(xf, 0), put32(xf, 0);
        record(styles, 0x002F, xf);
    }
    record(styles, 0x026A, "");
    const auto row = [&](std::uint32_t r) {
        std::string d;
        put32(d, r);
        d += std::string(13, '\0');
        record(sheet, 0x0000, d);
    };
    const double base = date1904 ? -1462 : 0;
    std::string idx0, idx1, rk7;
    put32(idx0, 0), put32(idx1, 1), put32(rk7, (7u << 2) | 2u);
    row(0);
    record(sheet, 0x0007, cell(0, 0, idx0));
    record(sheet, 0x0005, cell(1, 0, f64(12.5)));
    record(sheet, 0x0002, cell(2, 0, rk7));
    record(sheet, 0x0004, cell(3, 0, std::string(1, '\1')));
    record(sheet, 0x000A, cell(4, 0, std::string(1, '\0') + std::string(2, '\0')));
    record(sheet, 0x0003, cell(5, 0, std::string(1, '\x07')));
    record(sheet, 0x000B, cell(6, 0, std::string(1, '\x2A') + std::string(2, '\0')));
    row(1);
    record(sheet, 0x0005, cell(0, 1, f64(45000.5 + base)));
    record(sheet, 0x0009, cell(1, 2, f64(45296 + base) + std::string(2, '\0')));
    record(sheet, 0x0005, cell(2, 3, f64(0.25 + 1.0 / 86400)));
    row(2);
    record(sheet, 0x0007, cell(0, 0, idx1));
    record(sheet, 0x0005, cell(1, 0, f64(-3)));
    record(sheet, 0x0008, cell(2, 0, wide(u"1e+20 as text") + std::string(2, '\0')));
    record(sheet, 0x0001, cell(3, 0, "")); // blank: formatting only
    return testing::stored_zip({
        {"_rels/.rels", "<Relationships><Relationship Id=\"r\" Type=\"" + ns +
                            "officeDocument\" Target=\"xl/workbook.bin\"/></Relationships>"},
        {"xl/workbook.bin", book},
        {"xl/_rels/workbook.bin.rels",
         "<Relationships><Relationship Id=\"rId1\" Type=\"" + ns +
             "worksheet\" Target=\"worksheets/sheet1.bin\"/><Relationship Id=\"rId2\" Type=\"" +
             ns +
             "worksheet\" Target=\"worksheets/sheet2.bin\"/><Relationship Id=\"rId3\" Type=\"" +
             ns +
             "sharedStrings\" Target=\"sharedStrings.bin\"/><Relationship Id=\"rId4\" Type=\"" +
             ns + "styles\" Target=\"styles.bin\"/></Relationships>"},
        {"xl/worksheets/sheet1.bin", sheet},
        {"xl/worksheets/sheet2.bin", empty_sheet},
        {"xl/sharedStrings.bin", strings},
        {"xl/styles.bin", styles},
    });
}

TEST(Xlsb, ReadsTypedCellsInBothDateSystems) {
    for (const bool date1904 : {false, true}) {
        SCOPED_TRACE(date1904);
        auto book = open_bytes(WorkbookKind::Xlsb, xlsb(date1904));
        ASSERT_TRUE(book) << book.error().message;
        EXPECT_EQ((*book)->sheet_names(), (std::vector<std::string>{"Data", "Empty"}));
        auto expected = kData;
        expected["2,2"] = "T:1e+20 as text";
        EXPECT_EQ(read_sheet(**book, 0), expected);
        EXPECT_TRUE(read_sheet(**book, 1).empty());
    }
}

TEST(Xlsb, DamagedPartsNeverCrash) {
    damage_everywhere(WorkbookKind::Xlsb, xlsb(false));
}

TEST(Xlsb, IsNotOpenedAsXlsxNorTheOtherWayRound) {
    auto as_xlsx = open_bytes(WorkbookKind::Xlsx, xlsb(false));
    ASSERT_FALSE(as_xlsx);
    EXPECT_NE(as_xlsx.error().message.find("xlsb"), std::string::npos);
    auto as_xlsb = open_bytes(WorkbookKind::Xlsb, testing::minimal_xlsx({{"S", ""}}));
    ASSERT_FALSE(as_xlsb);
}

// ---- hand-written xlsx and ods details ----

TEST(Xlsx, SharedRichAndEscapedStringsAndCellsWithoutReferences) {
    const std::string data =
        "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c>"
        "<c t=\"str\"><f>A1</f><v>x &amp; y</v></c><c t=\"inlineStr\"><is><r><t>ri</t></r>"
        "<r><t xml:space=\"preserve\">ch </t></r><rPh><t>phonetic</t></rPh></is></c></row>"
        "<row><c r=\"A3\" s=\"1\"><v>45000.5</v></c><c r=\"B3\" s=\"2\"><v>0.5</v></c>"
        "<c r=\"C3\" t=\"e\"><v>#SPILL!</v></c><c r=\"D3\" t=\"d\"><v>2024-01-05</v></c>"
        "<c r=\"E3\"/><c r=\"F3\" t=\"s\"><v>2</v></c></row>";
    const std::vector<std::string> shared = {"a_x000D_b", "<![CDATA[c]]>d", ""};
    for (const bool date1904 : {false, true}) {
        auto book =
            open_bytes(WorkbookKind::Xlsx, testing::minimal_xlsx({{"S", data}}, shared, date1904));
        ASSERT_TRUE(book) << book.error().message;
        const std::map<std::string, std::string> expected = {
            {"1,0", "T:a\rb"},
            {"1,1", "T:cd"},
            {"1,2", "T:x & y"},
            {"1,3", "T:rich "},
            {"2,0", date1904 ? "D:46462.5" : "D:45000.5"},
            {"2,1", "D:0.5"}, // a time of day is never shifted
            {"2,2", "T:#SPILL!"},
            {"2,3", "DI:2024-01-05"},
            {"2,5", "T:"},
        };
        EXPECT_EQ(read_sheet(**book, 0), expected);
    }
}

TEST(Xlsx, LargeDeflatedSheetsStreamThroughManyWindows) {
    std::string data;
    for (int r = 1; r <= 20000; ++r) {
        data += "<row r=\"" + std::to_string(r) + "\">";
        for (const char* col : {"A", "B", "C", "D", "E"})
            data += fmt::format("<c r=\"{}{}\"><v>{}</v></c>", col, r, r * 10 + (col[0] - 'A'));
        data += "</row>";
    }
    ASSERT_GT(data.size(), 4u * 256 * 1024);
    auto book =
        open_bytes(WorkbookKind::Xlsx, testing::minimal_xlsx({{"S", data}}, {}, false, true));
    ASSERT_TRUE(book) << book.error().message;
    const auto cells = read_sheet(**book, 0);
    ASSERT_EQ(cells.size(), 100000u);
    EXPECT_EQ(cells.at("0,0"), "N:10");
    EXPECT_EQ(cells.at("12345,3"), "N:123463");
    EXPECT_EQ(cells.at("19999,4"), "N:200004");
}

TEST(Xlsx, DamagedPartsFailWithTheReadersWords) {
    struct Case {
        const char* what;
        std::string sheet_data;
        const char* message;
    };
    const Case cases[] = {
        {"bad reference", "<row><c r=\"1A\"><v>1</v></c></row>", "invalid cell reference `1A`"},
        {"bad number", "<row><c r=\"A1\"><v>x1</v></c></row>", "`x1` is not a number"},
        {"string index", "<row><c r=\"A1\" t=\"s\"><v>9</v></c></row>", "out of range"},
        {"broken xml", "<row><c r=\"A1\" t=\"str\"><v>a & b</v></c></row>", "worksheet `S`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto book = open_bytes(WorkbookKind::Xlsx, testing::minimal_xlsx({{"S", c.sheet_data}}));
        ASSERT_TRUE(book) << book.error().message;
        Collector cells;
        auto ok = (*book)->read_sheet(0, cells);
        ASSERT_FALSE(ok);
        EXPECT_NE(ok.error().message.find(c.message), std::string::npos) << ok.error().message;
    }
}

TEST(Xlsx, DamagedMemberIsFound) {
    std::string zip = testing::minimal_xlsx({{"S", "<row><c r=\"A1\"><v>12345</v></c></row>"}});
    const std::size_t at = zip.find("12345");
    zip[at] = '9'; // the stored CRC-32 no longer matches
    auto book = open_bytes(WorkbookKind::Xlsx, zip);
    ASSERT_TRUE(book);
    Collector cells;
    auto ok = (*book)->read_sheet(0, cells);
    ASSERT_FALSE(ok);
    EXPECT_NE(ok.error().message.find("CRC-32"), std::string::npos) << ok.error().message;
}

TEST(Ods, ErrorsHostileRepeatsAndNestedContent) {
    const std::string rows =
        "<table:table-row><table:table-cell calcext:value-type=\"error\" xmlns:calcext=\"c\">"
        "<text:p>#DIV/0!</text:p></table:table-cell><table:table-cell office:value-type=\"string\">"
        "<office:annotation><text:p>hidden</text:p></office:annotation><text:p>one</text:p>"
        "<text:p>two</text:p></table:table-cell></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"99999999999999999999\">"
        "<table:table-cell table:number-columns-repeated=\"4000000000\" office:value-type=\"float\""
        " office:value=\"2\"/></table:table-row>";
    auto book = open_bytes(WorkbookKind::Ods, testing::minimal_ods({{"T", rows}}));
    ASSERT_TRUE(book) << book.error().message;
    Collector cells;
    ASSERT_TRUE((*book)->read_sheet(0, cells));
    EXPECT_EQ(cells.found, (std::map<std::string, std::string>{
                               {"0,0", "E:Div0"},
                               {"0,1", "T:one\ntwo"},
                               {"1,0", fmt::format("N:2 x{}x4000000000", UINT64_MAX)},
                           }));
}

TEST(Ods, DamagedContentNeverCrashes) {
    damage_everywhere(
        WorkbookKind::Ods,
        testing::minimal_ods({{"T", "<table:table-row table:number-rows-repeated=\"3\">"
                                    "<table:table-cell office:value-type=\"float\" "
                                    "office:value=\"1\"/><table:table-cell><text:p>a"
                                    "<text:s/></text:p></table:table-cell>"
                                    "</table:table-row>"}}));
    damage_everywhere(WorkbookKind::Xlsx,
                      testing::minimal_xlsx({{"S", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
                                                   "<c r=\"B1\" s=\"1\"><v>2</v></c></row>"}},
                                            {"x"}));
    damage_everywhere(WorkbookKind::Xlsx,
                      testing::minimal_xlsx({{"S", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"}},
                                            {"x"}, false, true));
}

TEST(Ods, OtherOpenDocumentsAreRefused) {
    auto text =
        open_bytes(WorkbookKind::Ods,
                   testing::stored_zip({{"mimetype", "application/vnd.oasis.opendocument.text"},
                                        {"content.xml", "<a/>"}}));
    ASSERT_FALSE(text);
    EXPECT_NE(text.error().message.find("not an OpenDocument spreadsheet"), std::string::npos);
}

TEST(Xls, DamagedStreamsFail) {
    // A compound file is needed for anything else; bytes that are not one fail at once.
    auto book = open_bytes(WorkbookKind::Xls, "not a compound file at all, just text");
    ASSERT_FALSE(book);
    EXPECT_FALSE(book.error().message.empty());
}

TEST(BiffRecords, RkNumbers) {
    EXPECT_EQ(rk_value((7u << 2) | 2u), 7);
    EXPECT_EQ(rk_value((static_cast<std::uint32_t>(-5) << 2) | 2u), -5);
    EXPECT_EQ(rk_value((1234u << 2) | 3u), 12.34);
    EXPECT_EQ(rk_value(0x3FF00000u), 1.0); // the top of the double 1.0
    EXPECT_EQ(rk_value(0x3FF00001u), 0.01);
}

} // namespace
} // namespace tarnwhistle::core::workbook
