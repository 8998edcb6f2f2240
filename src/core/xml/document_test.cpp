#include "core/xml/document.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/xml/test_support.hpp"

namespace tarnwhistle::core::xml {
namespace {

std::string detail(const Error& e) {
    const auto* c = e.as<CorruptError>();
    return c ? c->detail : std::string("not a corrupt-file error");
}

std::uint64_t offset(const Error& e) {
    const auto* c = e.as<CorruptError>();
    return c && c->offset ? *c->offset : UINT64_MAX;
}

std::vector<Node> elements(Node parent) {
    std::vector<Node> out;
    for (Node c : parent.children()) {
        if (c.is_element()) out.push_back(c);
    }
    return out;
}

TEST(XmlDocument, ResolvesNamespacesWithScopingAndKeepsStartTagOffsets) {
    const std::string text =
        "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n"
        "<o:OME xmlns:o=\"urn:ome\" xmlns=\"urn:default\" o:UUID=\"u1\" Creator=\"me\">\n"
        "  <Image ID=\"Image:0\" xml:lang=\"en\">\n"
        "    <x:Pixels xmlns:x=\"urn:x\" x:SizeX=\"4\"><Inner xmlns=\"\"/></x:Pixels>\n"
        "  </Image>\n"
        "  <o:Note>a <!-- skipped -->b<![CDATA[ <c> ]]>&amp;&#x20AC;<?pi?></o:Note>\n"
        "</o:OME>";
    auto doc = Document::parse(text);
    ASSERT_TRUE(doc) << detail(doc.error());
    const Node root = doc->root();
    EXPECT_EQ(root.name(), "o:OME");
    EXPECT_EQ(root.local_name(), "OME");
    EXPECT_EQ(root.prefix(), "o");
    EXPECT_EQ(root.namespace_uri(), "urn:ome");
    EXPECT_EQ(root.offset(), text.find("<o:OME"));
    EXPECT_EQ(root.line(), 2u);
    // Declarations are not attributes; a prefixed attribute has its namespace, a plain one none.
    ASSERT_EQ(root.attribute_count(), 2u);
    EXPECT_EQ(root.attribute_at(0).local_name, "UUID");
    EXPECT_EQ(root.attribute_at(0).namespace_uri, "urn:ome");
    EXPECT_EQ(root.attribute_at(1).namespace_uri, "");
    EXPECT_EQ(root.attribute("Creator"), "me");

    const auto kids = elements(root);
    ASSERT_EQ(kids.size(), 2u);
    const Node image = kids[0];
    EXPECT_EQ(image.namespace_uri(), "urn:default");
    EXPECT_EQ(image.offset(), text.find("<Image"));
    EXPECT_EQ(image.line(), 3u);
    EXPECT_EQ(image.attribute_at(1).namespace_uri, "http://www.w3.org/XML/1998/namespace");
    const Node pixels = image.first_child("Pixels");
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels.namespace_uri(), "urn:x");
    EXPECT_EQ(pixels.attribute("SizeX"), "4");
    EXPECT_EQ(pixels.offset(), text.find("<x:Pixels"));
    EXPECT_EQ(pixels.line(), 4u);
    const Node inner = pixels.first_child("Inner");
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner.namespace_uri(), ""); // xmlns="" undeclares the default
    EXPECT_EQ(inner.parent(), pixels);

    // Text, CDATA and references merge into one text node; comments and PIs are not kept but
    // part the text around them.
    const Node note = kids[1];
    EXPECT_EQ(note.namespace_uri(), "urn:ome");
    const Node first_text = note.first_child();
    ASSERT_TRUE(first_text.is_text());
    EXPECT_EQ(first_text.text(), "a ");
    EXPECT_EQ(first_text.offset(), text.find("a <!--"));
    ASSERT_TRUE(first_text.next_sibling().is_text());
    EXPECT_EQ(first_text.next_sibling().text(), "b <c> &\xE2\x82\xAC");
    EXPECT_FALSE(first_text.next_sibling().next_sibling());
    EXPECT_EQ(note.descendant_text(), "a b <c> &\xE2\x82\xAC");
    EXPECT_EQ(image.descendant_text(), "\n    \n  ");
    EXPECT_EQ(root.descendant_text().find("a b <c>"), 14u); // after 3 + 8 + 3 bytes of indentation
}

