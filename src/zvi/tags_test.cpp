#include "zvi/tags.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace tarnwhistle::zvi::tags {
namespace {

using Bytes = std::vector<std::uint8_t>;

template <class T> void put(Bytes& b, std::uint16_t code, T v) {
    b.push_back(static_cast<std::uint8_t>(code));
    b.push_back(static_cast<std::uint8_t>(code >> 8));
    const auto at = b.size();
    b.resize(at + sizeof(T));
    std::memcpy(b.data() + at, &v, sizeof(T));
}
void put_text(Bytes& b, std::uint16_t code, std::string_view raw) {
    put(b, code, static_cast<std::uint32_t>(raw.size()));
    b.insert(b.end(), raw.begin(), raw.end());
}
void entry(Bytes& b, std::int32_t id) {
    put(b, 3, std::int32_t{7}); // value
    put(b, 3, id);
    put(b, 3, std::int32_t{0}); // attribute
}

TEST(ZviTags, ValuesAndRules) {
    Bytes b;
    put(b, 6, std::int64_t{125'000});
    auto v = read_variant(b, 0);
    ASSERT_TRUE(v);
    EXPECT_EQ(std::get<double>(v->first), 12.5);
    Bytes t;
    put_text(t, 8, std::string("a\0b\0\0\0x\0", 8));
    EXPECT_EQ(std::get<std::string>(read_variant(t, 0)->first), "ab");
    Bytes l;
    put_text(l, 30, "\xe9t\xe9");
    EXPECT_EQ(std::get<std::string>(read_variant(l, 0)->first), "\u00e9t\u00e9");
    Bytes huge;
    put(huge, 8, std::uint32_t{16 * 1024 * 1024 + 1});
    EXPECT_FALSE(read_variant(huge, 0));
    Bytes unknown;
    put(unknown, 99, std::int32_t{1});
    EXPECT_FALSE(read_variant(unknown, 0));
    EXPECT_EQ(integer_of(TagValue(2.0)), 2);
    EXPECT_FALSE(integer_of(TagValue(2.5)));
    EXPECT_EQ(number_of(TagValue(Date{40606.5})), 40606.5);
    EXPECT_FALSE(number_of(TagValue(std::string("1"))));
}

TEST(ZviTags, StreamsKeepWhatReads) {
    Bytes b;
    put(b, 5, 2.0); // header as a whole float
    put(b, 3, std::int32_t{5});
    entry(b, 2820);
    entry(b, 2820);
    entry(b, 1284);
    put(b, 3, std::int32_t{1}); // a truncated fourth entry
    auto set = parse_tags(b);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->header, 2);
    EXPECT_EQ(set->entries.size(), 3u);
    EXPECT_EQ(set->unread, 2);
    Bytes half;
    put(half, 5, 2.5);
    put(half, 3, std::int32_t{0});
    EXPECT_FALSE(parse_tags(half));
    Bytes many;
    put(many, 3, std::int32_t{0});
    put(many, 3, std::int32_t{1'000'000});
    entry(many, 1);
    auto big = parse_tags(many);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->entries.size(), 1u);
    EXPECT_EQ(big->unread, 999'999);
    // The first entry with an id decides, even when its value has the wrong form.
    Bytes mixed;
    put(mixed, 3, std::int32_t{0});
    put(mixed, 3, std::int32_t{2});
    put(mixed, 3, std::int32_t{5});
    put(mixed, 3, std::int32_t{1284});
    put(mixed, 3, std::int32_t{0});
    put_text(mixed, 8, std::string("n\0", 2));
    put(mixed, 3, std::int32_t{1284});
    put(mixed, 3, std::int32_t{0});
    auto m = parse_tags(mixed);
    ASSERT_TRUE(m);
    EXPECT_FALSE(tag_text(*m, 1284));
}

} // namespace
} // namespace tarnwhistle::zvi::tags
