#include "core/region/selection.hpp"

#include <gtest/gtest.h>

namespace tarnwhistle::core::region {
namespace {

using error::display_error;
using Indices = std::vector<std::uint32_t>;

Result<PlaneSelection> parse(std::initializer_list<std::string> texts) {
    const std::vector<std::string> list(texts);
    return parse_selection(list);
}

TEST(PlaneSelection, AcceptedTexts) {
    struct Case {
        std::vector<std::string> texts;
        Indices c, z, t;
    };
    const Case cases[] = {
        {{"z=0-3"}, {}, {0, 1, 2, 3}, {}},
        {{"Z = 0 - 3"}, {}, {0, 1, 2, 3}, {}},
        {{"z=0,0"}, {}, {0, 0}, {}},
        {{"z=0", "z=2"}, {}, {0, 2}, {}},
        {{"c=+5", "t=2, 0 ,1-2"}, {5}, {}, {2, 0, 1, 2}},
        {{"T=4294967295"}, {}, {}, {4294967295u}},
        {{}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        auto s = parse_selection(c.texts);
        ASSERT_TRUE(s.has_value()) << c.texts.front();
        EXPECT_EQ(s->c(), c.c);
        EXPECT_EQ(s->z(), c.z);
        EXPECT_EQ(s->t(), c.t);
    }
}

TEST(PlaneSelection, RefusedTexts) {
    struct Case {
        std::vector<std::string> texts;
        const char* message;
    };
    const Case cases[] = {
        {{"z="}, "bad selection 'z=': '' is not a number"},
        {{"z=1,"}, "bad selection 'z=1,': '' is not a number"},
        {{"z=3-1"}, "bad selection 'z=3-1': range 3-1 is reversed"},
        {{"zz=0"}, "unknown axis 'zz' in selection; use c, z or t"},
        {{"X=0"}, "unknown axis 'x' in selection; use c, z or t"},
        {{"z0-3"}, "bad selection 'z0-3': expected axis=values, e.g. z=0-3"},
        {{"z=4294967296"}, "bad selection 'z=4294967296': '4294967296' is not a number"},
        {{"z=-5"}, "bad selection 'z=-5': '' is not a number"},
        {{"z=1 - x"}, "bad selection 'z=1 - x': ' x' is not a number"},
        {{"z=++1"}, "bad selection 'z=++1': '++1' is not a number"},
        // The values are read before the axis is judged.
        {{"q=x"}, "bad selection 'q=x': 'x' is not a number"},
        // Texts are handled in order: the first failure wins.
        {{"c=0", "t=a", "zz=0"}, "bad selection 't=a': 'a' is not a number"},
        {{"z=0-1048576"},
         "bad selection 'z=0-1048576': range 0-1048576 selects more than 1048576 "
         "indices"},
        {{"z=0-1048575,7"},
         "bad selection 'z=0-1048575,7': selection lists more than 1048576 indices"},
        {{"z=0-1048575,7-7"},
         "bad selection 'z=0-1048575,7-7': range 7-7 selects more than 1048576 indices"},
    };
    for (const auto& c : cases) {
        auto s = parse_selection(c.texts);
        ASSERT_FALSE(s.has_value()) << c.message;
        EXPECT_EQ(s.error().kind(), ErrorKind::Usage);
        EXPECT_EQ(display_error(s.error()), std::string("usage error: ") + c.message);
    }
}

TEST(PlaneSelection, LimitIsPerText) {
    auto full = parse({"z=0-1048575"});
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->z().size(), kMaxSelectionIndices);
    auto two = parse({"z=0-1048575", "z=5"});
    ASSERT_TRUE(two.has_value());
    EXPECT_EQ(two->z().size(), kMaxSelectionIndices + 1);
    EXPECT_TRUE(selection_contains(*two, 9, 1048575, 9));
    EXPECT_FALSE(selection_contains(*two, 9, 1048576, 9));
}

TEST(PlaneSelection, ContainsTestsEveryNonEmptyAxis) {
    auto s = parse({"z=3,1", "t=7"});
    ASSERT_TRUE(s.has_value());
    EXPECT_TRUE(selection_contains(*s, 42, 1, 7));
    EXPECT_TRUE(selection_contains(*s, 0, 3, 7));
    EXPECT_FALSE(selection_contains(*s, 0, 2, 7));
    EXPECT_FALSE(selection_contains(*s, 0, 3, 6));
    EXPECT_TRUE(selection_contains(PlaneSelection{}, 5, 6, 7));
}

} // namespace
} // namespace tarnwhistle::core::region