TEST(XmlDocument, NormalisesLineEndsAndAttributeWhiteSpace) {
    auto doc = Document::parse("<a v='x\r\ny\tz&#13;'>1\r\n2\r3</a>");
    ASSERT_TRUE(doc) << detail(doc.error());
    EXPECT_EQ(doc->root().attribute("v"), "x y z\r");
    EXPECT_EQ(doc->root().descendant_text(), "1\n2\n3");
}

TEST(XmlDocument, RefusesMalformedInputAtItsPosition) {
    struct Case {
        std::string text;
        std::uint64_t offset;
        std::string_view message;
    };
    const Case cases[] = {
        {"", 0, "no root element"},
        {"  \n ", 4, "no root element"},
        {"<a><b></a>", 6, "does not match <b>"},
        {"<a>", 3, "end of input inside <a>"},
        {"<a/><b/>", 4, "second root element"},
        {"<a/>text", 4, "text outside the root element"},
        {"<p:a/>", 0, "undeclared namespace prefix p"},
        {"<a xmlns:p='u'><b p:x='1' p:x='2'/></a>", 26, "repeated attribute"},
        {"<a xmlns:p='u' xmlns:q='u' p:x='1' q:x='2'/>", 35, "repeated attribute q:x"},
        {"<a xmlns:p=''/>", 3, "bound to an empty name"},
        {"<a>&#0;</a>", 3, "bad character reference"},
        {"<a>&#xD800;</a>", 3, "bad character reference"},
        {"<a>&#x110000;</a>", 3, "bad character reference"},
        {"<a x='&#xDFFF;'/>", 3, "bad character reference"},
        {"<a>&nbsp;</a>", 3, "unknown entity &nbsp;"},
        {"<a x='&nbsp;'/>", 3, "unknown entity &nbsp;"},
        {"<!DOCTYPE a><a/>", 0, "document type declaration (not allowed here)"},
        {"<a/><?xml version='1.0'?>", 4, "XML declaration that is not at the start"},
        {"<a>\n  <b c='1'd='2'/></a>", 14, "without white space"},
        {"<a!b/>", 0, "bad element name"},
    };
    for (const auto& c : cases) {
        auto doc = Document::parse(c.text);
        ASSERT_FALSE(doc) << c.text;
        EXPECT_EQ(offset(doc.error()), c.offset) << c.text << ": " << detail(doc.error());
        EXPECT_NE(detail(doc.error()).find(c.message), std::string::npos)
            << c.text << ": " << detail(doc.error());
        EXPECT_NE(detail(doc.error()).find("line "), std::string::npos) << detail(doc.error());
    }
}

TEST(XmlDocument, ExpandsInternalEntitiesWhenTheDoctypeIsAllowed) {
    const std::string text = "<!DOCTYPE r [\n"
                             "  <!ELEMENT r ANY> <!ATTLIST r v CDATA #IMPLIED>\n"
                             "  <!-- an ] inside a comment -->\n"
                             "  <!ENTITY who \"world\">\n"
                             "  <!ENTITY greet \"hello &who;\">\n"
                             "  <!ENTITY item \"<i n='&who;'>&#38;amp;</i>\">\n"
                             "  <!ENTITY who \"ignored: the first declaration holds\">\n"
                             "  <!ENTITY % pe \"x\">\n"
                             "  <!ENTITY ext SYSTEM \"file:///etc/passwd\">\n"
                             "]>\n"
                             "<r v='&greet;!'>&greet;; &item;</r>";
    DocumentOptions options;
    options.allow_doctype = true;
    auto doc = Document::parse(text, options);
    ASSERT_TRUE(doc) << detail(doc.error());
    const Node r = doc->root();
    EXPECT_EQ(r.attribute("v"), "hello world!");
    const Node item = r.first_child("i");
    ASSERT_TRUE(item);
    EXPECT_EQ(item.attribute("n"), "world");
    EXPECT_EQ(item.descendant_text(), "&");
    EXPECT_EQ(item.offset(), text.find("&item;")); // elements from an entity sit at the reference
    EXPECT_EQ(r.first_child().text(), "hello world; ");

    struct Case {
        std::string body;
        std::string_view message;
    };
    const Case refused[] = {
        {"<r>&ext;</r>", "external entity &ext; (external entities are never loaded)"},
        {"<r>&loop;</r>", "refers to itself"},
        {"<r>&open;</r>", "end of input inside <s> at byte 3 (line 1, column 4) in the "
                          "replacement text of &open;"},
        {"<r><s>&close;</r>", "closes no open element"},
    };
    for (const auto& c : refused) {
        const std::string t = "<!DOCTYPE r [<!ENTITY ext SYSTEM 'x.xml'>"
                              "<!ENTITY loop 'a&loop2;'><!ENTITY loop2 '&loop;'>"
                              "<!ENTITY open '<s>'><!ENTITY close '</s>'>]>" +
                              c.body;
        auto d = Document::parse(t, options);
        ASSERT_FALSE(d) << c.body;
        EXPECT_NE(detail(d.error()).find(c.message), std::string::npos)
            << c.body << ": " << detail(d.error());
        EXPECT_EQ(offset(d.error()), t.find('&', t.find("]>"))) << c.body;
    }
}

