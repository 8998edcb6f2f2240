#include "plate/model.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace tarnwhistle::plate::model {
namespace {

using sheet::DateTimeCell;
using sheet::EmptyCell;
using sheet::NumberCell;
using sheet::TextCell;

TEST(PlateModel, PushValue) {
    ExportPlate p = new_plate(std::nullopt, std::nullopt, std::nullopt);
    push_value(p, 1023, 1023, 0, std::nullopt, std::nullopt, NumberCell{1});
    push_value(p, 1024, 0, 0, std::nullopt, std::nullopt, NumberCell{1});
    push_value(p, 0, 2000, 0, std::nullopt, std::nullopt, NumberCell{1});
    push_value(p, 5000, 0, 0, std::nullopt, std::nullopt, EmptyCell{});
    push_value(p, 0, 0, 0, std::nullopt, std::nullopt, TextCell{"   "});
    ASSERT_EQ(p.values.size(), 1u);
    ASSERT_EQ(p.warnings.size(), 1u);
    EXPECT_EQ(p.warnings[0].message,
              "Plate 1: a value at row 1025 column 1 lies beyond any plate (1024 "
              "rows or columns); such values are skipped");

    p.values.clear();
    push_value(p, 0, 0, 0, std::nullopt, std::nullopt, TextCell{" 0.5 "});
    push_value(p, 0, 0, 0, std::nullopt, std::nullopt, TextCell{"1e3"});
    push_value(p, 0, 0, 0, std::nullopt, std::nullopt, TextCell{"inf"});
    push_value(p, 0, 0, 0, std::nullopt, std::nullopt, NumberCell{std::nan("")});
    push_value(p, 0, 0, 0, std::nullopt, std::nullopt, TextCell{"1,5"});
    push_value(p, 0, 0, 0, std::nullopt, std::nullopt, DateTimeCell{45000.5});
    ASSERT_EQ(p.values.size(), 6u);
    EXPECT_EQ(p.values[0].value, 0.5);
    EXPECT_EQ(p.values[1].value, 1000);
    EXPECT_EQ(p.values[2].text, "inf");
    EXPECT_TRUE(std::isnan(p.values[3].value) && !p.values[3].text);
    EXPECT_EQ(p.values[4].text, "1,5");
    EXPECT_EQ(p.values[5].text, "2023-03-15T12:00:00");

    p.decimal_comma = true;
    p.values.clear();
    for (const char* t : {"1,5", "-0,25", "1,234,5", "1,5e3"})
        push_value(p, 0, 0, 0, std::nullopt, std::nullopt, TextCell{t});
    EXPECT_EQ(p.values[0].value, 1.5);
    EXPECT_EQ(p.values[1].value, -0.25);
    EXPECT_EQ(p.values[2].text, "1,234,5");
    EXPECT_EQ(p.values[3].text, "1,5e3");
    EXPECT_EQ(*p.extra.at("decimal_comma_values").as_uint(), 2u);
}

TEST(PlateModel, InternReadAndNewPlate) {
    ExportPlate p = new_plate(std::nullopt, std::nullopt, std::nullopt);
    PlateRead a{.label = "x", .formula = std::string("f")};
    PlateRead b{.label = "x", .formula = std::string("g")};
    PlateRead n{.label = "x", .wavelength_nm = std::nan("")};
    EXPECT_EQ(intern_read(p, a), 0u);
    EXPECT_EQ(intern_read(p, b), 1u);
    EXPECT_EQ(intern_read(p, a), 0u);
    EXPECT_EQ(intern_read(p, n), 2u);
    EXPECT_EQ(intern_read(p, n), 3u); // a NaN wavelength never matches

    EXPECT_EQ(new_plate(std::string("384 wells"), std::nullopt, std::nullopt).declared_well_count,
              384u);
    EXPECT_EQ(
        new_plate(std::string("Flat 96 well"), std::nullopt, std::nullopt).declared_well_count,
        96u);
    EXPECT_FALSE(new_plate(std::string("1000"), std::nullopt, std::nullopt).declared_well_count);
    EXPECT_FALSE(new_plate(std::string("flat"), std::nullopt, std::nullopt).declared_well_count);
    const ExportPlate named = new_plate(std::nullopt, std::string("B7"), std::string("2024-01-01"));
    EXPECT_EQ(named.name, "B7");
    EXPECT_EQ(named.plate, "B7");
    EXPECT_EQ(named.acquired_at, "2024-01-01");
}

TEST(PlateModel, SettlePlates) {
    const auto settled = [](ExportPlate p) {
        std::vector<ExportPlate> v{std::move(p)};
        settle_plates(v);
        return std::pair{v[0].rows, v[0].columns};
    };
    using Dims = std::pair<std::uint32_t, std::uint32_t>;
    EXPECT_EQ(settled(new_plate(std::nullopt, std::nullopt, std::nullopt)), (Dims{2, 3}));
    ExportPlate declared = new_plate(std::string("96"), std::nullopt, std::nullopt);
    push_value(declared, 8, 0, 0, std::nullopt, std::nullopt, NumberCell{1});
    EXPECT_EQ(settled(declared), (Dims{16, 24}));
    ExportPlate big = new_plate(std::string("384"), std::nullopt, std::nullopt);
    push_value(big, 7, 11, 0, std::nullopt, std::nullopt, NumberCell{1});
    EXPECT_EQ(settled(big), (Dims{16, 24}));
    ExportPlate odd = new_plate(std::nullopt, std::nullopt, std::nullopt);
    push_value(odd, 60, 0, 0, std::nullopt, std::nullopt, NumberCell{1});
    EXPECT_EQ(settled(odd), (Dims{61, 1}));

    std::vector<ExportPlate> order{new_plate(std::nullopt, std::nullopt, std::nullopt)};
    push_value(order[0], 0, 0, 2, std::nullopt, std::nullopt, NumberCell{1});
    push_value(order[0], 0, 0, 1, 60.0, std::nullopt, NumberCell{2});
    push_value(order[0], 0, 0, 1, std::nullopt, std::nullopt, NumberCell{3});
    settle_plates(order);
    EXPECT_EQ(order[0].values[0].value, 3);
    EXPECT_EQ(order[0].values[1].value, 2);
    EXPECT_EQ(order[0].values[2].value, 1);
}

TEST(PlateModel, WellNames) {
    using Well = std::pair<std::uint32_t, std::uint32_t>;
    EXPECT_EQ(parse_well("A1"), (Well{0, 0}));
    EXPECT_EQ(parse_well("P24"), (Well{15, 23}));
    EXPECT_EQ(parse_well("AF48"), (Well{31, 47}));
    EXPECT_EQ(parse_well("a1"), (Well{26, 0}));
    EXPECT_EQ(parse_well(" A01 "), (Well{0, 0}));
    for (const char* no : {"A1000", "A0", "1A", "A1x", "ABC1", "", "Aa1"})
        EXPECT_FALSE(parse_well(no)) << no;
    EXPECT_EQ(row_letters(0), "A");
    EXPECT_EQ(row_letters(25), "Z");
    EXPECT_EQ(row_letters(26), "AA");
    EXPECT_EQ(row_letters(701), "ZZ");
    EXPECT_EQ(row_letters(702), "AAA");
}

} // namespace
} // namespace tarnwhistle::plate::model
