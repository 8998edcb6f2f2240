#include "core/xml/pull_reader.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/xml/test_support.hpp"

namespace tarnwhistle::core::xml {
namespace {

// An event flattened to owned text, so sequences can be compared.
struct Flat {
    EventKind kind;
    std::string name;
    std::string text;
    std::uint64_t offset;
    bool operator==(const Flat&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Flat& f) {
    return os << int(f.kind) << " '" << f.name << "' '" << f.text << "' @" << f.offset;
}

Flat flatten(const Event& e) {
    std::string text(e.text);
    for (const auto& a : e.attributes) {
        text.push_back(' ');
        text.append(a.name);
        text.push_back('=');
        text.append(a.raw_value);
    }
    if (e.self_closing) text += " /";
    return Flat{e.kind, std::string(e.name), text, e.offset};
}

// All events of a complete input, or the error detail.
Result<std::vector<Flat>> read_all(std::string_view doc, PullOptions options = {}) {
    PullReader reader(doc, options);
    std::vector<Flat> out;
    for (;;) {
        TW_TRY(e, reader.next());
        out.push_back(flatten(e));
        if (e.kind == EventKind::EndOfInput) return out;
    }
}

std::string error_text(const Error& e) {
    const auto* c = e.as<CorruptError>();
    return c ? c->detail : std::string("not a corrupt-file error");
}

std::uint64_t error_offset(const Error& e) {
    const auto* c = e.as<CorruptError>();
    return c && c->offset ? *c->offset : UINT64_MAX;
}

TEST(XmlPullReader, ReportsEveryKindOfEventWithItsOffset) {
    const std::string doc = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n"
                            "<!DOCTYPE run [<!ENTITY e \"x>]\">]>"
                            "<!-- note -->"
                            "<x:run a='1' x:b=\"t&amp;u\"><?pi data?>"
                            "a&lt;b&#x41;&custom;<![CDATA[<raw>]]><empty/></x:run >";
    auto events = read_all(doc);
    ASSERT_TRUE(events) << error_text(events.error());
    const std::vector<Flat> expected = {
        {EventKind::Declaration, "xml", "version=\"1.0\"", 3},
        {EventKind::Text, "", "\n", 24},
        {EventKind::Doctype, "run", "<!ENTITY e \"x>]\">", 25},
        {EventKind::Comment, "", " note ", 59},
        {EventKind::StartElement, "x:run", " a=1 x:b=t&amp;u", 72},
        {EventKind::ProcessingInstruction, "pi", "data", 99},
        {EventKind::Text, "", "a", 110},
        {EventKind::Reference, "lt", "<", 111},
        {EventKind::Text, "", "b", 115},
        {EventKind::Reference, "#x41", "A", 116},
        {EventKind::Reference, "custom", "", 122},
        {EventKind::CData, "", "<raw>", 130},
        {EventKind::StartElement, "empty", " /", 147},
        {EventKind::EndElement, "x:run", "", 155},
        {EventKind::EndOfInput, "", "", 164},
    };
    EXPECT_EQ(*events, expected);
}

TEST(XmlPullReader, ExposesRawAndNormalisedAttributeValues) {
    PullReader reader(std::string_view("<p:s xml:id='a&#x41;b' v=\"1\n2\" u='&nope;'/>"));
    auto e = reader.next();
    ASSERT_TRUE(e);
    ASSERT_EQ(e->attributes.size(), 3u);
    EXPECT_EQ(e->local_name(), "s");
    EXPECT_EQ(e->prefix(), "p");
    EXPECT_TRUE(e->self_closing);
    ASSERT_NE(e->attribute("id"), nullptr);
    EXPECT_EQ(e->attribute("id")->value(), "aAb");
    EXPECT_EQ(e->attribute("v")->value(), "1 2");
    EXPECT_EQ(e->attribute("u")->raw_value, "&nope;");
    EXPECT_EQ(e->attribute("u")->value(), std::nullopt);
}

TEST(XmlPullReader, LenientReadsWhatStrictRefuses) {
    struct Case {
        const char* doc;
        std::uint64_t strict_error_at;
    };
    const Case cases[] = {
        {"<a><b></c></a>", 6},         // end tag names are not compared
        {"<a><!-- x -- y --></a>", 3}, // comments are not checked
        {"<a x='1' x='2'/>", 9},       // a repeated attribute is dropped
        {"<a x y='2'/>", 3},           // an attribute without a value is dropped
        {"<a x=1 y='2'/>", 5},         // an unquoted value is dropped
        {"<a x='1'y='2'/>", 8},        // no space between attributes
        {"<a/><b/>", 4},               // several top-level elements
        {"text<a/>", 0},               // text outside any element
        {"<a><b>cut off", 13},         // the input ends inside elements
        {"<a x='<'/>", 6},             // '<' in an attribute value
        {"<a>&#0;</a>", 3},            // a bad character reference stays unresolved
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(read_all(c.doc)) << c.doc << ": " << error_text(read_all(c.doc).error());
        PullOptions strict;
        strict.strict = true;
        auto r = read_all(c.doc, strict);
        ASSERT_FALSE(r) << c.doc;
        EXPECT_EQ(error_offset(r.error()), c.strict_error_at)
            << c.doc << ": " << error_text(r.error());
    }
    // What lenient mode keeps of the malformed attributes: the well-formed ones.
    auto events = read_all("<a x y='2' z=3 y='4' w='5'/>");
    ASSERT_TRUE(events);
    EXPECT_EQ((*events)[0].text, " y=2 w=5 /");

    // A tag with many attributes takes the sorting path; the first occurrence is kept.
    std::string many = "<a";
    std::string kept;
    for (int i = 0; i < 40; ++i) {
        many += fmt::format(" n{}='{}'", i % 25, i);
        if (i < 25) kept += fmt::format(" n{}={}", i, i);
    }
    many += "/>";
    auto wide = read_all(many);
    ASSERT_TRUE(wide);
    EXPECT_EQ((*wide)[0].text, kept + " /");
    PullOptions strict;
    strict.strict = true;
    auto refused = read_all(many, strict);
    ASSERT_FALSE(refused);
    EXPECT_EQ(error_offset(refused.error()), many.find(" n0='25'") + 1);
}

TEST(XmlPullReader, BothModesRefuseBrokenInputAtItsPosition) {
    struct Case {
        std::string doc;
        std::uint64_t offset;
        std::string_view message;
    };
    const Case cases[] = {
        {"</a>", 0, "closes no open element"},
        {"<a>x & y</a>", 5, "does not start a reference"},
        {"<a>x &amp y</a>", 5, "does not start a reference"},
        {"<a>ok\xFF</a>", 5, "not UTF-8"},
        {"<a t='\xC3'/>", 6, "not UTF-8"},
        {"<a><!-- open", 3, "end of input inside a comment"},
        {"<a><b x='1", 3, "end of input inside a start tag"},
        {"<a>< b</a>", 3, "does not start a tag"},
        {"<a><![CDATA[x", 3, "inside a CDATA section"},
        {"<a><!ELEMENT x></a>", 3, "unknown markup"},
        {"<a>\n<b/ ></a>", 6, "'/' inside a start tag"},
    };
    for (bool strict : {false, true}) {
        for (const auto& c : cases) {
            PullOptions options;
            options.strict = strict;
            auto r = read_all(c.doc, options);
            ASSERT_FALSE(r) << c.doc;
            EXPECT_EQ(error_offset(r.error()), c.offset) << c.doc;
            EXPECT_NE(error_text(r.error()).find(c.message), std::string::npos)
                << c.doc << ": " << error_text(r.error());
        }
    }
    auto r = read_all("<a>\n<b>\n  &bad</b></a>");
    ASSERT_FALSE(r);
    EXPECT_NE(error_text(r.error()).find("at byte 10 (line 3, column 3)"), std::string::npos)
        << error_text(r.error());
}

TEST(XmlPullReader, CapsNestingAndRepeatsItsError) {
    std::string doc;
    for (int i = 0; i < 10; ++i)
        doc += "<a>";
    PullOptions options;
    options.max_depth = 9;
    PullReader reader(doc, options);
    Result<Event> e;
    for (int i = 0; i < 10 && (e = reader.next()); ++i) {
    }
    ASSERT_FALSE(e);
    EXPECT_NE(error_text(e.error()).find("nested deeper than 9"), std::string::npos);
    EXPECT_EQ(error_offset(e.error()), 27u);
    auto again = reader.next();
    ASSERT_FALSE(again);
    EXPECT_EQ(error_offset(again.error()), 27u);
}

TEST(XmlPullReader, OffsetsCountFromTheStartOffset) {
    PullReader reader(std::string_view("  <spectrum id='s1'/>"), {}, 1000);
    auto text = reader.next();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->kind, EventKind::Text);
    EXPECT_EQ(reader.position(), 1002u);
    auto start = reader.next();
    ASSERT_TRUE(start);
    EXPECT_EQ(start->offset, 1002u);
    EXPECT_EQ(start->local_name(), "spectrum");
}

// Feeds the input through windows of `window` bytes and returns the events with adjacent text
// pieces merged (streaming may split text at window ends).
Result<std::vector<Flat>> read_streaming(std::string_view doc, std::size_t window,
                                         PullOptions options = {}) {
    PullReader reader = PullReader::streaming(options);
    std::string buffer;
    std::size_t fed = 0;
    std::vector<Flat> out;
    for (;;) {
        TW_TRY(e, reader.next());
        if (e.kind == EventKind::NeedMore) {
            buffer.erase(0, reader.consumed());
            if (buffer.size() >= window * 64) return fail(error::other_error("no progress"));
            const std::size_t n = std::min(window, doc.size() - fed);
            buffer.append(doc.substr(fed, n));
            fed += n;
            reader.supply(buffer, fed == doc.size());
            continue;
        }
        Flat f = flatten(e);
        if (f.kind == EventKind::Text && !out.empty() && out.back().kind == EventKind::Text)
            out.back().text += f.text;
        else
            out.push_back(f);
        if (e.kind == EventKind::EndOfInput) return out;
    }
}

TEST(XmlPullReader, StreamingGivesTheSameEventsForAnyWindow) {
    const std::string doc =
        "\xEF\xBB\xBF<?xml version='1.0'?><!DOCTYPE r [<!-- ] > -->]><r a=\"caf\xC3\xA9\">"
        "text \xE2\x82\xAC more&amp;<b x='1'/><!-- c --><![CDATA[d]]>&#8364;"
        "<?p q?></r>tail";
    auto whole = read_all(doc);
    ASSERT_TRUE(whole) << error_text(whole.error());
    for (std::size_t window : {1u, 2u, 3u, 5u, 7u, 16u, 1000u}) {
        auto streamed = read_streaming(doc, window);
        ASSERT_TRUE(streamed) << window << ": " << error_text(streamed.error());
        EXPECT_EQ(*streamed, *whole) << "window " << window;
    }
    // Strict mode too, on the part that is a well-formed document.
    PullOptions strict;
    strict.strict = true;
    const std::string_view well_formed = std::string_view(doc).substr(0, doc.rfind("tail"));
    auto strict_whole = read_all(well_formed, strict);
    ASSERT_TRUE(strict_whole) << error_text(strict_whole.error());
    for (std::size_t window : {1u, 4u, 9u}) {
        auto streamed = read_streaming(well_formed, window, strict);
        ASSERT_TRUE(streamed) << window << ": " << error_text(streamed.error());
        EXPECT_EQ(*streamed, *strict_whole) << "window " << window;
    }
    // An error met in streaming carries the same absolute position.
    const std::string broken = "<a><b>text</b>\xFF</a>";
    auto r = read_streaming(broken, 3);
    ASSERT_FALSE(r);
    EXPECT_EQ(error_offset(r.error()), 14u);
}

TEST(XmlPullReader, TextDenseWithReferencesIsReadInLinearTime) {
    // Each piece of text must not be searched to the far end of the input for a '<'.
    std::string doc = "<a>";
    for (int i = 0; i < 500000; ++i)
        doc += "ab&amp;";
    doc += "</a>";
    const auto start = std::chrono::steady_clock::now();
    auto events = read_all(doc);
    ASSERT_TRUE(events);
    EXPECT_EQ(events->size(), 1u + 2 * 500000 + 2); // start, text and reference pairs, end, EOF
    // A hang guard only: a scan per reference would take many minutes here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST(XmlPullReader, LargeDocumentStreamsWithoutAllocating) {
    // About 64 MiB of mzML-like markup (8 MiB under the sanitizers, which slow every byte).
    const std::size_t target = test_support::kSanitized ? (8u << 20) : (64u << 20);
    const std::string doc = test_support::mzml_like_document(target);
    ASSERT_GE(doc.size(), target);

    PullReader reader = PullReader::streaming();
    std::string window(256 * 1024, '\0');
    std::size_t held = 0, fed = 0;
    std::size_t starts = 0, spectra = 0, steady_allocations = 0;
    const std::size_t warm_up = doc.size() / 16;
    for (;;) {
        const std::size_t before = test_support::allocation_count();
        auto e = reader.next();
        if (fed > warm_up) steady_allocations += test_support::allocation_count() - before;
        ASSERT_TRUE(e) << error_text(e.error());
        if (e->kind == EventKind::EndOfInput) break;
        if (e->kind == EventKind::NeedMore) {
            // Keep the unconsumed tail at the front of the fixed window and fill the rest.
            const std::size_t consumed = reader.consumed();
            std::memmove(window.data(), window.data() + consumed, held - consumed);
            held -= consumed;
            ASSERT_LT(held, window.size());
            const std::size_t n = std::min(window.size() - held, doc.size() - fed);
            std::memcpy(window.data() + held, doc.data() + fed, n);
            held += n;
            fed += n;
            reader.supply(std::string_view(window.data(), held), fed == doc.size());
            continue;
        }
        if (e->kind == EventKind::StartElement) {
            ++starts;
            if (e->local_name() == "spectrum") ++spectra;
        }
    }
    EXPECT_EQ(spectra, test_support::spectra_in(doc));
    EXPECT_GT(starts, spectra * 5);
    EXPECT_EQ(reader.depth(), 0u);
    if (test_support::counts_allocations()) {
        EXPECT_EQ(steady_allocations, 0u);
    }
}

} // namespace
} // namespace tarnwhistle::core::xml