TEST(XmlDocument, EntityBombsFailFast) {
    std::string laughs = "<!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    laughs += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">";
    for (int i = 2; i <= 9; ++i) {
        laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            laughs += "&lol" + std::to_string(i - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><lolz>&lol9;</lolz>";
    // The same bomb through an attribute value.
    std::string in_attribute = laughs.substr(0, laughs.find("]>") + 2) + "<lolz a='&lol9;'/>";

    // Quadratic blowup: one large entity referenced many times.
    std::string quadratic = "<!DOCTYPE q [<!ENTITY big \"" + std::string(100000, 'x') + "\">]><q>";
    for (int i = 0; i < 100000; ++i)
        quadratic += "&big;";
    quadratic += "</q>";

    DocumentOptions options;
    options.allow_doctype = true;
    for (const std::string* text : {&laughs, &in_attribute, &quadratic}) {
        const auto start = std::chrono::steady_clock::now();
        auto doc = Document::parse(*text, options);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        ASSERT_FALSE(doc);
        EXPECT_NE(detail(doc.error()).find("entity expansion exceeds 1048576 bytes"),
                  std::string::npos)
            << detail(doc.error());
        // A hang guard only: the budget stops it after about a megabyte of work, while an
        // unbounded expansion would run for hours.
        EXPECT_LT(elapsed, std::chrono::seconds(60));
    }
    // Without the DOCTYPE allowed the bomb is refused before any expansion.
    auto refused = Document::parse(laughs);
    ASSERT_FALSE(refused);
    EXPECT_NE(detail(refused.error()).find("not allowed"), std::string::npos);
}

TEST(XmlDocument, HonoursNodeByteAndDepthBudgets) {
    const std::string text = "<a><b>t</b><c/></a>"; // elements a, b, c and one text node
    DocumentOptions options;
    options.max_nodes = 4;
    EXPECT_TRUE(Document::parse(text, options));
    options.max_nodes = 3;
    auto over = Document::parse(text, options);
    ASSERT_FALSE(over);
    EXPECT_NE(detail(over.error()).find("more than 3 nodes"), std::string::npos);
    EXPECT_EQ(offset(over.error()), 11u);

    DocumentOptions small;
    small.max_bytes = 4096;
    auto big = Document::parse("<a>" + std::string(5000, 'x') + "</a>", small);
    ASSERT_FALSE(big);
    EXPECT_NE(detail(big.error()).find("more than 4096 bytes"), std::string::npos);

    DocumentOptions shallow;
    shallow.max_depth = 3;
    EXPECT_TRUE(Document::parse("<a><b><c/></b></a>", shallow));
    auto deep = Document::parse("<a><b><c><d/></c></b></a>", shallow);
    ASSERT_FALSE(deep);
    EXPECT_NE(detail(deep.error()).find("nested deeper than 3"), std::string::npos);
}

TEST(XmlDocument, BuildsTheTreeOfALargeGeneratedDocument) {
    const std::string text = test_support::mzml_like_document(4u << 20);
    auto doc = Document::parse(text);
    ASSERT_TRUE(doc) << detail(doc.error());
    const Node list =
        doc->root().first_child("mzML").first_child("run").first_child("spectrumList");
    ASSERT_TRUE(list);
    std::size_t spectra = 0;
    for (Node s : list.children()) {
        if (!s.is_element()) continue;
        if (spectra == 1) {
            EXPECT_EQ(s.attribute("id"), "scan=2");
            EXPECT_EQ(s.offset(), text.find("<spectrum index=\"1\""));
            EXPECT_EQ(s.namespace_uri(), "http://psi.hupo.org/ms/mzml");
        }
        ++spectra;
    }
    EXPECT_EQ(spectra, test_support::spectra_in(text));
}

} // namespace
} // namespace tarnwhistle::core::xml
