#include "plate/dataset.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace tarnwhistle::plate::dataset {
namespace {

using sheet::NumberCell;
using sheet::TextCell;

// A 96-well kinetic plate: an absorbance read at 450 nm over two time points (the second one
// incomplete and with a duplicate), a luminescence read, and a calculated read of unknown mode.
PlateFile kinetic_file() {
    PlateExport e;
    e.dialect = PlateDialect::Kaleido;
    e.origin = sheet::TextOrigin{sheet::TextEncoding::Utf16Le, sheet::Delimiter::Tab};
    e.metadata = {{"Date", "a"}, {"Time", "b"}, {"Date", "c"}};
    e.acquired_raw = "03/05/2024";
    e.date_order_assumed = true;
    ExportPlate p = model::new_plate(std::string("96 wells"), std::string("P"), std::nullopt);
    PlateRead abs{.label = "OD450",
                  .mode = ReadMode::Absorbance,
                  .mode_basis = ModeBasis::Label,
                  .wavelength_nm = 450.0};
    PlateRead lum{.label = "Lum", .mode = ReadMode::Luminescence, .mode_basis = ModeBasis::Label};
    PlateRead calc{.label = "", .calculated = true, .formula = std::string("a/b")};
    const auto a = model::intern_read(p, abs), l = model::intern_read(p, lum),
               c = model::intern_read(p, calc);
    EXPECT_EQ(model::intern_read(p, abs), a);
    for (std::uint32_t r = 0; r < 8; ++r) {
        for (std::uint32_t col = 0; col < 12; ++col) {
            model::push_value(p, r, col, a, 0.0, std::nullopt, NumberCell{r * 12.0 + col});
        }
    }
    model::push_value(p, 0, 0, a, 60.0, std::nullopt, NumberCell{1.5});
    model::push_value(p, 0, 0, a, 60.0, std::nullopt, NumberCell{1.25});
    model::push_value(p, 1, 1, a, 60.0, std::nullopt, TextCell{" OVRFLW "});
    model::push_value(p, 7, 11, l, std::nullopt, std::nullopt, NumberCell{9});
    model::push_value(p, 7, 10, c, std::nullopt, 600.0, NumberCell{3});
    p.read_type = ReadType::Kinetic;
    e.plates.push_back(std::move(p));
    ExportPlate empty = model::new_plate(std::nullopt, std::string("Empty"), std::nullopt);
    e.plates.push_back(std::move(empty));
    model::settle_plates(e.plates);
    return {"run.txt", std::move(e), 1234};
}

TEST(PlateDataset, ReadTableServesTheSettledOrder) {
    PlateDataset d(kinetic_file(), {});
    const auto all = d.read_table(0, 0, core::kNoLimit);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->columns.size(), 7u);
    ASSERT_EQ(all->columns[0].size(), 101u);
    // Settled: read 1 at time 0 (96 wells), read 1 at 60 s (A1 twice, B2), read 2, read 3.
    const auto row = [&](std::size_t i) {
        std::array<double, 7> r{};
        for (std::size_t c = 0; c < 7; ++c)
            r[c] = all->columns[c][i];
        return r;
    };
    EXPECT_EQ(row(13), (std::array<double, 7>{13, 2, 2, 1, 450, 0, 13}));
    EXPECT_EQ(row(96), (std::array<double, 7>{0, 1, 1, 1, 450, 60, 1.5}));
    EXPECT_EQ(row(97)[6], 1.25);
    EXPECT_TRUE(std::isnan(row(98)[6]));
    const auto lum = row(99);
    EXPECT_EQ(lum[0], 95);
    EXPECT_EQ(lum[3], 2);
    EXPECT_TRUE(std::isnan(lum[4]) && std::isnan(lum[5]));
    EXPECT_EQ(row(100)[4], 600); // a scanned wavelength wins over the read's

    const auto block = d.read_table(0, 99, 1);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->first_row, 99u);
    EXPECT_EQ(block->columns[6], std::vector<double>{9});
    EXPECT_TRUE(d.read_table(0, 101, 5)->columns[0].empty());
    EXPECT_EQ(core::error::display_error(d.read_table(0, 102, 1).error()),
              "usage error: first row 102 is past the last row (101 rows)");
    EXPECT_EQ(core::error::display_error(d.read_table(2, 0, 1).error()),
              "usage error: table index 2 out of range (0..2)");
}

TEST(PlateDataset, CheckFindings) {
    PlateDataset d(kinetic_file(), {});
    const auto report = d.check();
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->ok);
    EXPECT_EQ(report->checks_performed.size(), 5u);
    EXPECT_EQ(report->checks_performed[0],
              "exporter recognised: `kaleido`; header, sections and plate matrices located");
    std::vector<std::string> found;
    for (const auto& f : report->findings) {
        found.push_back(std::string(core::severity_text(f.severity)) + " " + f.code + ": " +
                        f.message);
    }
    const std::vector<std::string> expected = {
        "info date_order_assumed: date \"03/05/2024\" is ambiguous (day and month both \u2264 12); "
        "read month-first",
        "warning non_numeric_value: P: 1 cells are not numbers (\"OVRFLW\" \u00D71); they are NaN "
        "in the table",
        "warning duplicate_value: P: read 1 has 3 values for 2 wells at one time point/wavelength",
        "info partial_plate: P: read 1 (OD450) covers 2 of 96 wells",
        "info partial_plate: P: read 2 (Lum) covers 1 of 96 wells",
        "info partial_plate: P: read 3 () covers 1 of 96 wells",
    };
    EXPECT_EQ(found, expected);
}

