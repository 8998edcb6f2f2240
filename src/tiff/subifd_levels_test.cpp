#include "tiff/subifd_levels.hpp"

#include <gtest/gtest.h>

#include "tiff/tags.hpp"
#include "tiff/test_tiff_builder.hpp"

namespace tarnwhistle::tiff::dataset {
namespace {

using testing::TiffBuilder;

enum class Sub { Good, BadOffset, NoWidth };

// A page with one SubIFD per entry of `subs`; good ones are 8-bit strips of 64/2^(i+1) pixels.
std::vector<std::uint8_t> page_with(const std::vector<Sub>& subs) {
    TiffBuilder b;
    const std::uint64_t strip = b.append(std::vector<std::uint8_t>(64 * 64, 1));
    auto page = [&](std::uint32_t size, bool width) {
        std::vector<TiffBuilder::Entry> e;
        if (width) e.push_back(b.num(tags::kImageWidth, 4, {size}));
        e.push_back(b.num(tags::kImageLength, 4, {size}));
        e.push_back(b.num(tags::kBitsPerSample, 3, {8}));
        e.push_back(b.num(tags::kStripOffsets, 4, {strip}));
        e.push_back(b.num(tags::kRowsPerStrip, 4, {size}));
        e.push_back(b.num(tags::kStripByteCounts, 4, {std::uint64_t{size} * size}));
        return e;
    };
    std::vector<std::uint64_t> offsets;
    std::uint32_t size = 64;
    for (Sub s : subs) {
        size /= 2;
        if (s == Sub::BadOffset)
            offsets.push_back(1u << 30);
        else
            offsets.push_back(b.ifd(page(size, s == Sub::Good)));
    }
    auto main = page(64, true);
    main.push_back(b.num(tags::kSubIfds, 4, offsets));
    b.set_first(b.ifd(main));
    return b.data;
}

TEST(SubIfdLevels, StopAtTheFirstSubIfdThatCannotServe) {
    struct Case {
        const char* what;
        std::vector<Sub> subs;
        std::vector<std::uint32_t> widths;
    };
    const std::vector<Case> cases = {
        {"all readable", {Sub::Good, Sub::Good, Sub::Good}, {32, 16, 8}},
        {"none", {}, {}},
        {"offset past the end first", {Sub::BadOffset, Sub::Good}, {}},
        // A later good level must not take the place of the broken one: reads find levels by
        // their position in the tag.
        {"offset past the end in the middle", {Sub::Good, Sub::BadOffset, Sub::Good}, {32}},
        {"invalid layout in the middle", {Sub::Good, Sub::NoWidth, Sub::Good}, {32}},
    };
    for (const Case& c : cases) {
        const auto bytes = page_with(c.subs);
        auto copy = core::Bytes::copy_of(bytes);
        auto container = container::read_container(
            "t.tif", TiffReader::from_bytes(core::SharedBytes(std::move(*copy)), "t.tif"));
        ASSERT_TRUE(container) << c.what;
        const auto levels = subifd_levels(*container, container->ifds.front());
        std::vector<std::uint32_t> widths;
        for (const LevelRef& l : levels) {
            widths.push_back(l.width);
            EXPECT_EQ(l.width, l.height) << c.what;
            EXPECT_TRUE(l.subifd_offset) << c.what;
        }
        EXPECT_EQ(widths, c.widths) << c.what;
    }
}

} // namespace
} // namespace tarnwhistle::tiff::dataset
