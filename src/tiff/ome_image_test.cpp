#include "tiff/ome_image.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/error.hpp"
#include "tiff/ome_image_extra.hpp"
#include "tiff/ome_normalized.hpp"
#include "tiff/ome_planes.hpp"
#include "tiff/ome_test_support.hpp"

namespace tarnwhistle::tiff::ome {
namespace {

using namespace test_support;
using core::PixelType;

const core::UnsupportedError* unsupported(const core::Error& error) {
    return error.as<core::UnsupportedError>();
}

TEST(OmePlanes, PlaneAndChannelLimits) {
    EXPECT_TRUE(check_plane_count(8388608));
    const auto over = check_plane_count(8388609);
    ASSERT_FALSE(over);
    ASSERT_TRUE(unsupported(over.error()));
    EXPECT_EQ(unsupported(over.error())->what, "an image with 8388609 planes");
    EXPECT_EQ(unsupported(over.error())->format, "tiff");
    EXPECT_EQ(unsupported(over.error())->hint,
              "Images with more than 8 388 608 (c, z, t) planes are not supported; the declared "
              "size may also be corrupt (run `check`).");

    EXPECT_TRUE(check_total_plane_count(16777216));
    const auto total = check_total_plane_count(16777217);
    ASSERT_FALSE(total);
    EXPECT_EQ(unsupported(total.error())->what, "OME images with 16777217 planes in total");
    EXPECT_TRUE(check_channel_count(65536));
    EXPECT_FALSE(check_channel_count(65537));
}

TEST(OmePlanes, DimensionAxesAndPlaneNumbers) {
    using Axes = std::array<char, 3>;
    const std::pair<const char*, Axes> cases[] = {
        {"XYZCT", {'Z', 'C', 'T'}}, {"XYCZT", {'C', 'Z', 'T'}},  {"XYTCZ", {'T', 'C', 'Z'}},
        {"TCZ", {'T', 'C', 'Z'}},   {"XYZ", {'Z', 'C', 'T'}},    {"xyczt", {'Z', 'C', 'T'}},
        {"XYCCC", {'C', 'C', 'C'}}, {"XYZCTC", {'Z', 'C', 'T'}}, {"", {'Z', 'C', 'T'}},
    };
    for (const auto& [order, axes] : cases)
        EXPECT_EQ(dimension_axes(order), axes) << order;

    OmePlaneGeometry geometry{{'C', 'Z', 'T'}, 2, 4, 3};
    EXPECT_EQ(geometry.plane_count(), 24u);
    EXPECT_EQ(geometry.plane_number(1, 0, 0), 1u);
    EXPECT_EQ(geometry.plane_number(0, 1, 0), 2u);
    EXPECT_EQ(geometry.plane_number(1, 3, 2), 1u + 2 * (3 + 4 * 2));
    geometry.axes = {'Z', 'C', 'T'};
    EXPECT_EQ(geometry.plane_number(1, 0, 0), 4u);
    geometry.size_c = geometry.size_z = geometry.size_t = UINT32_MAX;
    EXPECT_EQ(geometry.plane_number(UINT32_MAX, UINT32_MAX, UINT32_MAX), UINT64_MAX);

    OmePixels pixels;
    pixels.size_c = 6;
    EXPECT_EQ(plane_channels(pixels), 6u);
    pixels.channels.resize(2);
    pixels.channels[0].samples_per_pixel = 3;
    EXPECT_EQ(plane_channels(pixels), 2u);
    pixels.channels[0].samples_per_pixel = 4;
    EXPECT_EQ(plane_channels(pixels), 6u);
}

struct MapCase {
    const char* name;
    std::string pixels; // attributes
    std::string tiff_data;
    bool from_file;
    std::vector<std::optional<OmePage>> expected;
};

std::vector<OmeMember> base_members() {
    return {{"urn:uuid:a", "a.ome.tif", "a.ome.tif", false},
            {"urn:uuid:m", "m.companion.ome", "m.companion.ome", true},
            {std::nullopt, "c.ome.tif", "c.ome.tif", false}};
}

TEST(OmeTiffData, MapsPlanesToFilesAndIfds) {
    const std::optional<OmePage> none;
    const auto page = [](std::uint64_t file, std::uint64_t ifd) {
        return std::optional<OmePage>(OmePage{file, ifd});
    };
    const std::string z4 = "SizeZ=\"4\"";
    const MapCase cases[] = {
        {"ifd without count", z4, "<TiffData IFD=\"5\"/>", true, {page(0, 5), none, none, none}},
        {"count without ifd",
         z4,
         "<TiffData PlaneCount=\"3\"/>",
         true,
         {page(0, 0), page(0, 1), page(0, 2), none}},
        {"neither: the file's IFD count",
         z4,
         "<TiffData><UUID>urn:uuid:a</UUID></TiffData>",
         false,
         {page(0, 0), page(0, 1), none, none}},
        {"neither, file cannot be opened: the image's count",
         z4,
         "<TiffData><UUID FileName=\"c.ome.tif\">urn:uuid:x</UUID></TiffData>",
         false,
         {page(2, 0), page(2, 1), page(2, 2), page(2, 3)}},
        {"no reference, companion: ignored",
         z4,
         "<TiffData PlaneCount=\"4\"/>",
         false,
         {none, none, none, none}},
        {"later entry wins",
         z4,
         "<TiffData PlaneCount=\"4\"/><TiffData IFD=\"9\" FirstZ=\"1\" PlaneCount=\"2\"/>",
         true,
         {page(0, 0), page(0, 9), page(0, 10), page(0, 3)}},
        {"planes past the end dropped",
         z4,
         "<TiffData FirstZ=\"3\" PlaneCount=\"100\"/>",
         true,
         {none, none, none, page(0, 0)}},
        {"start past the end", z4, "<TiffData FirstZ=\"7\"/>", true, {none, none, none, none}},
        {"metadata-only member not matched by UUID",
         z4,
         "<TiffData IFD=\"1\"><UUID>urn:uuid:m</UUID></TiffData>",
         true,
         {none, none, none, none}},
        {"unknown UUID without name ignored",
         z4,
         "<TiffData IFD=\"1\"><UUID>urn:uuid:zz</UUID></TiffData>",
         true,
         {none, none, none, none}},
        {"first C and T under XYCZT",
         "DimensionOrder=\"XYCZT\" SizeC=\"2\" SizeT=\"2\"",
         "<TiffData FirstC=\"1\" FirstT=\"1\" IFD=\"7\"/>",
         true,
         {none, none, none, page(0, 7)}},
    };
    for (const auto& c : cases) {
        const auto image = one_image(c.pixels, c.tiff_data);
        OmeMembers members(base_members());
        TiffDataContext context;
        context.from_file = c.from_file;
        context.file_index = 0;
        context.ifd_count = [](std::size_t file) -> std::optional<std::uint64_t> {
            if (file == 0) return 2;
            return std::nullopt;
        };
        const auto map = map_tiff_data(image.pixels, members, context);
        ASSERT_TRUE(map) << c.name;
        EXPECT_EQ(*map, c.expected) << c.name;
        EXPECT_EQ(members.size(), 3u) << c.name;
    }
}

TEST(OmeTiffData, MembersNamedByFileName) {
    const auto image = one_image(
        "SizeT=\"4\"",
        "<TiffData IFD=\"0\"><UUID FileName=\"sub/dir/b.ome.tif\">urn:uuid:b</UUID></TiffData>"
        "<TiffData FirstT=\"1\" IFD=\"1\"><UUID FileName=\"other/b.ome.tif\">urn:uuid:q</UUID>"
        "</TiffData><TiffData FirstT=\"2\"><UUID FileName=\"c.ome.tif\">urn:uuid:c</UUID>"
        "</TiffData><TiffData FirstT=\"3\"><UUID FileName=\"m.companion.ome\">urn:uuid:n"
        "</UUID></TiffData>");
    OmeMembers members(base_members());
    TiffDataContext context;
    context.ifd_count = [](std::size_t) -> std::optional<std::uint64_t> { return 1; };
    const auto map = map_tiff_data(image.pixels, members, context);
    ASSERT_TRUE(map);
    ASSERT_EQ(members.size(), 5u);
    // A new member keeps the name as written and is matched by its last component.
    EXPECT_EQ(members[3].name, "sub/dir/b.ome.tif");
    EXPECT_EQ(members[3].file_name, "b.ome.tif");
    EXPECT_EQ(members[3].uuid, "urn:uuid:b");
    // A member without UUID matched by name takes the entry's; metadata-only ones never match.
    EXPECT_EQ(members[2].uuid, "urn:uuid:c");
    EXPECT_EQ(members[4].name, "m.companion.ome");
    EXPECT_FALSE(members[4].metadata_only);
    const std::vector<std::optional<OmePage>> expected = {OmePage{3, 0}, OmePage{3, 1},
                                                          OmePage{2, 0}, OmePage{4, 0}};
    EXPECT_EQ(*map, expected);
    EXPECT_EQ(first_mapped_page(*map), (OmePage{3, 0}));

    EXPECT_EQ(reference_key("sub/dir/b.ome.tif"), "b.ome.tif");
    EXPECT_EQ(reference_key("b.ome.tif"), "b.ome.tif");
    EXPECT_EQ(reference_key("dir/"), "dir/");
    EXPECT_EQ(reference_key(".."), "..");
}

TEST(OmeTiffData, MemberLookupKeepsFileOrder) {
    // Member 0 adopts a UUID that member 1 already has: UUID lookups then find member 0, the
    // first in file order.
    OmeMembers members({{std::nullopt, "a.ome.tif", "a.ome.tif", false},
                        {"urn:uuid:u", "b.ome.tif", "b.ome.tif", false}});
    EXPECT_EQ(members.find_uuid("urn:uuid:u"), 1u);
    EXPECT_EQ(members.find_or_add_name("x/a.ome.tif", "urn:uuid:u"), 0u);
    EXPECT_EQ(members[0].uuid, "urn:uuid:u");
    EXPECT_EQ(members.find_uuid("urn:uuid:u"), 0u);
    EXPECT_EQ(members.find_or_add_name("b.ome.tif", "urn:uuid:other"), 1u);
    EXPECT_EQ(members[1].uuid, "urn:uuid:u"); // a UUID it has is kept

    // Many files named once each: matching does not scan the growing list.
    std::string entries;
    constexpr int files = 50000;
    for (int i = 0; i < files; ++i)
        entries += "<TiffData FirstZ=\"" + std::to_string(i) + "\" IFD=\"0\"><UUID FileName=\"f" +
                   std::to_string(i) + ".tif\">urn:uuid:" + std::to_string(i) +
                   "</UUID></TiffData>";
    const auto image = one_image("SizeZ=\"50000\"", entries);
    OmeMembers many({});
    const auto start = std::chrono::steady_clock::now();
    const auto map = map_tiff_data(image.pixels, many, TiffDataContext{});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)); // hang guard only
    ASSERT_TRUE(map);
    ASSERT_EQ(many.size(), std::size_t{files});
    EXPECT_EQ((*map)[files - 1], (OmePage{files - 1, 0}));
    EXPECT_EQ(many[files - 1].name, "f49999.tif");
}

