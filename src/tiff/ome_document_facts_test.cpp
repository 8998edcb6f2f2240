#include "tiff/ome_document_facts.hpp"

#include <gtest/gtest.h>

#include "tiff/ome_test_support.hpp"

namespace tarnwhistle::tiff::ome {
namespace {

using namespace test_support;

TEST(OmeDocumentFacts, FormatVersionFromNamespace) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"<OME xmlns=\"http://www.openmicroscopy.org/Schemas/OME/2016-06\"/>", "2016-06"},
        {"<OME xmlns=\"urn:ome\"/>", "urn:ome"},
        {"<OME xmlns=\"http://x/\"/>", ""},
        {"<OME/>", std::nullopt},
    };
    for (const auto& [text, version] : cases)
        EXPECT_EQ(format_version(parse_or_fail(text)), version) << text;
}

TEST(OmeDocumentFacts, SingleFileReference) {
    const std::string a = "<TiffData><UUID FileName=\"a.ome.tif\">urn:uuid:a</UUID></TiffData>";
    const std::string b = "<TiffData><UUID FileName=\"b.ome.tif\">urn:uuid:b</UUID></TiffData>";
    const std::string a_no_name = "<TiffData><UUID>urn:uuid:a</UUID></TiffData>";
    struct Case {
        std::string body;
        bool found;
    };
    const Case cases[] = {
        {ome_text(image_text("", a + a) + image_text("", a)), true},
        {ome_text(image_text("", a) + image_text("", b)), false},
        {ome_text(image_text("", a + a_no_name)), false},
        {ome_text(image_text("", a_no_name)), false},
        {ome_text(image_text("", "<TiffData/>")), false},
        {ome_text(image_text("", "")), false},
        {"<OME UUID=\"urn:uuid:root\">" + image_text("", a) + "</OME>", false},
    };
    for (const auto& c : cases) {
        const auto reference = single_file_reference(parse_or_fail(c.body));
        ASSERT_EQ(reference.has_value(), c.found) << c.body;
        if (!reference) continue;
        EXPECT_EQ(reference->uuid, "urn:uuid:a");
        EXPECT_EQ(reference->file_name, "a.ome.tif");
    }
}

TEST(OmeDocumentFacts, NoteTexts) {
    EXPECT_EQ(renamed_note("a.ome.tif", "b.ome.tif"),
              "the OME-XML names this file 'a.ome.tif'; it was renamed to 'b.ome.tif' (planes are "
              "read from this file)");
    EXPECT_EQ(skipped_images_note(1),
              "1 OME image(s) without pixel data in this file set were skipped");
    EXPECT_EQ(annotations_note(5), "5 OME structured annotation(s); image-linked ones are under "
                                   "images[].extra.annotations, all are in `info --view full`");
}

} // namespace
} // namespace tarnwhistle::tiff::ome
