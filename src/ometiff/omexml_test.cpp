#include "ometiff/omexml.hpp"

#include <gtest/gtest.h>

#include "ometiff/omexml_planes.hpp"
#include "ometiff/omexml_rois.hpp"

namespace tarnwhistle::ometiff::omexml {
namespace {

core::json::Value parse_obj(std::initializer_list<std::pair<const char*, core::json::Value>> kv) {
    core::json::Object o;
    for (const auto& [k, v] : kv)
        o.push_back(k, v);
    return core::json::Value(std::move(o));
}

ExportedImage whole(const core::ImageInfo& image) {
    ExportedImage e;
    e.image = &image;
    for (std::uint32_t c = 0; c < image.size_c; ++c)
        e.channels.push_back(c);
    e.size_c = image.size_c;
    e.size_z = image.size_z;
    e.size_t = image.size_t;
    return e;
}

std::string document(const core::FileInfo& file, const std::vector<ExportedImage>& images,
                     bool tiff_data = false, std::optional<std::string> vendor = std::nullopt) {
    auto doc = write_ome_xml(file, images, "tarnwhistle 0.3.0", vendor, tiff_data);
    EXPECT_TRUE(doc);
    return doc ? *doc : std::string();
}

TEST(OmeXml, UuidDependsOnPathAndSizeOnly) {
    EXPECT_EQ(document_uuid("abc", 3), "e5f49faf-dcdf-4048-a5ac-9bb063f4efe0");
    EXPECT_NE(document_uuid("abc", 4), document_uuid("abc", 3));
}

TEST(OmeXml, MinimalDocumentByteForByte) {
    core::FileInfo file;
    file.path = "abc";
    file.size_bytes = 3;
    core::ImageInfo image;
    image.size_x = 4;
    image.size_y = 2;
    image.size_c = 1;
    image.size_z = 1;
    image.size_t = 1;
    image.pixel_type = core::PixelType::Uint16;
    const std::vector<ExportedImage> images = {whole(image)};
    EXPECT_EQ(
        document(file, images),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<OME xmlns=\"http://www.openmicroscopy.org/Schemas/OME/2016-06\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xsi:schemaLocation=\"http://www.openmicroscopy.org/Schemas/OME/2016-06 "
        "http://www.openmicroscopy.org/Schemas/OME/2016-06/ome.xsd\" "
        "UUID=\"urn:uuid:e5f49faf-dcdf-4048-a5ac-9bb063f4efe0\" Creator=\"tarnwhistle 0.3.0\">\n"
        " <Image ID=\"Image:0\">\n"
        "  <Pixels ID=\"Pixels:0\" DimensionOrder=\"XYCZT\" Type=\"uint16\" SizeX=\"4\" "
        "SizeY=\"2\" SizeZ=\"1\" SizeC=\"1\" SizeT=\"1\" Interleaved=\"false\" "
        "BigEndian=\"false\">\n"
        "   <Channel ID=\"Channel:0:0\" SamplesPerPixel=\"1\"/>\n"
        "   <MetadataOnly/>\n"
        "  </Pixels>\n"
        " </Image>\n"
        "</OME>");
    EXPECT_EQ(document(file, {}),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<OME xmlns=\"http://www.openmicroscopy.org/Schemas/OME/2016-06\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xsi:schemaLocation=\"http://www.openmicroscopy.org/Schemas/OME/"
              "2016-06 http://www.openmicroscopy.org/Schemas/OME/2016-06/"
              "ome.xsd\" UUID=\"urn:uuid:e5f49faf-dcdf-4048-a5ac-9bb063f4efe0\" "
              "Creator=\"tarnwhistle 0.3.0\">\n</OME>");
}

// One richly described image: each expected fragment below is a line the document must hold.
TEST(OmeXml, DescribedImageFragments) {
    core::FileInfo file;
    file.path = "/data/x.czi";
    file.size_bytes = 1000;
    file.format.name = "Zeiss CZI";
    core::ImageInfo image;
    image.index = 3;
    image.size_x = 8;
    image.size_y = 8;
    image.size_c = 2;
    image.size_z = 3;
    image.size_t = 1;
    image.physical_size.z = 0.5;
    image.channels.resize(2);
    image.channels[0].index = 0;
    image.channels[0].name = "DAPI \xC2\xB5";
    image.channels[0].excitation_nm = 488;
    image.channels[0].acquisition_mode = "Confocal";
    image.channels[0].emission_band_start_nm = 560;
    image.channels[0].emission_band_end_nm = 520;
    image.channels[0].color = "#FF0000";
    image.channels[1].index = 7; // no channel with index 1
    image.objective = core::ObjectiveInfo{};
    image.objective->immersion = "MULTI";
    image.extra["experiment"] = parse_obj({{"type", "time lapse"}});
    image.extra["experimenter"] = core::json::Value("  ada  ");
    image.extra["stage_position_um"] = parse_obj({{"x", 1.5}});
    core::json::Array rois;
    rois.push_back(parse_obj(
        {{"keyframes", core::json::Array{parse_obj({{"center", core::json::Array{10, 20}},
                                                    {"box_size", core::json::Array{4, 6}}})}},
         {"shape", "rectangle"},
         {"id", 7},
         {"color", "#00FF00"}}));
    image.extra["rois"] = core::json::Value(std::move(rois));
    ExportedImage e = whole(image);
    e.planes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}, {1, 2, 0}};
    e.source_planes = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {1, 2, 0}, {0, 4, 0}, {1, 4, 0}};
    e.first_ifd = 12;
    e.plane_metadata.push_back(parse_obj({{"c", 0}, {"z", 0}, {"delta_t_s", 1.5}}));
    const auto doc = document(file, {e}, true, std::string("{\"a\":\"<&>\"}"));
    const char* fragments[] = {
        "\n <Experiment ID=\"Experiment:0\" Type=\"TimeLapse\">\n  <ExperimenterRef "
        "ID=\"Experimenter:0\"/>\n </Experiment>\n",
        "\n <Experimenter ID=\"Experimenter:0\" UserName=\"ada\"/>\n",
        "\n  <Laser ID=\"LightSource:0:0\" Wavelength=\"488\" WavelengthUnit=\"nm\"/>\n",
        "\n  <Objective ID=\"Objective:0:0\" Immersion=\"Multi\"/>\n",
        "<TransmittanceRange CutIn=\"520\" CutInUnit=\"nm\" CutOut=\"560\" CutOutUnit=\"nm\"/>",
        "\n  <ObjectiveSettings ID=\"Objective:0:0\" Medium=\"Other\"/>\n",
        "\n  <StageLabel Name=\"Position 3\" X=\"1500\" XUnit=\"nm\"/>\n",
        "SizeZ=\"3\" SizeC=\"2\" SizeT=\"1\" Interleaved=\"false\" BigEndian=\"false\" "
        "PhysicalSizeZ=\"1\">",
        "<Channel ID=\"Channel:0:0\" Name=\"DAPI &#181;\" SamplesPerPixel=\"1\" "
        "AcquisitionMode=\"LaserScanningConfocalMicroscopy\"",
        "Color=\"-16776961\">",
        "\n    <LightSourceSettings ID=\"LightSource:0:0\" Wavelength=\"488\" "
        "WavelengthUnit=\"nm\"/>\n",
        "\n    <LightPath>\n     <EmissionFilterRef ID=\"Filter:0:0\"/>\n    </LightPath>\n",
        "\n   <Channel ID=\"Channel:0:1\" SamplesPerPixel=\"1\"/>\n",
        "\n   <TiffData IFD=\"12\" FirstC=\"0\" FirstZ=\"0\" FirstT=\"0\" PlaneCount=\"1\"/>\n",
        "<TiffData IFD=\"17\" FirstC=\"1\" FirstZ=\"2\" FirstT=\"0\" PlaneCount=\"1\"/>",
        "\n   <Plane TheZ=\"0\" TheT=\"0\" TheC=\"0\" DeltaT=\"1.5\" DeltaTUnit=\"s\"/>\n   <Plane "
        "TheZ=\"0\" TheT=\"0\" TheC=\"1\"/>\n",
        "\n  <ROIRef ID=\"ROI:0:0\"/>\n",
        "<Value>Converted by tarnwhistle 0.3.0 from /data/x.czi (Zeiss CZI, 1000 bytes).</Value>",
        "<CommentAnnotation ID=\"Annotation:1\" "
        "Namespace=\"tarnwhistle.org/vendor-metadata-json\">\n"
        "   <Value>{&quot;a&quot;:&quot;&lt;&amp;&gt;&quot;}</Value>",
        "\n <ROI ID=\"ROI:0:0\" Name=\"ROI 7\">\n  <Union>\n   <Rectangle ID=\"Shape:0:0:0\" "
        "StrokeColor=\"16711935\" X=\"8\" Y=\"17\" Width=\"4\" Height=\"6\"/>\n  </Union>\n  "
        "<Description>Geometry copied from the source file&apos;s first keyframe as stored; units "
        "not verified.</Description>\n </ROI>\n</OME>",
    };
    for (const char* f : fragments) {
        EXPECT_NE(doc.find(f), std::string::npos) << "missing: " << f << "\n---\n" << doc;
    }
    EXPECT_EQ(doc.find("MetadataOnly"), std::string::npos);
    EXPECT_EQ(doc.find_first_of("\x80\xff"), std::string::npos);
}