TEST(OmeTiffData, PlaneLimitAndOverlappingRuns) {
    OmeMembers members(base_members());
    TiffDataContext context;
    context.from_file = true;
    const auto at_limit = one_image("SizeZ=\"8388608\"", "<TiffData IFD=\"0\" PlaneCount=\"1\"/>");
    EXPECT_TRUE(map_tiff_data(at_limit.pixels, members, context));
    const auto over = one_image("SizeZ=\"4097\" SizeT=\"2048\"", "<TiffData/>");
    const auto refused = map_tiff_data(over.pixels, members, context);
    ASSERT_FALSE(refused);
    EXPECT_EQ(unsupported(refused.error())->what, "an image with 8390656 planes");
    const auto huge =
        one_image("SizeZ=\"4294967295\" SizeC=\"4294967295\" SizeT=\"4294967295\"", "<TiffData/>");
    EXPECT_FALSE(map_tiff_data(huge.pixels, members, context));

    // Many entries over the whole image: each plane is written once, not once per entry.
    std::string entries;
    for (int i = 0; i < 20000; ++i)
        entries += "<TiffData IFD=\"" + std::to_string(i) + "\" PlaneCount=\"4294967295\"/>";
    const auto overlapping = one_image("SizeZ=\"1048576\"", entries);
    const auto start = std::chrono::steady_clock::now();
    const auto map = map_tiff_data(overlapping.pixels, members, context);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)); // hang guard only
    ASSERT_TRUE(map);
    EXPECT_EQ((*map)[0], (OmePage{0, 19999}));
    EXPECT_EQ((*map)[1048575], (OmePage{0, 19999 + 1048575}));
}

