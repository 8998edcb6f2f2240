#include <gtest/gtest.h>

#include "core/source/lossy_utf8.hpp"

namespace tarnwhistle::core::source {
namespace {

TEST(LossyUtf8, ReplacesEachMaximalInvalidPartByOneReplacementCharacter) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"plain.txt", "plain.txt"},
        {"caf\xC3\xA9 \xF0\x9F\x94\xAC",
         "caf\xC3\xA9 \xF0\x9F\x94\xAC"}, // two- and four-byte forms
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                 // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                 // surrogate
        {"\xE2\x82x", "\xEF\xBF\xBDx"},                                           // cut short
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // above U+10FFFF
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(lossy_utf8(in), out);
}

} // namespace
} // namespace tarnwhistle::core::source