TEST(OmeXml, SharedRecordsAreWrittenOnce) {
    core::FileInfo file;
    std::vector<core::ImageInfo> infos(2);
    for (auto& i : infos) {
        i.size_x = i.size_y = i.size_c = i.size_z = i.size_t = 1;
        i.instrument = core::InstrumentInfo{};
        i.instrument->manufacturer = "Zeiss";
    }
    infos[0].extra["experiment"] = parse_obj({{"type", "time lapse"}});
    infos[1].extra["experiment"] = parse_obj({{"type", "TimeLapse"}});
    infos[0].extra["experimenter"] = core::json::Value("a");
    infos[1].extra["experimenter"] = core::json::Value("b");
    const auto doc = document(file, {whole(infos[0]), whole(infos[1])});
    EXPECT_NE(doc.find(" <Experiment ID=\"Experiment:0\" Type=\"TimeLapse\"/>\n"),
              std::string::npos)
        << doc;
    EXPECT_EQ(doc.find("Experiment:1"), std::string::npos);
    EXPECT_EQ(doc.find("Instrument:1"), std::string::npos);
    EXPECT_NE(doc.find("Experimenter:1"), std::string::npos);
}

TEST(OmeXmlPlanes, SpacingTimingAndMapping) {
    EXPECT_EQ(uniform_step({0, 2, 4}), std::pair(true, 2u));
    EXPECT_EQ(uniform_step({0, 1, 3}).first, false);
    EXPECT_EQ(uniform_step({5, 5, 5}), std::pair(true, 1u));
    EXPECT_EQ(uniform_step({}), std::pair(true, 1u));

    core::ImageInfo image;
    image.size_c = 2;
    image.size_z = 1;
    image.size_t = 3;
    image.time_increment_s = 0.5;
    image.channels.resize(2);
    image.channels[0].index = 0;
    image.channels[1].index = 2;
    image.channels[1].exposure_ms = 40;
    std::vector<core::JsonValue> records = {
        parse_obj({{"c", 1},
                   {"t", 0},
                   {"delta_t_s", 1.5},
                   {"time_ms", 2000},
                   {"exposure_ms_per_channel", core::json::Array{10, 20}}}),
        parse_obj({{"c", 1}, {"t", 0}, {"delta_t_s", 9.0}}), // same key: the first wins
        parse_obj({{"t", 1}, {"time_ms", 2000}, {"exposure_ms", 5}}),
        parse_obj({{"c", "x"}, {"z", 1.0}, {"t", 2}, {"exposure_ms", -1}}),
    };
    const auto index = index_plane_metadata(records);
    const std::vector<PlaneMapping> mapping = {{{0, 0, 0}, {1, 0, 0}},
                                               {{0, 0, 1}, {0, 0, 1}},
                                               {{0, 0, 2}, {0, 0, 2}},
                                               {{0, 0, 2}, {2, 0, 2}}};
    const auto timing = plane_timing(mapping, image, index);
    ASSERT_EQ(timing.size(), 4u);
    EXPECT_EQ(timing[0].delta_t_s, 1.5);
    EXPECT_EQ(timing[0].exposure_s, 0.02);
    EXPECT_EQ(timing[1].delta_t_s, 2.0);
    EXPECT_FALSE(timing[1].exposure_s); // no "c" in a two-channel image
    EXPECT_EQ(timing[2].delta_t_s, 2.0 * 0.5 + 0.0);
    EXPECT_FALSE(timing[2].exposure_s);
    EXPECT_EQ(timing[3].exposure_s, 0.04); // the channel's own exposure
    ExportedImage e;
    e.image = &image;
    e.channels = {0, 2};
    e.size_z = 1;
    e.size_t = 3;
    std::uint64_t budget = kMaxEnumeratedPlanes;
    const auto all = plane_mapping(e, budget);
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[1].output, (PlaneCzt{1, 0, 0}));
    EXPECT_EQ(all[1].source, (PlaneCzt{2, 0, 0}));
    e.size_t = 2;
    EXPECT_TRUE(plane_mapping(e, budget).empty());
    // The document-wide cap: a header declaring billions of planes enumerates none.
    image.size_t = 3'000'000;
    e.size_t = image.size_t;
    budget = kMaxEnumeratedPlanes;
    EXPECT_TRUE(plane_mapping(e, budget).empty());
}