// The whole road of one image: map its TiffData, then build its record.
core::Result<OmeImageBuild>
build(const OmeDocument& doc, std::size_t image_index,
      std::optional<OmePageLayout> layout = std::nullopt,
      std::vector<OmeMember> member_list = {{"urn:uuid:a", "a.ome.tif", "a.ome.tif", false}},
      std::uint64_t planes_before = 0) {
    OmeMembers members(std::move(member_list));
    const OmeImage& image = doc.images.at(image_index);
    TiffDataContext context;
    context.from_file = true;
    context.ifd_count = [](std::size_t) -> std::optional<std::uint64_t> { return std::nullopt; };
    auto map = map_tiff_data(image.pixels, members, context);
    if (!map) return tl::unexpected(map.error());
    OmeImageInput input;
    input.index = static_cast<std::uint32_t>(image_index);
    input.planes_before = planes_before;
    input.members = members.list();
    input.first_page = layout;
    return build_ome_image(doc, image, *map, input);
}

OmeImageBuild build_or_fail(const OmeDocument& doc, std::optional<OmePageLayout> layout = {}) {
    auto built = build(doc, 0, layout);
    EXPECT_TRUE(built) << (built ? "" : core::error::display_error(built.error()));
    return built ? std::move(*built) : OmeImageBuild{};
}

TEST(OmeImage, TifffileStackWithoutLayout) {
    const auto doc = parse_or_fail(ome_text(
        "<Image ID=\"Image:0\" Name=\"stack\"><Pixels DimensionOrder=\"XYCZT\" Type=\"uint16\" "
        "SizeX=\"6\" SizeY=\"8\" SizeC=\"2\" SizeZ=\"4\" SizeT=\"3\" PhysicalSizeX=\"0.25\" "
        "PhysicalSizeXUnit=\"\xC2\xB5m\" PhysicalSizeY=\"0.5\" PhysicalSizeZ=\"2.0\" "
        "PhysicalSizeZUnit=\"nm\" TimeIncrement=\"1.5\" TimeIncrementUnit=\"min\"><Channel "
        "SamplesPerPixel=\"1\" Name=\"DAPI\"><LightPath/></Channel><Channel "
        "SamplesPerPixel=\"1\" Name=\"GFP\"><LightPath/></Channel><TiffData IFD=\"0\" "
        "PlaneCount=\"24\"/></Pixels></Image>"));
    const auto built = build_or_fail(doc);
    const core::ImageInfo& info = built.info;
    EXPECT_EQ(info.pixel_type, PixelType::Uint16);
    EXPECT_EQ(info.name, "stack");
    EXPECT_EQ(info.size_x, 6u);
    EXPECT_EQ(info.size_y, 8u);
    EXPECT_EQ(info.size_c, 2u);
    EXPECT_EQ(info.size_z, 4u);
    EXPECT_EQ(info.size_t, 3u);
    EXPECT_EQ(info.plane_count, 24u);
    EXPECT_EQ(info.dimension_order, "XYCZT");
    EXPECT_EQ(info.physical_size.x, 0.25);
    EXPECT_EQ(info.physical_size.z, 0.002);
    EXPECT_EQ(info.time_increment_s, 90.0);
    ASSERT_EQ(info.channels.size(), 2u);
    EXPECT_EQ(info.channels[1].name, "GFP");
    EXPECT_EQ(info.pyramid_levels, 1u);
    EXPECT_EQ(info.extra.at("ome_image_id"), core::json::Value("Image:0"));
    EXPECT_FALSE(info.extra.contains("files"));
    EXPECT_FALSE(built.note);
    ASSERT_EQ(built.pages.size(), 24u);
    // The page list runs c fastest whatever the order; XYCZT stores c fastest too.
    for (std::uint64_t i = 0; i < 24; ++i)
        EXPECT_EQ(built.pages[i], (OmePlaneRef{0, i, std::nullopt})) << i;

    // XYZCT on the same planes: page (c, z) sits at IFD z + 4c.
    auto zct = doc;
    zct.images[0].pixels.dimension_order = "XYZCT";
    const auto zct_built = build_or_fail(zct);
    EXPECT_EQ(zct_built.pages[1], (OmePlaneRef{0, 4, std::nullopt}));
    EXPECT_EQ(zct_built.pages[2], (OmePlaneRef{0, 1, std::nullopt}));
}

