#include "core/xml/find.hpp"

#include <gtest/gtest.h>

namespace tarnwhistle::core::xml {
namespace {

TEST(XmlFind, ChildLookupsByLocalName) {
    auto doc = Document::parse(R"(<r xmlns:o="urn:o"><a><b>1</b><o:b>2</o:b><c><b>deep</b></c></a>)"
                               R"(<a><b>3</b></a>text</r>)");
    ASSERT_TRUE(doc);
    const Node root = doc->root();
    const auto a = find_element(root, "a");
    ASSERT_TRUE(a);
    EXPECT_EQ(find_path(root, {"a", "b"})->descendant_text(), "1");
    EXPECT_EQ(find_path(root, {"a", "c", "b"})->descendant_text(), "deep");
    EXPECT_FALSE(find_path(root, {"a", "x", "b"}));
    EXPECT_FALSE(find_path(root, {}));
    EXPECT_FALSE(find_element(root, "b")); // children only
    const auto bs = children_named(*a, "b");
    ASSERT_EQ(bs.size(), 2u);
    EXPECT_EQ(bs[1].descendant_text(), "2"); // namespaces are not compared
    EXPECT_EQ(children_named(root, "a").size(), 2u);
    EXPECT_TRUE(children_named(Node(), "a").empty());
    EXPECT_FALSE(find_element(Node(), "a"));
}

} // namespace
} // namespace tarnwhistle::core::xml