TEST(OmeXmlRois, ShapesNamesAndSkips) {
    const auto frame = [](core::json::Value center, core::json::Value box, core::json::Value pts) {
        return core::json::Array{
            parse_obj({{"center", center}, {"box_size", box}, {"base_points", pts}})};
    };
    const core::json::Array c{10, 20};
    const core::json::Array b{4, 6};
    const core::json::Array four{core::json::Array{0, 0},   core::json::Array{"t", 1},
                                 core::json::Array{3},      core::json::Array{5, 5, 9},
                                 core::json::Array{0.5, 2}, core::json::Array{1, 1}};
    const struct {
        core::json::Value region;
        const char* shape; // nullptr: skipped
        const char* first_attr;
    } cases[] = {
        {parse_obj({{"keyframes", frame(c, b, core::json::Array{})}, {"shape", "circle"}}),
         "Ellipse", "RadiusX=2"},
        {parse_obj({{"keyframes", frame(c, b, core::json::Array{})}, {"shape", "Rectangle"}}),
         "Point", "X=10"},
        {parse_obj({{"keyframes", frame(c, core::json::Array{4}, core::json::Array{})},
                    {"shape", "rectangle"}}),
         "Point", "X=10"},
        {parse_obj(
             {{"keyframes", frame(core::json::Array{1}, core::json::Array{4}, core::json::Array{})},
              {"shape", "rectangle"}}),
         nullptr, ""},
        {parse_obj({{"keyframes", frame(core::json::Array{}, core::json::Array{}, four)}}),
         "Polygon", "Points=0,0 5,5 0.5,2 1,1"},
        {parse_obj({{"keyframes", frame(core::json::Array{}, core::json::Array{}, four)},
                    {"shape", "line"}}),
         "Line", "X2=5"},
        {parse_obj({{"keyframes", core::json::Array{}}}), nullptr, ""},
        {parse_obj({{"keyframes", "x"}}), nullptr, ""},
    };
    for (const auto& k : cases) {
        std::uint64_t count = 0;
        const auto r = convert_roi(k.region, 1, count);
        if (!k.shape) {
            EXPECT_FALSE(r);
            EXPECT_EQ(count, 0u);
            continue;
        }
        ASSERT_TRUE(r) << k.shape;
        EXPECT_EQ(r->shape, k.shape);
        EXPECT_EQ(r->id, "ROI:1:0");
        std::string attrs;
        for (const auto& [n, v] : r->attributes)
            attrs += n + "=" + v + ";";
        EXPECT_NE(attrs.find(k.first_attr), std::string::npos) << attrs;
    }
    std::uint64_t count = 0;
    auto named = convert_roi(
        parse_obj({{"keyframes", frame(c, b, core::json::Array{})}, {"label", ""}, {"id", 7}}), 0,
        count);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->name, "");
    auto float_id = convert_roi(
        parse_obj({{"keyframes", frame(c, b, core::json::Array{})}, {"id", 7.0}}), 0, count);
    ASSERT_TRUE(float_id);
    EXPECT_FALSE(float_id->name);
    EXPECT_EQ(float_id->id, "ROI:0:1");
}

} // namespace
} // namespace tarnwhistle::ometiff::omexml