// As python3-tifffile 2023.2.3 writes an image of axes TZHYX: the lifetime axis H folded into Z
// by a modulo annotation, per-plane DeltaT, a channel colour and acquisition mode.
TEST(OmeImage, TifffileModuloDocument) {
    std::string planes;
    for (int t = 0; t < 2; ++t)
        for (int z = 0; z < 6; ++z)
            planes += fmt::format("<Plane TheC=\"0\" TheZ=\"{}\" TheT=\"{}\" DeltaT=\"{:.1f}\" "
                                  "DeltaTUnit=\"s\"/>",
                                  z, t, 2.0 * t);
    const auto doc = parse_or_fail(
        "<OME xmlns=\"http://www.openmicroscopy.org/Schemas/OME/2016-06\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xsi:schemaLocation=\"http://www.openmicroscopy.org/Schemas/OME/2016-06 "
        "http://www.openmicroscopy.org/Schemas/OME/2016-06/ome.xsd\" UUID=\"urn:uuid:0000-tw\"  "
        "Creator=\"tifffile.py 2023.2.3\"><Image ID=\"Image:0\" Name=\"mod\"><Pixels "
        "ID=\"Pixels:0\" DimensionOrder=\"XYCZT\" Type=\"uint8\" SizeX=\"6\" SizeY=\"8\" "
        "SizeC=\"1\" SizeZ=\"6\" SizeT=\"2\"><Channel ID=\"Channel:0:0\" SamplesPerPixel=\"1\" "
        "Name=\"c0\" AcquisitionMode=\"WideField\" Color=\"-16776961\" "
        "ContrastMethod=\"Fluorescence\"><LightPath/></Channel><TiffData IFD=\"0\" "
        "PlaneCount=\"12\"/>" +
        planes +
        "</Pixels><AnnotationRef "
        "ID=\"Annotation:0\"/></Image><StructuredAnnotations><XMLAnnotation "
        "ID=\"Annotation:0\" "
        "Namespace=\"openmicroscopy.org/omero/dimension/modulo\"><Value><Modulo "
        "namespace=\"http://www.openmicroscopy.org/Schemas/Additions/2011-09\"><ModuloAlongZ "
        "Type=\"lifetime\" Start=\"0\" End=\"1\"/></Modulo></Value></XMLAnnotation>"
        "</StructuredAnnotations></OME>");
    const auto built = build_or_fail(doc);
    const core::ImageInfo& info = built.info;
    EXPECT_EQ(info.size_z, 6u);
    EXPECT_EQ(info.size_t, 2u);
    EXPECT_EQ(info.time_increment_s, 2.0);
    ASSERT_EQ(info.channels.size(), 1u);
    EXPECT_EQ(info.channels[0].color, "#FF0000");
    EXPECT_EQ(info.channels[0].acquisition_mode, "Widefield Fluorescence");
    EXPECT_EQ(info.extra.at("delta_t_s"), core::json::Value(core::json::Array{0.0, 2.0}));
    EXPECT_EQ(info.extra.at("ome_creator"), core::json::Value("tifffile.py 2023.2.3"));
    const auto& modulo = *info.extra.at("modulo").as_array();
    ASSERT_EQ(modulo.size(), 1u);
    const auto& along_z = *modulo[0].as_object();
    const char* keys[] = {"along", "type", "size", "parent_size", "start", "end"};
    ASSERT_EQ(along_z.size(), std::size(keys));
    for (std::size_t i = 0; i < std::size(keys); ++i)
        EXPECT_EQ(along_z[i].key, keys[i]);
    EXPECT_EQ(*along_z.find("type"), core::json::Value("lifetime"));
    EXPECT_EQ(*along_z.find("size"), core::json::Value(2u));
    EXPECT_EQ(*along_z.find("parent_size"), core::json::Value(3u));
    const auto& annotations = *info.extra.at("annotations").as_array();
    ASSERT_EQ(annotations.size(), 1u);
    EXPECT_TRUE(annotations[0].as_object()->find("value")->is_null());
    ASSERT_EQ(built.pages.size(), 12u);
    for (std::uint64_t i = 0; i < 12; ++i)
        EXPECT_EQ(built.pages[i], (OmePlaneRef{0, i, std::nullopt}));
}

