#include "plate/open.hpp"

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/testing/oracle.hpp"

#include "core/error.hpp"
#include "core/source/local_fs.hpp"
#include "plate/test_support.hpp"
#include "plate/text.hpp"

namespace tarnwhistle::plate {
namespace {

using testing::open_text;

std::string grid_export(char d) {
    std::string s = "Absorbance 450 \xC3\xA9\r\n";
    for (const char* line : {"|1|2|3", "A|0.1|0.2|OVRFLW", "B|1|2|3"}) {
        for (const char* p = line; *p; ++p)
            s += *p == '|' ? d : *p;
        s += "\r\n";
    }
    return s;
}

// Everything of two exports but the origin, which says how the text was stored.
void expect_same_export(const PlateExport& a, const PlateExport& b) {
    EXPECT_EQ(a.dialect, b.dialect);
    EXPECT_EQ(a.notes, b.notes);
    EXPECT_EQ(a.metadata, b.metadata);
    ASSERT_EQ(a.plates.size(), b.plates.size());
    for (std::size_t i = 0; i < a.plates.size(); ++i) {
        const ExportPlate &p = a.plates[i], &q = b.plates[i];
        EXPECT_EQ(p.name, q.name);
        EXPECT_EQ(p.header_row, q.header_row);
        EXPECT_EQ((std::pair{p.rows, p.columns}), (std::pair{q.rows, q.columns}));
        ASSERT_EQ(p.reads.size(), q.reads.size());
        for (std::size_t r = 0; r < p.reads.size(); ++r) {
            EXPECT_EQ(p.reads[r].label, q.reads[r].label);
            EXPECT_EQ(p.reads[r].mode, q.reads[r].mode);
            EXPECT_EQ(p.reads[r].wavelength_nm, q.reads[r].wavelength_nm);
        }
        ASSERT_EQ(p.values.size(), q.values.size());
        for (std::size_t v = 0; v < p.values.size(); ++v) {
            EXPECT_EQ(p.values[v].row, q.values[v].row);
            EXPECT_EQ(p.values[v].column, q.values[v].column);
            EXPECT_EQ(p.values[v].text, q.values[v].text);
            if (!std::isnan(p.values[v].value)) {
                EXPECT_EQ(p.values[v].value, q.values[v].value);
            }
        }
    }
}

TEST(PlateOpen, EveryEncodingAndDelimiterGivesTheSameExport) {
    auto reference = open_text("plate.csv", grid_export(','));
    ASSERT_TRUE(reference) << core::error::display_error(reference.error());
    const PlateExport& e = reference->export_;
    ASSERT_EQ(e.plates.size(), 1u);
    const ExportPlate& p = e.plates[0];
    EXPECT_EQ(p.name, "Plate 1");
    ASSERT_EQ(p.reads.size(), 1u);
    EXPECT_EQ(p.reads[0].label, "Absorbance 450 \xC3\xA9");
    EXPECT_EQ(p.reads[0].mode, ReadMode::Absorbance);
    EXPECT_EQ(p.reads[0].wavelength_nm, 450.0);
    EXPECT_EQ((std::pair{p.rows, p.columns}), (std::pair{2u, 3u}));
    ASSERT_EQ(p.values.size(), 6u);
    EXPECT_EQ(p.values[2].text, "OVRFLW");

    struct Case {
        std::string bytes;
        sheet::TextEncoding encoding;
        sheet::Delimiter delimiter;
    };
    const std::vector<Case> cases = {
        {grid_export(','), sheet::TextEncoding::Utf8, sheet::Delimiter::Comma},
        {"\xEF\xBB\xBF" + grid_export(';'), sheet::TextEncoding::Utf8Bom,
         sheet::Delimiter::Semicolon},
        {testing::utf16(grid_export('\t'), false, true), sheet::TextEncoding::Utf16Le,
         sheet::Delimiter::Tab},
        {testing::utf16(grid_export(','), true, true), sheet::TextEncoding::Utf16Be,
         sheet::Delimiter::Comma},
        {testing::utf16(grid_export(';'), false, false), sheet::TextEncoding::Utf16Le,
         sheet::Delimiter::Semicolon},
        {testing::utf16(grid_export('\t'), true, false), sheet::TextEncoding::Utf16Be,
         sheet::Delimiter::Tab},
        {testing::cp1252(grid_export('\t')), sheet::TextEncoding::Windows1252,
         sheet::Delimiter::Tab},
        {testing::cp1252(grid_export(';')), sheet::TextEncoding::Windows1252,
         sheet::Delimiter::Semicolon},
    };
    for (const Case& c : cases) {
        auto opened = open_text("plate.txt", c.bytes);
        ASSERT_TRUE(opened) << core::error::display_error(opened.error());
        const auto* origin = std::get_if<sheet::TextOrigin>(&opened->export_.origin);
        ASSERT_NE(origin, nullptr);
        EXPECT_EQ(origin->encoding, c.encoding);
        EXPECT_EQ(origin->delimiter, c.delimiter);
        expect_same_export(e, opened->export_);
    }
}

TEST(PlateOpen, RefusalsAndUnknownFiles) {
    const auto kind = [](const core::Result<PlateFile>& r) {
        return r ? std::string("ok") : core::error::display_error(r.error());
    };
    // Numbers without any plate grid, and a grid of only text, are no plate export.
    EXPECT_EQ(kind(open_text("n.csv", "1,2,3\n4,5,6\n")), "unrecognized file format: n.csv");
    EXPECT_EQ(kind(open_text("t.csv", ",1,2,3\nA,x,y,z\nB,x,y,z\n")),
              "unrecognized file format: t.csv");
    // A BMG header without any plate opens as an export with one empty plate.
    const auto bmg = open_text("b.csv", "User: U,Path: C:\\x\nTest name: T\n");
    ASSERT_TRUE(bmg) << core::error::display_error(bmg.error());
    EXPECT_EQ(bmg->export_.dialect, PlateDialect::BmgMars);
    EXPECT_TRUE(bmg->export_.plates.at(0).values.empty());
    const auto blocks = kind(open_text("s.txt", "##BLOCKS= 1\n"));
    EXPECT_NE(blocks.find("SoftMax Pro"), std::string::npos) << blocks;
    const auto gen5 = kind(
        open_text("g.txt", "Software Version\t3.12\nReader Type:\tSynergy\nPlate Number\t1\n"));
    EXPECT_NE(gen5.find("Gen5"), std::string::npos) << gen5;
    // Documents of the vendor readers.
    EXPECT_NE(
        kind(open_text("run.XPT", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "xxxx"))
            .find("Gen5 experiment"),
        std::string::npos);
    EXPECT_EQ(
        kind(open_text("p.prt", std::string("\x10\x00\x11", 3) + "Gen5ExpTemplateID...")),
        "plate: unsupported feature: Gen5 protocol file (it holds the procedure, no plate data)");
    EXPECT_EQ(kind(open_text("x.pda", "plain text, no blocks")),
              "plate: unsupported feature: SoftMax Pro binary document of an unrecognised layout");
    // A .pda file that is a SoftMax Pro text export goes on as text.
    EXPECT_NE(
        kind(open_text("x.pda", "\xEF\xBB\xBF  ##BLOCKS= 1\n")).find("SoftMax Pro text exports"),
        std::string::npos);
    // A workbook goes to the workbook loader, which refuses a damaged archive.
    EXPECT_NE(kind(open_text("w.xlsx", "PK\x03\x04....")).find("corrupt file"), std::string::npos)
        << kind(open_text("w.xlsx", "PK\x03\x04...."));
}

TEST(PlateOpen, TextExportsAreCappedInCells) {
    // A file of commas would otherwise build one cell per comma.
    const std::string commas(text::kMaxTextCells, ',');
    const auto r = open_text("c.csv", commas);
    ASSERT_FALSE(r);
    EXPECT_NE(core::error::display_error(r.error()).find("more than 4194304 cells"),
              std::string::npos);
}

TEST(PlateOpen, SizeGateNamesTheSize) {
    class BigFs final : public core::Fs {
    public:
        std::string describe() const override { return "big"; }
        core::IoResult<core::SourcePtr> open(const std::string&) const override {
            return tl::unexpected(
                core::IoError::with_message(core::IoErrorKind::Other, "not read"));
        }
        core::IoResult<core::FsMetadata> metadata(const std::string&) const override {
            return core::FsMetadata{std::nullopt, MAX_EXPORT_BYTES + 1, false};
        }
        core::IoResult<std::vector<core::DirEntry>> read_dir(const std::string&) const override {
            return {};
        }
        bool is_local() const override { return false; }
    };
    const auto r = read_export({"big.csv", std::make_shared<BigFs>()});
    ASSERT_FALSE(r);
    EXPECT_EQ(core::error::display_error(r.error()),
              "plate: unsupported feature: a 256 MiB export (larger than 256 MiB)");
}

// The real exports of the shared samples: what opens now, and what waits for the workbook loader.
TEST(PlateOpen, Samples) {
    const std::filesystem::path dir = std::filesystem::path(TW_SAMPLES_DIR) / "plate";
    TW_REQUIRE_ORACLE(std::filesystem::exists(dir), "the shared samples folder");
    const auto open = [&](const char* name) {
        return read_export({(dir / name).string(), core::LocalFs::shared()});
    };
    auto kaleido = open("absorbance_endpoint_single_plate_example_01.csv");
    ASSERT_TRUE(kaleido) << core::error::display_error(kaleido.error());
    EXPECT_EQ(kaleido->export_.dialect, PlateDialect::Kaleido);
    ASSERT_EQ(kaleido->export_.plates.size(), 1u);
    const ExportPlate& p = kaleido->export_.plates[0];
    EXPECT_EQ(p.values.size(), 96u);
    EXPECT_EQ(p.reads.at(0).label, "ABS mono 1");
    EXPECT_EQ(p.reads.at(0).mode, ReadMode::Absorbance);
    EXPECT_EQ(p.values.front().value, 2.2075694995298862);

    auto ensight = open("fluorescence_v3.5_pure_csv_format_example.csv");
    ASSERT_TRUE(ensight) << core::error::display_error(ensight.error());
    EXPECT_EQ(ensight->export_.dialect, PlateDialect::Kaleido);
    EXPECT_EQ(ensight->export_.plates.at(0).values.size(), 96u);
    EXPECT_EQ(ensight->export_.plates.at(0).values.front().value, 40);

    // The BMG and EnVision exports, with values checked against the numbers in the files.
    const auto value_at = [](const ExportPlate& p, std::uint32_t read, std::uint32_t row,
                             std::uint32_t column) {
        for (const PlateValue& v : p.values) {
            if (v.read == read && v.row == row && v.column == column) return v.value;
        }
        return std::nan("");
    };
    auto fi = open("bmg_mars_472_QC_384_FI.csv");
    ASSERT_TRUE(fi) << core::error::display_error(fi.error());
    EXPECT_EQ(fi->export_.dialect, PlateDialect::BmgMars);
    EXPECT_EQ(fi->export_.model, "PHERAstar");
    const ExportPlate& fi_plate = fi->export_.plates.at(0);
    EXPECT_EQ(fi_plate.name, "472-0016");
    EXPECT_EQ(fi_plate.values.size(), 68u);
    EXPECT_EQ(fi_plate.reads.at(0).label, "Raw Data (485/520)");
    EXPECT_EQ(fi_plate.reads.at(0).mode, ReadMode::Fluorescence);
    EXPECT_EQ(fi_plate.reads.at(0).excitation_nm, 485.0);
    EXPECT_EQ(value_at(fi_plate, 0, 0, 0), 23864);   // A1
    EXPECT_EQ(value_at(fi_plate, 0, 0, 11), 231438); // A12
    EXPECT_EQ(value_at(fi_plate, 0, 15, 23), 23949); // P24
    EXPECT_EQ((std::pair{fi_plate.rows, fi_plate.columns}), (std::pair{16u, 24u}));

    auto od = open("bmg_pherastar_output.csv");
    ASSERT_TRUE(od) << core::error::display_error(od.error());
    const ExportPlate& od_plate = od->export_.plates.at(0);
    EXPECT_EQ(od_plate.values.size(), 96u);
    EXPECT_EQ(od_plate.reads.at(0).mode, ReadMode::Absorbance);
    EXPECT_EQ(od_plate.reads.at(0).wavelength_nm, 450.0);
    EXPECT_EQ(value_at(od_plate, 0, 0, 0), 1.691);  // A1
    EXPECT_EQ(value_at(od_plate, 0, 3, 5), 0.165);  // D6
    EXPECT_EQ(value_at(od_plate, 0, 7, 11), 0.884); // H12
    EXPECT_EQ(od->export_.acquired_at, "2026-06-18T15:56:48");

    auto abs = open("PE_Envision_absorbance_example01.csv");
    ASSERT_TRUE(abs) << core::error::display_error(abs.error());
    EXPECT_EQ(abs->export_.dialect, PlateDialect::Envision);
    EXPECT_EQ(abs->export_.serial_number, "1051017");
    ASSERT_EQ(abs->export_.plates.size(), 2u);
    const ExportPlate& abs_plate = abs->export_.plates[0];
    EXPECT_EQ(abs_plate.values.size(), 384u);
    EXPECT_EQ(abs_plate.reads.at(0).label, "BCA Absorbance @ 562(1)");
    EXPECT_EQ(abs_plate.reads.at(0).mode, ReadMode::Absorbance);
    EXPECT_EQ(abs_plate.reads.at(0).wavelength_nm, 562.0);
    EXPECT_EQ(value_at(abs_plate, 0, 0, 0), 2.63);    // A1
    EXPECT_EQ(value_at(abs_plate, 0, 0, 23), 2.727);  // A24
    EXPECT_EQ(value_at(abs_plate, 0, 15, 23), 2.639); // P24
    EXPECT_EQ(abs_plate.temperature_c, 24.53);

    auto fl = open("PE_Envision_fluorescence_example01.csv");
    ASSERT_TRUE(fl) << core::error::display_error(fl.error());
    const ExportPlate& fl_plate = fl->export_.plates.at(0);
    ASSERT_EQ(fl_plate.reads.size(), 3u);
    EXPECT_TRUE(fl_plate.reads[0].calculated);
    EXPECT_EQ(fl_plate.reads[1].emission_nm, 665.0);
    EXPECT_EQ(fl_plate.reads[2].emission_nm, 620.0);       // channel 2: the second emission filter
    EXPECT_EQ(value_at(fl_plate, 0, 0, 0), 3912.12920565); // calculated A1
    EXPECT_EQ(value_at(fl_plate, 1, 0, 0), 31441);         // channel 1 A1
    EXPECT_EQ(value_at(fl_plate, 2, 7, 6), 81633);         // channel 2 H7

    auto lum = open("PE_Envision_luminescence_example01.csv");
    ASSERT_TRUE(lum) << core::error::display_error(lum.error());
    ASSERT_EQ(lum->export_.plates.size(), 2u);
    EXPECT_EQ(lum->export_.plates[1].reads.at(1).mode, ReadMode::Luminescence);

    // A Magellan workbook: through the workbook loader to the Magellan reader.
    const auto book = open("SLA01P01_OD.xlsx");
    ASSERT_TRUE(book) << core::error::display_error(book.error());
    ASSERT_EQ(book->export_.plates.size(), 1u);
    EXPECT_EQ(book->export_.plates[0].values.size(), 96u);
}

} // namespace
} // namespace tarnwhistle::plate
