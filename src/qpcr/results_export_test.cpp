// The results-export reader: cells from text and workbooks, the sheet operations, both dialects,
// detection, and the real exports of the sample collection.

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/source/local_fs.hpp"
#include "core/source/temp_dir_for_tests.hpp"
#include "core/testing/python_fixtures.hpp"
#include "qpcr/formats.hpp"
#include "qpcr/results_ab.hpp"
#include "qpcr/results_export.hpp"
#include "qpcr/results_sheet.hpp"

namespace tarnwhistle::qpcr::results {
namespace {

using core::testing::TempDir;
using plate::sheet::EmptyCell;
using plate::sheet::NumberCell;
using plate::sheet::TextCell;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::vector<std::string> texts(const ExportRow& row) {
    std::vector<std::string> out;
    for (const auto& cell : row) {
        if (std::holds_alternative<EmptyCell>(cell)) {
            out.emplace_back("<empty>");
        } else {
            out.push_back(std::get<TextCell>(cell).text);
        }
    }
    return out;
}

TEST(ResultsRows, SplitsDelimitedLinesLikeSpreadsheetPrograms) {
    const struct {
        std::string_view line;
        std::vector<std::string> cells;
    } cases[] = {
        {R"(a,"b,c",  "d""e")", {"a", "b,c", "d\"e"}},
        {R"(x"y,z)", {"x\"y", "z"}},
        {"a,,  ,", {"a", "<empty>", "<empty>", "<empty>"}},
        {"a,b\r\r", {"a", "b"}},
        {R"("ab)", {"ab"}},
        {R"("a"b,c)", {"ab", "c"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(texts(split_delimited_line(c.line, ',')), c.cells) << c.line;
}

TEST(ResultsRows, DecodesEveryTextEncodingAndPicksTheDelimiter) {
    std::string utf16{"\xFF\xFE", 2};
    for (const char c : std::string_view("a,b\nc\td")) {
        utf16.push_back(c);
        utf16.push_back('\0');
    }
    std::string late_tab;
    for (int i = 0; i < 50; ++i)
        late_tab += "a,b\n";
    late_tab += "c\td";
    const struct {
        std::string content;
        ExportContainer container;
        std::vector<std::string> first_row;
        std::size_t rows;
    } cases[] = {
        {utf16, ExportContainer::TabText, {"a,b"}, 2},
        {"\xEF\xBB\xBFWell,Cq\n", ExportContainer::CommaText, {"Well", "Cq"}, 2},
        {"caf\xE9,x", ExportContainer::CommaText, {"caf\xC3\xA9", "x"}, 1},
        {"", ExportContainer::CommaText, {"<empty>"}, 1},
        {late_tab, ExportContainer::CommaText, {"a", "b"}, 51},
    };
    for (const auto& c : cases) {
        auto loaded = load_rows(bytes_of(c.content));
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->container, c.container) << c.content;
        ASSERT_EQ(loaded->sheets.size(), 1u);
        EXPECT_EQ(loaded->sheets[0].name, "");
        EXPECT_EQ(loaded->sheets[0].rows.size(), c.rows) << c.content;
        EXPECT_EQ(texts(loaded->sheets[0].rows[0]), c.first_row) << c.content;
    }
}

TEST(ResultsSheet, ParsesWellNamesAndNothingElse) {
    using P = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
    const std::pair<std::string_view, P> cases[] = {
        {"A1", P{{0, 0}}},     {" H12 ", P{{7, 11}}},  {"AF48", P{{31, 47}}},
        {"A+5", P{{0, 4}}},    {"A01", P{{0, 0}}},     {"ZZ999", P{{701, 998}}},
        {"h12", std::nullopt}, {"A0", std::nullopt},   {"A", std::nullopt},
        {"1", std::nullopt},   {"AAA1", std::nullopt}, {"A1234", std::nullopt},
        {"A-1", std::nullopt}, {"A1B", std::nullopt},  {"A+", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parse_well(text), expected) << text;
}

TEST(ResultsSheet, ShowsCellsAsTextAndNumbersAsTheyRead) {
    EXPECT_EQ(export_text(NumberCell{3.0}), "3");
    EXPECT_EQ(export_text(NumberCell{-0.5}), "-0.5");
    EXPECT_EQ(export_text(NumberCell{1e15}), "1000000000000000");
    EXPECT_EQ(export_text(TextCell{"  x "}), "x");
    EXPECT_EQ(cell_number(TextCell{" 35.2 "}), 35.2);
    EXPECT_EQ(cell_number(TextCell{"35,2"}), std::nullopt);
    EXPECT_EQ(cell_number(TextCell{"inf"}), std::nullopt);
    EXPECT_EQ(cell_number(NumberCell{std::numeric_limits<double>::infinity()}), std::nullopt);
}

TEST(ResultsSheet, ReadsRunEndTimes) {
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"2019-03-14 03:07:09 PM EDT", "2019-03-14T15:07:09"},
        {"2019-03-14 12:00:00 AM", "2019-03-14T00:00:00"},
        {"2019-03-14 13:00:00 PM", "2019-03-14T13:00:00"},
        {"2019-03-14 9:5:3", "2019-03-14T09:05:03"},
        {"03-14-2019 15:07:09", std::nullopt},
        {"2019-03-14 15:07", std::nullopt},
        {"2019-03-14 24:00:00", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(run_end_time(text), expected) << text;
}

// A CFX export: Content words, N/A and NaN Cqs, a position past the largest plate and a gap.
constexpr std::string_view kCfx =
    ",Well,Fluor,Target,Content,Sample,Cq,Cq Mean,Cq Std. Dev,Starting Quantity (SQ),Well Note\n"
    ",A01,FAM,GAPDH,Std-3,,20.5,20.6,0.1,1000,\n"
    ",A01,HEX,ACTB,Std -3,S1,21,,,500,\n"
    ",B03,FAM,GAPDH,Unkn-01,S2,n/a,,,NaN,odd\n"
    ",B04,FAM,GAPDH,Std-3a,S3,NAN,,,,\n"
    ",B05,FAM,GAPDH,std,S3,Undetermined,,,,\n"
    ",C01,FAM,GAPDH,Pos Ctrl-2,S4,\"1,5\",,,,\n"
    ",a1,FAM,GAPDH,NTC,S5,30,,,,\n"
    ",AF49,FAM,GAPDH,NTC,S5,30,,,,\n"
    ",AF48,FAM,GAPDH,NTC,S5,31,,,,\n"
    ",,,,,,,,,,\n"
    ",D01,FAM,GAPDH,Unkn,S6,25,,,,\n";

TEST(ResultsExport, ReadsCfxExports) {
    auto document = read_results_export("x.csv", bytes_of(kCfx));
    ASSERT_TRUE(document) << core::error::display_error(document.error());
    EXPECT_EQ(document->dialect, Dialect::BioRadCfxExport);
    ASSERT_EQ(document->runs.size(), 1u);
    const auto& run = document->runs[0];
    EXPECT_EQ(run.plate_rows, 32u);
    EXPECT_EQ(run.plate_columns, 48u);
    ASSERT_EQ(run.reactions.size(), 6u);
    const auto& a1 = run.reactions[0];
    EXPECT_EQ(a1.sample, "S1");
    ASSERT_EQ(a1.data.size(), 2u);
    EXPECT_EQ(a1.data[0].task, "standard");
    EXPECT_EQ(a1.data[0].quantity, 1000.0);
    EXPECT_EQ(a1.data[0].cq, 20.5);
    EXPECT_EQ(a1.data[0].cq_sd, 0.1);
    EXPECT_EQ(a1.data[1].task, "standard");
    EXPECT_EQ(a1.data[1].dye, "HEX");
    const auto& b3 = run.reactions[1];
    EXPECT_EQ(b3.well_index, 1u * 48 + 2);
    EXPECT_TRUE(b3.data[0].undetermined);
    EXPECT_EQ(b3.data[0].cq, std::nullopt);
    EXPECT_EQ(b3.data[0].task, "unknown");
    EXPECT_EQ(b3.data[0].calculated_quantity, std::nullopt);
    EXPECT_EQ(b3.data[0].note, "odd");
    EXPECT_TRUE(run.reactions[2].data[0].undetermined);
    EXPECT_EQ(run.reactions[2].data[0].task, std::nullopt);
    EXPECT_FALSE(run.reactions[3].data[0].undetermined);
    EXPECT_EQ(run.reactions[4].data[0].task, "positive");
    EXPECT_EQ(run.reactions[4].data[0].cq, std::nullopt);
    EXPECT_EQ(run.reactions[5].well_index, 31u * 48 + 47);
    EXPECT_EQ(run.reactions[5].data[0].cq, 31.0);
    // a1 gives no position and AF49 lies past the 32 x 48 plate: both counted, neither merged.
    const std::vector<std::string> notes = {
        "2 result lines give no plate position and were skipped",
        "Content values that name no task were left as no task: Std-3a, std",
        "2 results have no Cq in the export (NaN or N/A)",
        "the export holds no plate size: the plate is the smallest standard plate that holds "
        "every well"};
    EXPECT_EQ(document->notes, notes);
    EXPECT_EQ(document->samples.size(), 5u);
    EXPECT_EQ(document->samples[0].kind, "standard");
    const auto* vendor = document->vendor.as_object();
    ASSERT_TRUE(vendor);
    EXPECT_EQ(*vendor->find("container")->as_string(), "comma-delimited text");
    EXPECT_EQ(vendor->find("sheets")->as_array()->size(), 1u);
}

TEST(ResultsExport, PicksThePlateFromTheWells) {
    const std::pair<std::string_view, std::uint32_t> cases[] = {
        {"H12", 12}, {"A13", 24}, {"I1", 24}, {"P25", 48}};
    for (const auto& [well, columns] : cases) {
        const auto text =
            fmt::format("Well,Fluor,Content,Cq\nA1,FAM,Unkn,20\n{},FAM,Unkn,21\n", well);
        auto document = read_results_export("x.csv", bytes_of(text));
        ASSERT_TRUE(document);
        EXPECT_EQ(document->runs[0].plate_columns, columns) << well;
    }
    auto none = read_results_export("plain.csv", bytes_of("Well,Value\nA1,3\n"));
    ASSERT_FALSE(none);
    EXPECT_EQ(core::error::display_error(none.error()), "unrecognized file format: plain.csv");
}

// An Applied Biosystems table: header block, synonyms, undetermined, omit, flags, quenchers.
constexpr std::string_view kAb =
    "Block Type\t96-Well Block (0.2mL)\n"
    "Experiment Name\t\n"
    "Experiment Name\tRun A\n"
    "Instrument Type\tQuantStudio 5\n"
    "Experiment Run End Time\t2019-03-14 03:07:09 PM EDT\n"
    "\n"
    "Well\tWell Position\tOmit\tSample Name\tTarget Name\tDetector\tTask\tReporter\tQuencher\t"
    "Quantity\tC\xD1\x82\tCt Mean\tCt Threshold\tBaseline Start\tBaseline End\tAmp Status\tTm1\t"
    "Tm2\tNOAMP\tExpFail\n"
    "1\tA1\tfalse\tS1\tGAPDH\tX\tSTANDARD\tFAM\tNFQ\t100\t20.5\t20.6\t0.2\t3.9\t-2\tAmp\t\t81."
    "5\tY\tY\n"
    "1\tA1\ttrue\tS1\tACTB\tX\tUNKNOWN\tVIC\tNone\t50\tUndetermined\t\t\t\t\tNo Amp\t80\t\tN\t\n"
    "14\tP24\t\tS2\tGAPDH\tX\tUNKNOWN\tFAM\t\t\t30\n"
    "97\t\t\tS9\tGAPDH\tX\tUNKNOWN\tFAM\t\t\t30\n"
    "12\tH12\t\tS3\tGAPDH\tX\tNTC\tFAM\t\t\t35,2\n"
    "2\tA2\t\tS4\n"
    "\n"
    "3\tA3\t\tS5\tGAPDH\n";

TEST(ResultsExport, ReadsAppliedBiosystemsTables) {
    auto document = read_results_export("x.txt", bytes_of(kAb));
    ASSERT_TRUE(document) << core::error::display_error(document.error());
    EXPECT_EQ(document->dialect, Dialect::AppliedBiosystemsExport);
    EXPECT_EQ(document->experiment_name, "Run A");
    EXPECT_EQ(document->model, "QuantStudio 5");
    EXPECT_EQ(document->ended_at, "2019-03-14T15:07:09");
    const auto& run = document->runs[0];
    EXPECT_EQ(run.name, "Run A");
    EXPECT_EQ(run.plate_columns, 12u);
    ASSERT_EQ(run.reactions.size(), 3u);
    const auto& a1 = run.reactions[0];
    ASSERT_EQ(a1.data.size(), 2u);
    const auto& gapdh = a1.data[0];
    EXPECT_EQ(gapdh.target, "GAPDH");
    EXPECT_EQ(gapdh.task, "standard");
    EXPECT_EQ(gapdh.quantity, 100.0);
    EXPECT_EQ(gapdh.cq, 20.5);
    EXPECT_TRUE(gapdh.threshold_is_quant_fluor);
    EXPECT_EQ(gapdh.baseline_start, 3u);
    EXPECT_EQ(gapdh.baseline_end, 0u);
    EXPECT_EQ(gapdh.amp_status, "amplified");
    EXPECT_EQ(gapdh.melt_peaks, std::vector<double>{81.5});
    EXPECT_EQ(gapdh.call_codes, (std::vector<std::string>{"noamp"}));
    EXPECT_EQ(gapdh.exclusion, std::nullopt);
    const auto& actb = a1.data[1];
    EXPECT_TRUE(actb.undetermined);
    EXPECT_EQ(actb.cq, std::nullopt);
    EXPECT_EQ(actb.calculated_quantity, 50.0);
    EXPECT_EQ(actb.exclusion, "omitted in the vendor software");
    EXPECT_EQ(actb.amp_status, "not amplified");
    EXPECT_EQ(run.reactions[1].well_index, 1u);
    EXPECT_EQ(run.reactions[1].sample, "S4");
    EXPECT_EQ(run.reactions[1].data[0].target, std::nullopt);
    EXPECT_EQ(run.reactions[2].well_index, 95u);
    EXPECT_EQ(run.reactions[2].data[0].cq, std::nullopt);
    EXPECT_FALSE(run.reactions[2].data[0].undetermined);
    const std::vector<std::string> notes = {
        "2 result lines give no plate position and were skipped",
        "1 results are Undetermined in the export (no Cq)"};
    EXPECT_EQ(document->notes, notes);
    ASSERT_EQ(document->targets.size(), 2u);
    EXPECT_EQ(document->targets[0].quencher, "NFQ");
    EXPECT_EQ(document->targets[1].quencher, std::nullopt);
    const auto* header = document->vendor.as_object()->find("header")->as_object();
    EXPECT_EQ(*header->find("Experiment Name")->as_string(), "Run A");
    EXPECT_EQ(*document->vendor.as_object()->find("container")->as_string(), "tab-delimited text");
}

// Workbooks written by openpyxl and xlwt: an Applied Biosystems workbook with its curve sheets
// and a CFX export in a legacy workbook whose "Results" sheet holds no table.
constexpr std::string_view kWorkbooks = R"(
import sys, openpyxl, xlwt
d = sys.argv[1]
wb = openpyxl.Workbook()
ws = wb.active; ws.title = 'Sample Setup'
ws.append(['nothing'])
ws = wb.create_sheet('Results')
ws.append(['Block Type', '384-Well Block'])
ws.append(['Chemistry', 'SYBR'])
ws.append([])
ws.append(['Well', 'Well Position', 'Sample Name', 'Target Name', 'CT', 'Omit'])
ws.append([1, 'A1', 'S1', 'T1', 21.25, False])
ws.append([2, 'A2', 'S1', 'T1', 'Undetermined', True])
ws.append([3, 'A3', 'S2', 'T1', 22, False])
ws.append([3, 'A3', 'S2', 'T2', 23, False])
ws = wb.create_sheet('Amplification Data')
ws.append(['Well', 'Well Position', 'Cycle', 'Target Name', 'Rn', 'Delta Rn'])
for c in (1, 2, 3):
    ws.append([1, 'A1', c, 'T1', 0.5 * c, None if c == 2 else c])
    ws.append([3, 'A3', c, 'T2', c, c])
    ws.append([5, 'A5', c, 'T1', c, c])
ws = wb.create_sheet('Melt Curve Raw Data')
ws.append(['Well', 'Well Position', 'Reading', 'Temperature', 'Fluorescence'])
ws.append([1, 'A1', 1, 60.0, 2.0])
ws.append([3, 'A3', 1, 60.0, 2.0])
wb.save(d + '/ab.xlsx')
book = xlwt.Workbook()
book.add_sheet('Results').write(0, 0, 'Summary')
sheet = book.add_sheet('Data')
for c, v in enumerate(['Well', 'Fluor', 'Target', 'Content', 'Sample', 'Cq']):
    sheet.write(0, c, v)
for r, row in enumerate([['A01', 'SYBR', 'G', 'Unkn-01', 'S1', 24.5],
                         ['B02', 'SYBR', 'G', 'NTC', 'N', 'NaN']], start=1):
    for c, v in enumerate(row):
        sheet.write(r, c, v)
book.save(d + '/cfx.xls')
)";

TEST(ResultsExport, ReadsWorkbooksWithCurveSheets) {
    TempDir dir;
    ASSERT_TRUE(core::testing::run_python(std::string(kWorkbooks), dir));
    const auto ab = core::testing::read_file(dir / "ab.xlsx");
    auto document = read_results_export("ab.xlsx", ab);
    ASSERT_TRUE(document) << core::error::display_error(document.error());
    const auto& run = document->runs[0];
    EXPECT_EQ(run.plate_columns, 24u);
    ASSERT_EQ(run.reactions.size(), 3u);
    const auto& a1 = run.reactions[0].data[0];
    EXPECT_EQ(a1.cq, 21.25);
    ASSERT_TRUE(a1.amplification);
    EXPECT_EQ(a1.amplification->cycles, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(a1.amplification->fluorescence, (std::vector<double>{0.5, 1, 1.5}));
    ASSERT_TRUE(a1.amplification->corrected);
    EXPECT_TRUE(std::isnan((*a1.amplification->corrected)[1]));
    ASSERT_TRUE(a1.melt);
    EXPECT_FALSE(a1.melt->derivative);
    EXPECT_TRUE(run.reactions[1].data[0].undetermined);
    EXPECT_EQ(run.reactions[1].data[0].exclusion, "omitted in the vendor software");
    EXPECT_FALSE(run.reactions[2].data[0].amplification);
    EXPECT_TRUE(run.reactions[2].data[1].amplification);
    const std::vector<std::string> notes = {
        "1 amplification curves of the export match no result line and were left out",
        "1 melt curves of the export match no single result line (a well with several targets "
        "and a sheet that names none) and were left out",
        "1 results are Undetermined in the export (no Cq)"};
    EXPECT_EQ(document->notes, notes);
    EXPECT_EQ(*document->vendor.as_object()->find("container")->as_string(), "xlsx workbook");

    const auto cfx = core::testing::read_file(dir / "cfx.xls");
    auto other = read_results_export("cfx.xls", cfx);
    ASSERT_TRUE(other) << core::error::display_error(other.error());
    EXPECT_EQ(other->dialect, Dialect::BioRadCfxExport);
    EXPECT_EQ(other->runs[0].reactions[0].data[0].cq, 24.5);
    EXPECT_TRUE(other->runs[0].reactions[1].data[0].undetermined);
    EXPECT_EQ(other->vendor.as_object()->find("sheets")->as_array()->size(), 2u);

    // Detection reads the workbooks, and claims no plain table.
    for (const auto& [name, note] :
         {std::pair{"ab.xlsx", "Applied Biosystems results export (workbook)"},
          std::pair{"cfx.xls", "Bio-Rad CFX results export (workbook)"}}) {
        const auto path = dir / name;
        const auto head = core::testing::read_file(path);
        auto found = dataset::detect_results_workbook(
            std::span(head).first(std::min<std::size_t>(head.size(), 4096)),
            core::OpenRequest{path, core::LocalFs::shared()});
        ASSERT_TRUE(found) << name;
        EXPECT_EQ(found->note, note);
    }
    EXPECT_TRUE(dataset::detect_results_export(bytes_of(kCfx), "x.csv"));
    EXPECT_FALSE(dataset::detect_results_export(bytes_of(kCfx), "x.dat"));
    EXPECT_FALSE(dataset::detect_results_export(bytes_of("Well,A,B\nA1,1,2\n"), "plate.csv"));
}

} // namespace
} // namespace tarnwhistle::qpcr::results