TEST(OmeImage, SamplesOfRgbPages) {
    // As tifffile writes an RGB image: one Channel of 3 samples, SizeC 3.
    const auto doc = parse_or_fail(ome_text(
        image_text("DimensionOrder=\"XYCZT\" Type=\"uint8\" SizeX=\"6\" SizeY=\"8\" SizeC=\"3\"",
                   "<Channel ID=\"Channel:0:0\" SamplesPerPixel=\"3\" Name=\"rgb\"/>"
                   "<TiffData IFD=\"0\" PlaneCount=\"1\"/>")));
    const auto interleaved = build_or_fail(doc, OmePageLayout{PixelType::Uint8, 3, false});
    EXPECT_EQ(interleaved.info.size_c, 1u);
    EXPECT_EQ(interleaved.info.samples_per_pixel, 3u);
    ASSERT_EQ(interleaved.pages.size(), 1u);
    EXPECT_EQ(interleaved.pages[0], (OmePlaneRef{0, 0, std::nullopt}));

    const auto planar = build_or_fail(doc, OmePageLayout{PixelType::Uint8, 3, true});
    EXPECT_EQ(planar.info.size_c, 3u);
    EXPECT_EQ(planar.info.samples_per_pixel, 1u);
    ASSERT_EQ(planar.pages.size(), 3u);
    ASSERT_EQ(planar.info.channels.size(), 3u);
    for (std::uint32_t c = 0; c < 3; ++c) {
        EXPECT_EQ(planar.pages[c], (OmePlaneRef{0, 0, c}));
        EXPECT_EQ(planar.info.channels[c].name, "rgb");
    }

    // Channels that say one sample each on a 3-sample page take the page's samples: the three
    // OME channels are the three samples, each keeping its own description.
    const auto per_sample = parse_or_fail(ome_text(
        image_text("Type=\"uint8\" SizeC=\"3\"", "<Channel Name=\"R\"/><Channel Name=\"G\"/>"
                                                 "<Channel Name=\"B\"/><TiffData IFD=\"0\"/>")));
    const auto split = build_or_fail(per_sample, OmePageLayout{PixelType::Uint8, 3, true});
    EXPECT_EQ(split.info.size_c, 3u);
    EXPECT_FALSE(split.note);
    ASSERT_EQ(split.pages.size(), 3u);
    ASSERT_EQ(split.info.channels.size(), 3u);
    for (std::uint32_t c = 0; c < 3; ++c)
        EXPECT_EQ(split.pages[c], (OmePlaneRef{0, 0, c}));
    EXPECT_EQ(split.info.channels[2].name, "B");
    const auto joined = build_or_fail(per_sample, OmePageLayout{PixelType::Uint8, 3, false});
    EXPECT_EQ(joined.info.size_c, 1u);
    EXPECT_EQ(joined.info.samples_per_pixel, 3u);
}

TEST(OmeImage, PixelTypeAndDimensionOrder) {
    struct Case {
        const char* type;
        std::optional<OmePageLayout> layout;
        std::optional<PixelType> expected;
    };
    const Case cases[] = {
        {"int8", std::nullopt, PixelType::Int8},
        {"double", std::nullopt, PixelType::Double},
        {"float", std::nullopt, PixelType::Float},
        {"complex", std::nullopt, std::nullopt},
        {"bit", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"complex", OmePageLayout{PixelType::Int16, 1, false}, PixelType::Int16},
    };
    for (const auto& c : cases) {
        const auto doc = parse_or_fail(ome_text(image_text(
            std::string("SizeX=\"1\" SizeY=\"1\" Type=\"") + c.type + "\"", "<TiffData/>")));
        const auto built = build(doc, 0, c.layout);
        ASSERT_EQ(built.has_value(), c.expected.has_value()) << c.type;
        if (built) {
            EXPECT_EQ(built->info.pixel_type, *c.expected) << c.type;
            continue;
        }
        const auto* error = unsupported(built.error());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->what, std::string("OME pixel type '") + c.type + "'");
        EXPECT_EQ(error->hint, "bit, complex and double-complex pixel types are not decoded.");
    }

    const std::pair<const char*, const char*> orders[] = {
        {"xyzct", "xyzct"}, {"XYZ", "XYZCT"}, {"XYTZC", "XYTZC"}};
    for (const auto& [written, shown] : orders) {
        const auto doc = parse_or_fail(ome_text(image_text(
            std::string("Type=\"uint8\" DimensionOrder=\"") + written + "\"", "<TiffData/>")));
        EXPECT_EQ(build_or_fail(doc).info.dimension_order, shown);
    }
}

TEST(OmeImage, ChannelsFromTheDocument) {
    const std::string doc_text = ome_text(
        "<Instrument ID=\"I:0\"><Filter ID=\"F:0\"><TransmittanceRange CutIn=\"500\" "
        "CutOut=\"550\"/></Filter><Filter ID=\"F:1\"><TransmittanceRange CutIn=\"510\" "
        "CutOut=\"560\"/></Filter></Instrument>" +
        image_text("Type=\"uint16\" SizeC=\"3\"",
                   "<Channel Name=\"a\" Fluor=\"GFP\" Color=\"-16776961\" "
                   "ExcitationWavelength=\"488\" AcquisitionMode=\"WideField\" "
                   "ContrastMethod=\"Fluorescence\"><LightPath><EmissionFilterRef ID=\"F:0\"/>"
                   "<EmissionFilterRef ID=\"F:1\"/></LightPath></Channel>"
                   "<Channel Name=\"b\" AcquisitionMode=\"WideField\"><AnnotationRef ID=\"N:1\"/>"
                   "</Channel><TiffData/>"
                   "<Plane TheC=\"1\" ExposureTime=\"0.5\"/><Plane TheC=\"1\" ExposureTime=\"9\"/>"
                   "<Plane TheC=\"2\" ExposureTime=\"20\" ExposureTimeUnit=\"ms\"/>") +
        "<StructuredAnnotations>"
        "<MapAnnotation ID=\"N:1\" Namespace=\"" +
        std::string(normalized_namespace) +
        "\"><Value><M K=\"acquisition_mode\">Spinning disk</M></Value></MapAnnotation>"
        "</StructuredAnnotations>");
    const auto built = build_or_fail(parse_or_fail(doc_text));
    const auto& channels = built.info.channels;
    ASSERT_EQ(channels.size(), 3u);
    EXPECT_EQ(channels[0].index, 0u);
    EXPECT_EQ(channels[0].name, "a");
    EXPECT_EQ(channels[0].fluorophore, "GFP");
    EXPECT_EQ(channels[0].color, "#FF0000");
    EXPECT_EQ(channels[0].excitation_nm, 488.0);
    EXPECT_EQ(channels[0].acquisition_mode, "Widefield Fluorescence");
    EXPECT_EQ(channels[0].emission_range_nm, (std::pair{510.0, 550.0}));
    EXPECT_EQ(channels[0].emission_band_center_nm, 530.0);
    EXPECT_FALSE(channels[0].exposure_ms);
    EXPECT_EQ(channels[1].acquisition_mode, "Spinning disk");
    EXPECT_EQ(channels[1].exposure_ms, 500.0);
    EXPECT_FALSE(channels[1].emission_range_nm);
    // A third channel the document does not describe: index and exposure only.
    EXPECT_EQ(channels[2].index, 2u);
    EXPECT_FALSE(channels[2].name);
    EXPECT_EQ(channels[2].exposure_ms, 20.0);
}

