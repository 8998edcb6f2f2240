#include "core/plate/plate_summary.hpp"

#include <gtest/gtest.h>

namespace tarnwhistle::core::plate {
namespace {

ImageInfo image(std::uint32_t index, JsonValue row, JsonValue column, std::uint64_t planes = 1) {
    ImageInfo im;
    im.index = index;
    im.plane_count = planes;
    im.extra.emplace("row", std::move(row));
    im.extra.emplace("column", std::move(column));
    return im;
}

TEST(Plate, WellNamesOfTextAndNumberValuesMeet) {
    for (const auto& im : {image(0, "B", "3"), image(0, "B", 3), image(0, "b", "03")}) {
        auto plate = build_plate_summary({im});
        ASSERT_TRUE(plate);
        ASSERT_EQ(plate->wells.size(), 1u);
        EXPECT_EQ(plate->wells[0].well, "B03");
        EXPECT_EQ(plate->wells[0].row, "B");
        EXPECT_EQ(plate->wells[0].column, 3u);
        EXPECT_EQ(plate->wells[0].row_index, 1u);
        EXPECT_EQ(plate->wells[0].column_index, 2u);
    }
}

TEST(Plate, WellsFieldsAndStandardFormats) {
    auto plate = build_plate_summary({image(0, "A", 1, 2), image(1, "A", 1, 3), image(2, "A", 2)});
    ASSERT_TRUE(plate);
    ASSERT_EQ(plate->wells.size(), 2u);
    EXPECT_EQ(plate->wells[0].images, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(plate->wells[1].well, "A02");
    EXPECT_EQ(plate->field_count, 2u);
    EXPECT_EQ(plate->rows, 2u);
    EXPECT_EQ(plate->columns, 3u);
    EXPECT_EQ(plate->planes_expected, 6u);
    EXPECT_TRUE(plate->complete);
    EXPECT_FALSE(plate->id);

    struct Case {
        const char* row;
        int column;
        std::uint32_t rows, columns;
        const char* well;
    };
    for (const Case& c :
         {Case{"H", 12, 8, 12, "H12"}, Case{"I", 1, 16, 24, "I01"}, Case{"AG", 1, 33, 1, "AG01"},
          Case{"P", 24, 16, 24, "P24"}, Case{"C", 100, 3, 100, "C100"}}) {
        auto p = build_plate_summary({image(0, c.row, c.column)});
        ASSERT_TRUE(p) << c.well;
        EXPECT_EQ(p->rows, c.rows) << c.well;
        EXPECT_EQ(p->columns, c.columns) << c.well;
        EXPECT_EQ(p->wells[0].well, c.well);
    }
    auto wide = build_plate_summary({image(0, "A", 1), image(1, "A", 49)});
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->rows, 1u);
    EXPECT_EQ(wide->columns, 49u);
}

TEST(Plate, OneImageWithoutAWellSuppressesThePlate) {
    EXPECT_FALSE(build_plate_summary({}));
    EXPECT_FALSE(build_plate_summary({image(0, "C", 5.0)})); // "C5.0" does not parse
    ImageInfo bare;
    EXPECT_FALSE(build_plate_summary({bare, image(1, "A", 1)}));
    EXPECT_FALSE(build_plate_summary({image(0, "A", true)}));
}

TEST(Plate, ParseWellNameAndRowLetters) {
    using P = std::pair<std::uint32_t, std::uint32_t>;
    EXPECT_EQ(parse_well_name("A1"), P(0, 0));
    EXPECT_EQ(parse_well_name(" ab12\t"), P(27, 11));
    for (const char* t : {"B-03", "B/03", "B_03", "B 03", "B-/ _3"})
        EXPECT_EQ(parse_well_name(t), P(1, 2)) << t;
    EXPECT_EQ(parse_well_name("ZZ4294967295"), P(701, 4294967294u));
    for (const char* t : {"A0", "AAA1", "1A", "A1B", "A+1", "A-", "A4294967296", ""})
        EXPECT_FALSE(parse_well_name(t)) << t;
    EXPECT_EQ(row_letters(0), "A");
    EXPECT_EQ(row_letters(25), "Z");
    EXPECT_EQ(row_letters(26), "AA");
    EXPECT_EQ(row_letters(51), "AZ");
    EXPECT_EQ(row_letters(52), "BA");
    EXPECT_EQ(row_letters(701), "ZZ");
    EXPECT_EQ(row_letters(702), "AAA");
    EXPECT_FALSE(row_letters(UINT32_MAX).empty());
}

} // namespace
} // namespace tarnwhistle::core::plate
