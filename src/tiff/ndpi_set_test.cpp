#include "tiff/ndpi_set.hpp"

#include <gtest/gtest.h>

namespace tarnwhistle::tiff::ndpis {
namespace {

TEST(NdpiSet, ListedNamesFollowNoImagesAndStopAtAGap) {
    const std::string header = "\xEF\xBB\xBF\n  [NanoZoomer Digital Pathology Image Set]  \r\n";
    struct Case {
        std::string body;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases{
        {"NoImages=2\nImage0=a.ndpi\nImage1=b.ndpi\nImage2=c.ndpi\n", {"a.ndpi", "b.ndpi"}},
        {"Image0=a.ndpi\nImage1=b.ndpi\nImage2=c.ndpi\n", {"a.ndpi", "b.ndpi", "c.ndpi"}},
        {"NoImages=0\nImage0=a.ndpi\n", {}},
        {"NoImages=abc\nImage0=a.ndpi\n", {"a.ndpi"}},
        {"NoImages=-1\nImage0=a.ndpi\n", {"a.ndpi"}},
        {"NoImages=+2\nImage0=a.ndpi\nImage1=b\nImage2=c\n", {"a.ndpi", "b"}},
        {"Image0=a.ndpi\nImage2=c.ndpi\n", {"a.ndpi"}},
        {"Image0=\nImage1=b.ndpi\n", {}},
        {"Image0 = a.ndpi\nno equals here\n[Other]\nimage1=b.ndpi\n", {"a.ndpi"}},
    };
    for (const auto& c : cases) {
        auto set = parse_set_file(header + c.body);
        ASSERT_TRUE(set) << c.body;
        EXPECT_EQ(set->names, c.names) << c.body;
    }
    auto titled = parse_set_file(header + "Title=x=y\nTitle=z\nImage0=a\n");
    EXPECT_EQ(*titled->keys.find("Title")->as_string(), "z");
    EXPECT_EQ(titled->keys[0].key, "Title");
    EXPECT_FALSE(parse_set_file("[nanozoomer digital pathology image set]\nImage0=a\n"));
    std::string many = header;
    for (int i = 0; i < 65; ++i)
        many += "Image" + std::to_string(i) + "=f\n";
    EXPECT_EQ(parse_set_file(many)->names.size(), 64u);
}

TEST(NdpiSet, ChannelNamesComeFromTheListedFile) {
    EXPECT_EQ(channel_name("Slide_DAPI.NDPI"), "Slide_DAPI");
    EXPECT_EQ(channel_name("a/b\\c.ndpi"), "c");
    EXPECT_EQ(channel_name("x.ndpi.bak"), "x.ndpi.bak");
    EXPECT_EQ(channel_name("dir/"), "");
    EXPECT_EQ(channel_name(".NDPI"), "");
}

} // namespace
} // namespace tarnwhistle::tiff::ndpis