TEST(OmeImage, TimeIncrementFromDeltaT) {
    struct Case {
        const char* size_t_attr;
        const char* planes;
        std::optional<double> increment;
        std::vector<double> delta_t; // empty: key absent
    };
    const Case cases[] = {
        {"SizeT=\"3\"",
         "<Plane TheT=\"0\" DeltaT=\"0.0\"/><Plane TheT=\"1\" DeltaT=\"2.0\"/>"
         "<Plane TheT=\"2\" DeltaT=\"4.0\"/>",
         2.0,
         {0.0, 2.0, 4.0}},
        {"SizeT=\"1\"",
         "<Plane TheT=\"0\" DeltaT=\"0\"/><Plane TheT=\"1\" DeltaT=\"2\"/>",
         std::nullopt,
         {0.0, 2.0}},
        // The first plane of each T counts; other C and Z are not looked at; order by T.
        {"SizeT=\"3\"",
         "<Plane TheT=\"2\" DeltaT=\"8\"/><Plane TheT=\"0\" DeltaT=\"1\"/>"
         "<Plane TheT=\"0\" DeltaT=\"5\"/><Plane TheT=\"1\" TheC=\"1\" DeltaT=\"7\"/>",
         3.5,
         {1.0, 8.0}},
        {"SizeT=\"3\"",
         "<Plane TheT=\"0\" DeltaT=\"1\"/><Plane TheT=\"0\" DeltaT=\"2\"/>",
         std::nullopt,
         {}},
        {"SizeT=\"3\" TimeIncrement=\"7\"", "<Plane TheT=\"0\" DeltaT=\"1\"/>", 7.0, {}},
    };
    for (const auto& c : cases) {
        const auto doc =
            parse_or_fail(ome_text(image_text(std::string("Type=\"uint8\" ") + c.size_t_attr,
                                              std::string("<TiffData/>") + c.planes)));
        const auto built = build_or_fail(doc);
        EXPECT_EQ(built.info.time_increment_s, c.increment) << c.planes;
        const auto found = built.info.extra.find("delta_t_s");
        if (c.delta_t.empty()) {
            EXPECT_EQ(found, built.info.extra.end()) << c.planes;
            continue;
        }
        ASSERT_NE(found, built.info.extra.end()) << c.planes;
        const core::json::Array expected(c.delta_t.begin(), c.delta_t.end());
        EXPECT_EQ(found->second, core::json::Value(expected)) << c.planes;
    }
}

