#include "czi/format.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwhistle::czi {
namespace {

std::vector<std::uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(CziFormat, SignatureAloneDecides) {
    const auto format = czi_format();
    const struct {
        std::string head;
        std::string name;
        bool czi;
    } cases[] = {
        {std::string("ZISRAWFILE") + std::string(6, '\0'), "x.bin", true},
        {"ZISRAWFILE", "noext", true},
        {"ZISRAWFIL", "x.czi", false},
        {"ZISRAWSUBBLOCK", "x.czi", false},
        {"", "x.czi", false},
    };
    for (const auto& c : cases) {
        const auto head = bytes(c.head);
        const auto match = format->sniff(head, c.name);
        EXPECT_EQ(match.has_value(), c.czi) << c.head;
        if (match) {
            EXPECT_EQ(match->confidence, core::DetectConfidence::Definite);
        }
    }
}

TEST(CziFormat, OpenIsRefusedAsUnsupported) {
    const auto format = czi_format();
    auto opened = format->open_path("/nonexistent/scan.czi");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind(), core::ErrorKind::Unsupported);
    EXPECT_FALSE(format->info().can_read);
}

} // namespace
} // namespace tarnwhistle::czi
