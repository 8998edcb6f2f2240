#include "core/text/quoted.hpp"

#include <gtest/gtest.h>

namespace tarnwhistle::core::text {
namespace {

TEST(Quoted, EscapesWhatCannotBeSeen) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Layout", "\"Layout\""},
        {"Results 2", "\"Results 2\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {std::string_view("\0\t\r\n", 4), "\"\\0\\t\\r\\n\""},
        {"\x01\x7f", "\"\\u{1}\\u{7f}\""},
        {"\xc2\x85 \xe2\x80\x8b", "\"\\u{85} \\u{200b}\""},
        {"\xce\xa9 \xef\xbb\xbf", "\"\xce\xa9 \\u{feff}\""},
        {"\xff", "\"\\u{ff}\""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(quoted(in), out);
}

} // namespace
} // namespace tarnwhistle::core::text