TEST(OmeImage, ExtraValues) {
    const std::string modulo_ns = std::string(modulo_namespace);
    const std::string doc_text = ome_text(
        "<Image ID=\"Image:7\"><Description>about</Description><AnnotationRef ID=\"A:0\"/>"
        "<AnnotationRef ID=\"A:1\"/><AnnotationRef ID=\"N:0\"/><AnnotationRef ID=\"M:0\"/>"
        "<Pixels Type=\"uint8\" SizeZ=\"6\" SignificantBits=\"12\"><TiffData/>"
        "<Plane PositionZ=\"9\"/><Plane PositionX=\"1.5\" PositionZ=\"3\"/>"
        "<Plane PositionX=\"2\" PositionY=\"2\"/></Pixels></Image>"
        "<StructuredAnnotations><CommentAnnotation ID=\"A:0\"><Value>note</Value>"
        "</CommentAnnotation><CommentAnnotation ID=\"A:9\"><Value>unlinked</Value>"
        "</CommentAnnotation><MapAnnotation ID=\"A:1\" Namespace=\"lab\"><Value><M K=\"k\">v</M>"
        "</Value></MapAnnotation><MapAnnotation ID=\"N:0\" Namespace=\"" +
        std::string(normalized_namespace) +
        "\"><Value/></MapAnnotation><XMLAnnotation ID=\"M:0\" Namespace=\"" + modulo_ns +
        "\"><Value><Modulo><ModuloAlongZ Type=\"angle\" Unit=\"deg\" Start=\"0\" Step=\"90\" "
        "End=\"270\"/><ModuloAlongZ Start=\"0\" End=\"4\"/><ModuloAlongT><Label>x</Label>"
        "</ModuloAlongT></Modulo></Value></XMLAnnotation></StructuredAnnotations>");
    auto doc = parse_or_fail(doc_text);
    doc.creator = "tifffile.py 2023.2.3";
    const auto built = build_or_fail(doc);
    const auto& extra = built.info.extra;
    EXPECT_EQ(extra.at("ome_image_id"), core::json::Value("Image:7"));
    EXPECT_EQ(extra.at("description"), core::json::Value("about"));
    EXPECT_EQ(extra.at("significant_bits"), core::json::Value(12u));
    EXPECT_EQ(extra.at("ome_creator"), core::json::Value("tifffile.py 2023.2.3"));

    core::json::Object stage;
    stage.push_back("x", 1.5);
    stage.push_back("y", nullptr);
    stage.push_back("z", 3.0);
    EXPECT_EQ(extra.at("stage_position_um"), core::json::Value(stage));

    const auto* annotations = extra.at("annotations").as_array();
    ASSERT_TRUE(annotations);
    ASSERT_EQ(annotations->size(), 3u); // A:0, A:1 and the modulo annotation; not N:0
    const auto& first = *(*annotations)[0].as_object();
    EXPECT_EQ(*first.find("id"), core::json::Value("A:0"));
    EXPECT_EQ(*first.find("kind"), core::json::Value("CommentAnnotation"));
    EXPECT_TRUE(first.find("namespace")->is_null());
    EXPECT_EQ(*first.find("value"), core::json::Value("note"));
    EXPECT_EQ(first[0].key, "id");
    EXPECT_EQ(first[3].key, "value");

    // 4 angles fold into SizeZ 6? No: 4 does not divide 6. Size 5 (0..4 by 1) does not either;
    // the T axis has one label and SizeT 1.
    const auto* modulo = extra.at("modulo").as_array();
    ASSERT_TRUE(modulo);
    ASSERT_EQ(modulo->size(), 1u);
    const auto& along_t = *(*modulo)[0].as_object();
    EXPECT_EQ(*along_t.find("along"), core::json::Value("T"));
    EXPECT_TRUE(along_t.find("type")->is_null());
    EXPECT_EQ(*along_t.find("size"), core::json::Value(1u));
    EXPECT_EQ(*along_t.find("parent_size"), core::json::Value(1u));
}

TEST(OmeImage, ModuloEntries) {
    OmePixels pixels;
    pixels.size_z = 24;
    pixels.size_c = 3;
    struct Case {
        std::optional<double> start, step, end;
        std::size_t labels;
        std::optional<std::uint64_t> size;
    };
    const Case cases[] = {
        {0, 90, 270, 0, 4},
        {0, std::nullopt, 7, 0, 8},
        {0, 2.5, 5, 0, 3},
        {0, 0, 5, 0, std::nullopt},
        {5, 1, 0, 0, std::nullopt},
        {0, 1, 4, 0, std::nullopt},
        {std::nullopt, 1, 2, 0, std::nullopt},
        {0, 1e-300, 1, 0, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, 2, 2},
    };
    for (const auto& c : cases) {
        OmeModulo modulo;
        modulo.axis = 'Z';
        modulo.start = c.start;
        modulo.step = c.step;
        modulo.end = c.end;
        modulo.labels.assign(c.labels, "l");
        const auto entry = modulo_entry(modulo, pixels);
        ASSERT_EQ(entry.has_value(), c.size.has_value())
            << c.start.value_or(-1) << "," << c.end.value_or(-1);
        if (!entry) continue;
        const auto& object = *entry->as_object();
        EXPECT_EQ(*object.find("size"), core::json::Value(*c.size));
        EXPECT_EQ(*object.find("parent_size"), core::json::Value(24 / *c.size));
    }
    OmeModulo channel;
    channel.axis = 'C';
    channel.labels = {"a", "b", "c"};
    EXPECT_TRUE(modulo_entry(channel, pixels));
}

TEST(OmeImage, UnmappedPlanesAndFiles) {
    const auto doc = parse_or_fail(ome_text(
        image_text("Type=\"uint8\" SizeZ=\"4\"",
                   "<TiffData IFD=\"0\"><UUID FileName=\"b.ome.tif\">urn:uuid:b</UUID></TiffData>"
                   "<TiffData IFD=\"0\" FirstZ=\"2\"><UUID FileName=\"c.ome.tif\">urn:uuid:c</UUID>"
                   "</TiffData>")));
    const auto built = build(doc, 0);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->note,
              "image 0: 2 of 4 planes have no TiffData entry (reads of them fail; see `check`)");
    EXPECT_EQ(built->pages[0], (OmePlaneRef{1, 0, std::nullopt}));
    EXPECT_EQ(built->pages[1], std::nullopt);
    EXPECT_EQ(built->pages[2], (OmePlaneRef{2, 0, std::nullopt}));
    core::json::Array files{"b.ome.tif", "c.ome.tif"};
    EXPECT_EQ(built->info.extra.at("files"), core::json::Value(files));

    // One file other than the main one is named too; the main file alone is not.
    const std::vector<OmeMember> members = {{"urn:uuid:a", "a.ome.tif", "a.ome.tif", false},
                                            {"urn:uuid:b", "b.ome.tif", "b.ome.tif", false}};
    const std::vector<std::optional<OmePlaneRef>> only_b = {OmePlaneRef{1, 0, std::nullopt}};
    const auto names = image_file_names(only_b, members);
    EXPECT_EQ(names, std::vector<std::string>{"b.ome.tif"});
    EXPECT_TRUE(names_other_file(names, members));
    EXPECT_FALSE(names_other_file(std::vector<std::string>{"a.ome.tif"}, members));
    EXPECT_FALSE(names_other_file({}, members));
}