TEST(PlateDataset, CheckOfAnExportWithoutValuesAndOfDeclaredGeometry) {
    PlateExport e;
    ExportPlate p = model::new_plate(std::string("Flat 96 well"), std::nullopt, std::nullopt);
    p.rows = 16;
    p.columns = 24;
    e.plates.push_back(p);
    auto report = check_export("x", e);
    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.findings.at(0).code, "no_plate_data");
    EXPECT_EQ(report.findings.at(1).message,
              "Plate 1: matrix is 16x24 but the plate type declares 96 wells");
    model::push_value(e.plates[0], 8, 0, 0, std::nullopt, std::nullopt, NumberCell{1});
    e.plates[0].reads.push_back({.label = "x"});
    report = check_export("x", e);
    EXPECT_EQ(report.findings.at(0).message,
              "Plate 1: values lie outside a 96-well plate (8x12) declared by the plate type");
    EXPECT_EQ(report.findings.back().message,
              "Plate 1: read 1 (x) has no recognisable detection mode");
    EXPECT_FALSE(report.ok);
    e.plates[0].declared_well_count = 100;
    report = check_export("x", e);
    EXPECT_EQ(report.findings.at(0).code, "nonstandard_plate");
}

TEST(PlateDataset, TableInfoVendorAndEntries) {
    PlateDataset d(kinetic_file(), {});
    const auto info = d.info();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->notes.at(0),
              "export dialect `kaleido` (Kaleido); each plate read is one long-form "
              "table (well,row,col,read,wavelength_nm,time_s,value)");
    EXPECT_EQ(info->notes.back().substr(0, 26), "reads marked `calculated` ");
    const core::TableInfo& t = info->tables.at(0);
    EXPECT_EQ(t.row_count, 101u);
    EXPECT_EQ(t.columns[3].label,
              "read (measurement channel), 1-based; described in extra.reads: 1 = "
              "OD450 (absorbance, measured); 2 = Lum (luminescence, measured); 3 = "
              "unlabelled (CALCULATED by the vendor software, not measured; formula: a/b)");
    EXPECT_EQ(t.columns[0].extra.at("categories").as_array()->size(), 96u);
    EXPECT_EQ(*t.extra.at("export").as_string(), "kaleido");
    EXPECT_EQ(*t.extra.at("software").as_string(), "Kaleido");
    EXPECT_EQ(*t.extra.at("declared_well_count").as_uint(), 96u);
    EXPECT_EQ(*t.extra.at("time_points").as_uint(), 2u);
    EXPECT_EQ(*t.extra.at("wells_measured").as_uint(), 96u);
    EXPECT_EQ(*t.extra.at("non_numeric_count").as_uint(), 1u);
    EXPECT_EQ(t.extra.at("read_modes").as_array()->size(), 2u);
    EXPECT_EQ(*t.extra.at("read_type").as_string(), "kinetic");

    const auto vendor = d.vendor();
    const auto* head = vendor->as_object()->find("head")->as_object();
    ASSERT_EQ(head->size(), 3u);
    EXPECT_EQ((*head)[2].key, "Date (2)");
    EXPECT_EQ(*vendor->as_object()->find("container")->as_object()->find("encoding")->as_string(),
              "utf-16le");

    const auto entries = d.entries();
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 5u);
    EXPECT_EQ(*(*entries)[0].details->as_object()->find("geometry")->as_string(), "8x12 (A1..H12)");
    EXPECT_EQ((*entries)[3].kind, "calculated-read");
    EXPECT_EQ((*entries)[1].size, 99u);

    EXPECT_EQ(core::error::display_error(d.read_plane(0, {}).error()),
              "plate: unsupported feature: image planes");
}

TEST(PlateDataset, VariantFeaturesAndSummary) {
    PlateDataset d(kinetic_file(), {});
    const auto f = d.variant_features();
    ASSERT_EQ(f.rows.size(), 1u);
    EXPECT_EQ(f.rows[0].label, "container text (tab)");
    ASSERT_EQ(f.undecoded.size(), 1u);
    EXPECT_EQ(f.undecoded[0].structure, "plate block without values (Empty)");
    // Without a routine of its own the data set uses the common assessment.
    const auto assurance = d.assurance();
    ASSERT_TRUE(assurance.has_value());
    EXPECT_FALSE(assurance->summary.empty());

    const auto s = summarise(*d.info());
    std::vector<std::string> rows;
    for (const auto& r : s.rows)
        rows.push_back(std::string(core::variant_kind_name(r.kind)) + " " + r.label);
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "dialect kaleido", "writer Kaleido", "acquisition kinetic read",
                        "acquisition absorbance", "acquisition luminescence",
                        "derivation tables[].extra.reads[].mode by label keywords",
                        "acquisition endpoint read"}));
    ASSERT_EQ(s.inferred.size(), 2u);
    EXPECT_EQ(s.inferred[0].field, "tables[0].extra.reads[0].mode");
    EXPECT_EQ(s.inferred[0].detail, "absorbance from keywords of the read's label \"OD450\"");
    // The date assumption and the empty plate's undetermined read are both reported once.
    ASSERT_EQ(s.assumed.size(), 1u);
    EXPECT_EQ(s.assumed[0].field, "tables[].extra.acquired_at");
}

} // namespace
} // namespace tarnwhistle::plate::dataset
