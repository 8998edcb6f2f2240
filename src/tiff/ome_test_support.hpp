#pragma once
// Helpers for the OME tests: documents wrapped in an OME root, parsed or failing the test.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tiff/ome_parse.hpp"

namespace tarnwhistle::tiff::ome::test_support {

inline constexpr std::string_view ome_2016 = "http://www.openmicroscopy.org/Schemas/OME/2016-06";

// `body` inside an OME root element of the 2016-06 schema.
inline std::string ome_text(std::string_view body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><OME xmlns=\"" + std::string(ome_2016) +
           "\">" + std::string(body) + "</OME>";
}

// An image with one Pixels element holding `pixels_attributes` and `pixels_body`.
inline std::string image_text(std::string_view pixels_attributes, std::string_view pixels_body,
                              std::string_view image_body = {}) {
    return "<Image ID=\"Image:0\">" + std::string(image_body) + "<Pixels " +
           std::string(pixels_attributes) + ">" + std::string(pixels_body) + "</Pixels></Image>";
}

inline OmeDocument parse_or_fail(std::string_view text) {
    auto doc = parse_ome_xml(text);
    EXPECT_TRUE(doc.has_value()) << text;
    return doc ? std::move(*doc) : OmeDocument{};
}

// The first image of a document made of one image.
inline OmeImage one_image(std::string_view pixels_attributes, std::string_view pixels_body = {},
                          std::string_view image_body = {}) {
    auto doc = parse_or_fail(ome_text(image_text(pixels_attributes, pixels_body, image_body)));
    EXPECT_EQ(doc.images.size(), 1u);
    return doc.images.empty() ? OmeImage{} : std::move(doc.images.front());
}

} // namespace tarnwhistle::tiff::ome::test_support