TEST(OmeImage, HostileSizesAreRefusedBeforeAllocation) {
    // Each image within the per-image limit, the data set past its total.
    const auto doc =
        parse_or_fail(ome_text(image_text("Type=\"uint8\" SizeZ=\"2\"", "<TiffData IFD=\"0\"/>")));
    auto members = std::vector<OmeMember>{{"urn:uuid:a", "a.ome.tif", "a.ome.tif", false}};
    EXPECT_TRUE(build(doc, 0, std::nullopt, members, 16777214));
    const auto third = build(doc, 0, std::nullopt, members, 16777215);
    ASSERT_FALSE(third);
    EXPECT_EQ(unsupported(third.error())->what, "OME images with 16777217 planes in total");
    EXPECT_EQ(unsupported(third.error())->hint,
              "A data set may hold at most 16 777 216 (c, z, t) planes over all its images; the "
              "OME-XML may also be corrupt (run `check`).");

    // Planar samples multiply the channels past the plane limit.
    const auto split = parse_or_fail(
        ome_text(image_text("Type=\"uint8\" SizeC=\"4194305\"",
                            "<Channel SamplesPerPixel=\"4\"/><TiffData IFD=\"0\"/>")));
    const auto over = build(split, 0, OmePageLayout{PixelType::Uint8, 4, true});
    ASSERT_FALSE(over);
    EXPECT_EQ(unsupported(over.error())->what, "an image with 16777220 planes");

    const auto channels = parse_or_fail(
        ome_text(image_text("Type=\"uint8\" SizeC=\"65537\"", "<TiffData IFD=\"0\"/>")));
    const auto refused = build(channels, 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(unsupported(refused.error())->what, "an image with 65537 channels");
}

TEST(OmeImage, SkippedImages) {
    EXPECT_TRUE(skips_image(one_image("", "<MetadataOnly/><TiffData/>")));
    EXPECT_TRUE(skips_image(one_image("", "<Channel/>")));
    EXPECT_FALSE(skips_image(one_image("", "<TiffData/>")));
}

// Lookups by ID go through the document index: many images against many annotations, and a
// channel naming many filters of an instrument that lists many, cost no product of the counts.
TEST(OmeImage, ManyReferencesStayLinear) {
    constexpr int count = 20000;
    std::string body = "<Instrument ID=\"I:0\">";
    for (int i = 0; i < count; ++i)
        body += fmt::format("<Filter ID=\"F:{}\"><TransmittanceRange CutIn=\"{}\" "
                            "CutOut=\"{}\"/></Filter>",
                            i, 400 + i % 50, 600 - i % 50);
    body += "</Instrument><Image ID=\"Image:first\"><Pixels Type=\"uint8\"><Channel><LightPath>";
    for (int i = count - 1; i >= 0; --i)
        body += fmt::format("<EmissionFilterRef ID=\"F:{}\"/>", i);
    body += "</LightPath></Channel><TiffData/></Pixels></Image>";
    for (int i = 0; i < count; ++i)
        body += fmt::format("<Image ID=\"Image:{0}\"><AnnotationRef ID=\"A:{0}\"/><Pixels "
                            "Type=\"uint8\"><TiffData/></Pixels></Image>",
                            i);
    body += "<StructuredAnnotations>";
    for (int i = 0; i < count; ++i)
        body += fmt::format("<CommentAnnotation ID=\"A:{0}\"><Value>{0}</Value>"
                            "</CommentAnnotation>",
                            i);
    body += "<CommentAnnotation ID=\"A:7\"><Value>again</Value></CommentAnnotation>"
            "</StructuredAnnotations>";
    const auto doc = parse_or_fail(ome_text(body));
    ASSERT_EQ(doc.images.size(), count + 1u);

    const auto start = std::chrono::steady_clock::now();
    const OmeDocumentIndex index(doc);
    const std::vector<OmeMember> members = {{"urn:uuid:a", "a.ome.tif", "a.ome.tif", false}};
    std::vector<OmeImageBuild> built;
    for (std::size_t i = 0; i < doc.images.size(); ++i) {
        OmePlaneMap map{OmePage{0, i}};
        OmeImageInput input;
        input.index = static_cast<std::uint32_t>(i);
        input.planes_before = i;
        input.members = members;
        input.document_index = &index;
        auto image = build_ome_image(doc, doc.images[i], map, input);
        ASSERT_TRUE(image);
        built.push_back(std::move(*image));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)); // hang guard only

    EXPECT_EQ(built[0].info.channels.at(0).emission_range_nm, (std::pair{449.0, 551.0}));
    const auto& seventh = *built[8].info.extra.at("annotations").as_array();
    ASSERT_EQ(seventh.size(), 2u); // both annotations with ID A:7, in document order
    EXPECT_EQ(*seventh[0].as_object()->find("value"), core::json::Value("7"));
    EXPECT_EQ(*seventh[1].as_object()->find("value"), core::json::Value("again"));
    // The linear lookups answer the same.
    EXPECT_EQ(annotation_entries(doc.annotations, doc.images[8].annotation_refs), seventh);
    EXPECT_EQ(emission_band(&doc.instruments[0], doc.images[0].pixels.channels[0]),
              (std::pair{449.0, 551.0}));
}

} // namespace
} // namespace tarnwhistle::tiff::ome
