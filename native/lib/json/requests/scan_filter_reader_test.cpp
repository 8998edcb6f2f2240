#include "lib/json/requests/scan_filter_reader.hpp"

#include <gtest/gtest.h>

#include "lib/json/python_json_check.hpp"

namespace tarnwhistle::native::json {
namespace {

std::string fault_of(const core::json::ParseResult<core::ScanFilter>& r) {
    return r ? std::string("(read)") : scan_filter_fault_message(r.error());
}

TEST(ScanFilterReader, ObjectAndArrayForms) {
    auto all = read_scan_filter("{}");
    ASSERT_TRUE(all);
    EXPECT_FALSE(all->ms_level);
    EXPECT_FALSE(all->charge);

    auto r = read_scan_filter(R"({"ms_level":2,"rt_min_s":10,"rt_max_s":12.5,"charge":-3,)"
                              R"("polarity":null,"other":[1],"activation":"HCD"})");
    ASSERT_TRUE(r) << fault_of(r);
    EXPECT_EQ(r->ms_level, 2u);
    EXPECT_EQ(r->rt_min_s, 10.0); // an integer literal serves as a number
    EXPECT_EQ(r->rt_max_s, 12.5);
    EXPECT_EQ(r->charge, -3);
    EXPECT_FALSE(r->polarity);
    EXPECT_EQ(r->activation, "HCD");

    auto array = read_scan_filter("[2]"); // missing trailing elements are absent
    ASSERT_TRUE(array) << fault_of(array);
    EXPECT_EQ(array->ms_level, 2u);
    EXPECT_FALSE(array->polarity);
}

TEST(ScanFilterReader, Faults) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"charge":1,"charge":2})", "scan filter: duplicate field `charge` at line 1 column 21"},
        {R"({"charge":1.5})",
         "scan filter: invalid type: floating point `1.5`, expected i32 at line 1 column 13"},
        {R"({"charge":2147483648})",
         "scan filter: invalid value: integer `2147483648`, expected i32 at line 1 column 20"},
        {R"({"charge":-2147483649})",
         "scan filter: invalid value: integer `-2147483649`, expected i32 at line 1 column 21"},
        {R"({"rt_min_s":"10"})",
         "scan filter: invalid type: string \"10\", expected f64 at line 1 column 16"},
        {R"({"ms_level":-1})",
         "scan filter: invalid value: integer `-1`, expected u32 at line 1 column 14"},
        {"[1,null,null,null,null,null,null,null,null,null,null]",
         "scan filter: trailing characters at line 1 column 49"},
        {"2", "scan filter: invalid type: integer `2`, expected struct ScanFilter at line 1 "
              "column 1"},
    };
    for (const auto& [text, fault] : cases)
        EXPECT_EQ(fault_of(read_scan_filter(text)), fault) << text;
    EXPECT_TRUE(testing::python_json_accepts(scan_filter_schema()));
}

} // namespace
} // namespace tarnwhistle::native::json
