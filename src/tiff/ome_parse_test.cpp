#include "tiff/ome_parse.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tiff/ome_test_support.hpp"

namespace tarnwhistle::tiff::ome {
namespace {

using namespace test_support;

TEST(OmeParse, RootElementAndDocumentIdentity) {
    struct Case {
        std::string text;
        bool parses;
        std::optional<std::string> namespace_;
    };
    const Case cases[] = {
        {"<o:OME xmlns:o=\"urn:any\"/>", true, "urn:any"},
        {"<OME xmlns=\"" + std::string(ome_2016) + "\"/>", true, std::string(ome_2016)},
        {"<OME/>", true, std::nullopt},
        {"\xEF\xBB\xBF<OME/>", true, std::nullopt},
        {"<!DOCTYPE OME [<!ENTITY c \"me\">]><OME Creator=\"&c;\"/>", true, std::nullopt},
        {"<Ome/>", false, std::nullopt},
        {"<OMEX/>", false, std::nullopt},
        {"<OME>", false, std::nullopt},
        {"", false, std::nullopt},
        {"<x:OME/>", false, std::nullopt}, // undeclared prefix: not well-formed
    };
    for (const auto& c : cases) {
        const auto doc = parse_ome_xml(c.text);
        ASSERT_EQ(doc.has_value(), c.parses) << c.text;
        if (doc) {
            EXPECT_EQ(doc->namespace_, c.namespace_) << c.text;
        }
    }

    const auto doc = parse_or_fail(
        "<OME UUID=\" urn:uuid:1 \" Creator=\"\"><BinaryOnly MetadataFile=\"m.companion.ome\" "
        "UUID=\"urn:uuid:2\"/></OME>");
    EXPECT_EQ(doc.uuid, "urn:uuid:1");
    EXPECT_EQ(doc.creator, std::nullopt);
    ASSERT_TRUE(doc.binary_only);
    EXPECT_EQ(doc.binary_only->metadata_file, "m.companion.ome");
    EXPECT_EQ(doc.binary_only->uuid, "urn:uuid:2");
    EXPECT_FALSE(parse_or_fail("<OME><BinaryOnly UUID=\"u\"/></OME>").binary_only);
}

TEST(OmeParse, HostileDocumentsFailFast) {
    // Entity expansion is bounded by the XML engine; the declaration itself is accepted.
    std::string laughs = "<!DOCTYPE OME [<!ENTITY l0 \"lollollollollollollollollollol\">";
    for (int i = 1; i <= 9; ++i) {
        laughs += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            laughs += "&l" + std::to_string(i - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><OME Creator=\"&l9;\"/>";
    std::string quadratic =
        "<!DOCTYPE OME [<!ENTITY big \"" + std::string(50000, 'x') + "\">]><OME>";
    for (int i = 0; i < 1000; ++i)
        quadratic += "<Image Name=\"&big;\"/>";
    quadratic += "</OME>";
    std::string deep = "<OME>";
    for (int i = 0; i < 100000; ++i)
        deep += "<Image>";
    for (int i = 0; i < 100000; ++i)
        deep += "</Image>";
    deep += "</OME>";
    const std::string external =
        "<!DOCTYPE OME [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><OME Creator=\"&e;\"/>";

    for (const std::string* text :
         std::vector<const std::string*>{&laughs, &quadratic, &deep, &external}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(parse_ome_xml(*text).has_value());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)); // hang guard only
    }
}

TEST(OmeParse, ImagesWithoutPixelsLeaveNoTrace) {
    const auto doc = parse_or_fail(ome_text("<Image ID=\"a\"/>"
                                            "<Image ID=\"b\"><Pixels SizeX=\"2\"/></Image>"
                                            "<Image ID=\"c\"><Description>x</Description></Image>"
                                            "<Image ID=\"d\"><Pixels/></Image>"));
    ASSERT_EQ(doc.images.size(), 2u);
    EXPECT_EQ(doc.images[0].id, "b");
    EXPECT_EQ(doc.images[0].pixels.size_x, 2u);
    EXPECT_EQ(doc.images[1].id, "d");
}

TEST(OmeParse, SizesAndUnsignedNumbers) {
    struct Case {
        const char* attributes;
        std::uint32_t size_x;
        std::uint32_t size_z;
    };
    const Case cases[] = {
        {"", 0, 1},
        {"SizeX=\"abc\" SizeZ=\"0\"", 0, 1},
        {"SizeX=\"-5\" SizeZ=\"-1\"", 0, 1},
        {"SizeX=\"+7\" SizeZ=\"+3\"", 7, 3},
        {"SizeX=\" 12 \" SizeZ=\"\t4\n\"", 12, 4},
        {"SizeX=\"4294967295\" SizeZ=\"4294967296\"", 4294967295u, 1},
        {"SizeX=\"1.0\" SizeZ=\"0x10\"", 0, 1},
        {"SizeX=\"\" SizeZ=\"\xC2\xA0"
         "5\xE3\x80\x80\"",
         0, 5}, // Unicode white space trims
    };
    for (const auto& c : cases) {
        const auto image = one_image(c.attributes);
        EXPECT_EQ(image.pixels.size_x, c.size_x) << c.attributes;
        EXPECT_EQ(image.pixels.size_z, c.size_z) << c.attributes;
        EXPECT_EQ(image.pixels.size_c, 1u);
        EXPECT_EQ(image.pixels.size_t, 1u);
    }
}

TEST(OmeParse, PixelAttributesDefaultsAndBooleans) {
    const auto bare = one_image("");
    EXPECT_EQ(bare.pixels.dimension_order, "XYZCT");
    EXPECT_EQ(bare.pixels.pixel_type, "");
    EXPECT_FALSE(bare.pixels.big_endian);
    EXPECT_FALSE(bare.pixels.interleaved);
    EXPECT_FALSE(bare.pixels.metadata_only);

    const auto image = one_image(
        "DimensionOrder=\"xyzct\" PixelType=\"int8\" SignificantBits=\"12\"", "<MetadataOnly/>");
    EXPECT_EQ(image.pixels.dimension_order, "xyzct");
    EXPECT_EQ(image.pixels.pixel_type, "int8");
    EXPECT_EQ(image.pixels.significant_bits, 12u);
    EXPECT_TRUE(image.pixels.metadata_only);
    EXPECT_EQ(one_image("Type=\"uint16\" PixelType=\"int8\"").pixels.pixel_type, "uint16");
    EXPECT_EQ(one_image("Type=\" \" PixelType=\"int8\"").pixels.pixel_type, "int8");

    struct Case {
        const char* value;
        std::optional<bool> parsed;
    };
    const Case cases[] = {{"true", true}, {" true ", true}, {"TRUE", false}, {"1", false},
                          {"", false},    {"false", false}, {"yes", false}};
    for (const auto& c : cases) {
        const std::string attributes =
            std::string("BigEndian=\"") + c.value + "\" Interleaved=\"" + c.value + "\"";
        const auto p = one_image(attributes).pixels;
        EXPECT_EQ(p.big_endian, c.parsed) << c.value;
        EXPECT_EQ(p.interleaved, c.parsed) << c.value;
    }
}

TEST(OmeParse, QuantitiesConvertOrDropWithTheirUnit) {
    struct Case {
        std::string attributes;
        std::optional<double> physical_x_um;
        std::optional<double> time_increment_s;
    };
    const Case cases[] = {
        {"PhysicalSizeX=\"0.5\" PhysicalSizeXUnit=\"nm\"", 0.0005, std::nullopt},
        {"PhysicalSizeX=\"0.5\" PhysicalSizeXUnit=\"NM\"", std::nullopt, std::nullopt},
        {"PhysicalSizeX=\"0.5\" PhysicalSizeXUnit=\"\"", std::nullopt, std::nullopt},
        {"PhysicalSizeX=\"0.5\"", 0.5, std::nullopt},
        {"PhysicalSizeX=\"inf\"", std::nullopt, std::nullopt},
        {"PhysicalSizeX=\"1e308\" PhysicalSizeXUnit=\"km\"", std::nullopt, std::nullopt},
        {"PhysicalSizeX=\"-2\" PhysicalSizeXUnit=\"mm\"", -2000.0, std::nullopt},
        {"PhysicalSizeXUnit=\"mm\" TimeIncrement=\"2\" TimeIncrementUnit=\"min\"", std::nullopt,
         120.0},
        {"TimeIncrement=\"0\"", std::nullopt, 0.0},
        {"TimeIncrement=\"2\" TimeIncrementUnit=\"minutes\"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto p = one_image(c.attributes).pixels;
        EXPECT_EQ(p.physical_size_x_um, c.physical_x_um) << c.attributes;
        EXPECT_EQ(p.time_increment_s, c.time_increment_s) << c.attributes;
    }

    const auto image = one_image(
        "", "<Channel ExcitationWavelength=\"0.5\" ExcitationWavelengthUnit=\"um\" "
            "EmissionWavelength=\"488\" PinholeSize=\"50\" PinholeSizeUnit=\"nm\"/>"
            "<Channel ExcitationWavelength=\"5000\" ExcitationWavelengthUnit=\"\xC3\x85\" "
            "EmissionWavelength=\"488\" EmissionWavelengthUnit=\"Nm\"/>"
            "<Plane DeltaT=\"250\" DeltaTUnit=\"ms\" ExposureTime=\"3\" PositionX=\"1\" "
            "PositionXUnit=\"mm\" PositionY=\"2\" PositionZ=\"x\"/>");
    const auto& channels = image.pixels.channels;
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels[0].excitation_nm, 500.0);
    EXPECT_EQ(channels[0].emission_nm, 488.0);
    EXPECT_EQ(channels[0].pinhole_size_um, 0.05);
    EXPECT_DOUBLE_EQ(*channels[1].excitation_nm, 500.0);
    EXPECT_EQ(channels[1].emission_nm, std::nullopt);
    ASSERT_EQ(image.pixels.planes.size(), 1u);
    const OmePlane& plane = image.pixels.planes[0];
    EXPECT_EQ(plane.delta_t_s, 0.25);
    EXPECT_EQ(plane.exposure_time_s, 3.0);
    EXPECT_EQ(plane.position_x_um, 1000.0);
    EXPECT_EQ(plane.position_y_um, 2.0);
    EXPECT_EQ(plane.position_z_um, std::nullopt);
}

TEST(OmeParse, ChannelColorPattern) {
    struct Case {
        const char* value;
        std::optional<std::int32_t> color;
    };
    const Case cases[] = {
        {"-1", -1},
        {"4294967295", -1},
        {"+255", 255},
        {"-16776961", -16776961},
        {"4278190335", -16776961},
        {"0xFF0000FF", std::nullopt},
        {"#FF0000", std::nullopt},
        {"1.5", std::nullopt},
        {"4294967296", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto image = one_image("", std::string("<Channel Color=\"") + c.value + "\"/>");
        ASSERT_EQ(image.pixels.channels.size(), 1u);
        EXPECT_EQ(image.pixels.channels[0].color, c.color) << c.value;
    }
}

TEST(OmeParse, ChannelReferencesAndDefaults) {
    const auto image = one_image(
        "", "<Channel ID=\"Channel:0\" Name=\" DAPI \" SamplesPerPixel=\"0\" Fluor=\"DAPI\" "
            "AcquisitionMode=\"WideField\" IlluminationType=\"Epifluorescence\" "
            "ContrastMethod=\"Fluorescence\">"
            "<LightPath><EmissionFilterRef ID=\"F:1\"/><EmissionFilterRef/>"
            "<ExcitationFilterRef ID=\"F:0\"/><EmissionFilterRef ID=\"F:2\"/></LightPath>"
            "<LightPath><EmissionFilterRef ID=\"F:9\"/></LightPath>"
            "<FilterSetRef ID=\"FS:0\"/><AnnotationRef ID=\"A:1\"/><AnnotationRef ID=\"\"/>"
            "</Channel><Channel SamplesPerPixel=\"3\"/>");
    ASSERT_EQ(image.pixels.channels.size(), 2u);
    const OmeChannel& c = image.pixels.channels[0];
    EXPECT_EQ(c.id, "Channel:0");
    EXPECT_EQ(c.name, "DAPI");
    EXPECT_EQ(c.samples_per_pixel, 1u);
    EXPECT_EQ(c.fluor, "DAPI");
    EXPECT_EQ(c.acquisition_mode, "WideField");
    EXPECT_EQ(c.illumination_type, "Epifluorescence");
    EXPECT_EQ(c.contrast_method, "Fluorescence");
    EXPECT_EQ(c.emission_filter_refs, (std::vector<std::string>{"F:1", "F:2"}));
    EXPECT_EQ(c.filter_set_ref, "FS:0");
    EXPECT_EQ(c.annotation_refs, std::vector<std::string>{"A:1"});
    EXPECT_EQ(image.pixels.channels[1].samples_per_pixel, 3u);
    EXPECT_FALSE(image.pixels.channels[1].id);
}

TEST(OmeParse, TiffDataEntries) {
    const auto image = one_image(
        "", "<TiffData IFD=\"5\" FirstC=\"1\" FirstZ=\"2\" FirstT=\"3\" PlaneCount=\"x\" "
            "NumPlanes=\"3\"><UUID FileName=\"sub/b.ome.tif\">urn:uuid:b</UUID></TiffData>"
            "<TiffData FileName=\"ignored.tif\"/>"
            "<TiffData PlaneCount=\"2\" NumPlanes=\"9\"><UUID> </UUID></TiffData>");
    const auto& entries = image.pixels.tiff_data;
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].ifd, 5u);
    EXPECT_EQ(entries[0].first_c, 1u);
    EXPECT_EQ(entries[0].first_z, 2u);
    EXPECT_EQ(entries[0].first_t, 3u);
    EXPECT_EQ(entries[0].plane_count, 3u);
    EXPECT_EQ(entries[0].uuid, "urn:uuid:b");
    EXPECT_EQ(entries[0].file_name, "sub/b.ome.tif");
    EXPECT_FALSE(entries[1].ifd);
    EXPECT_FALSE(entries[1].plane_count);
    EXPECT_FALSE(entries[1].uuid);
    EXPECT_FALSE(entries[1].file_name);
    EXPECT_EQ(entries[2].plane_count, 2u);
    EXPECT_FALSE(entries[2].uuid);
}

TEST(OmeParse, ImageFieldsAndInstruments) {
    const auto doc = parse_or_fail(ome_text(
        "<Instrument ID=\"Instrument:0\"><Microscope Manufacturer=\"Zeiss\" Model=\"Axio\"/>"
        "<Detector ID=\"D:0\" Type=\"CCD\"/><Detector ID=\"D:1\" Model=\"X\" Manufacturer=\"M\"/>"
        "<Objective ID=\"O:0\" Model=\"Plan\" Immersion=\"Oil\" NominalMagnification=\"63\" "
        "LensNA=\"1.4\"/><Filter ID=\"F:0\"><TransmittanceRange CutIn=\"0.5\" CutInUnit=\"um\" "
        "CutOut=\"550\"/></Filter><Filter ID=\"F:1\"/>"
        "<FilterSet ID=\"FS:0\"><ExcitationFilterRef ID=\"F:9\"/><EmissionFilterRef ID=\"F:0\"/>"
        "</FilterSet></Instrument>" +
        image_text("", "",
                   "<AcquiredDate>2020-01-01</AcquiredDate><Description>  a <b>bold</b> "
                   "<![CDATA[<x>]]> </Description><InstrumentRef ID=\"Instrument:0\"/>"
                   "<ObjectiveSettings ID=\"O:0\"/><AnnotationRef ID=\"A:0\"/>")));
    ASSERT_EQ(doc.instruments.size(), 1u);
    const OmeInstrument& instrument = doc.instruments[0];
    EXPECT_EQ(instrument.microscope_manufacturer, "Zeiss");
    EXPECT_EQ(instrument.microscope_model, "Axio");
    ASSERT_EQ(instrument.detectors.size(), 2u);
    EXPECT_EQ(instrument.detectors[0].type, "CCD");
    EXPECT_EQ(instrument.detectors[1].manufacturer, "M");
    ASSERT_EQ(instrument.objectives.size(), 1u);
    EXPECT_EQ(instrument.objectives[0].nominal_magnification, 63.0);
    EXPECT_EQ(instrument.objectives[0].lens_na, 1.4);
    EXPECT_EQ(instrument.objectives[0].immersion, "Oil");
    ASSERT_EQ(instrument.filters.size(), 2u);
    EXPECT_EQ(instrument.filters[0].cut_in_nm, 500.0);
    EXPECT_EQ(instrument.filters[0].cut_out_nm, 550.0);
    EXPECT_FALSE(instrument.filters[1].cut_in_nm);
    ASSERT_EQ(instrument.filter_sets.size(), 1u);
    EXPECT_EQ(instrument.filter_sets[0].emission_filter_refs, std::vector<std::string>{"F:0"});

    const OmeImage& image = doc.images.at(0);
    EXPECT_EQ(image.acquisition_date, "2020-01-01");
    EXPECT_EQ(image.description, "a bold <x>");
    EXPECT_EQ(image.instrument_ref, "Instrument:0");
    EXPECT_EQ(image.objective_settings_ref, "O:0");
    EXPECT_EQ(image.annotation_refs, std::vector<std::string>{"A:0"});
    EXPECT_EQ(one_image("", "",
                        "<AcquisitionDate>b</AcquisitionDate><AcquiredDate>a"
                        "</AcquiredDate>")
                  .acquisition_date,
              "b");
}

std::vector<OmeAnnotation> annotations_of(std::string_view body) {
    return parse_or_fail(
               ome_text("<StructuredAnnotations>" + std::string(body) + "</StructuredAnnotations>"))
        .annotations;
}

TEST(OmeParse, MapAnnotationValues) {
    const auto list = annotations_of(
        "<MapAnnotation ID=\"A:0\" Namespace=\"ns\"><Value><M K=\"a\">1</M><M K=\"b\">2</M>"
        "<M K=\"a\">3</M><M>no key</M><M K=\"e\"/></Value></MapAnnotation>"
        "<MapAnnotation/><Other:XAnnotation xmlns:Other=\"urn:o\" ID=\"A:2\"/>");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].kind, "MapAnnotation");
    EXPECT_EQ(list[0].id, "A:0");
    EXPECT_EQ(list[0].namespace_, "ns");
    core::json::Object expected;
    expected.push_back("a", "3");
    expected.push_back("b", "2");
    expected.push_back("", "no key");
    expected.push_back("e", "");
    EXPECT_EQ(list[0].value, core::json::Value(expected));
    EXPECT_EQ(list[1].value, core::json::Value(core::json::Object{}));
    EXPECT_EQ(list[1].id, "");
    EXPECT_EQ(list[2].kind, "XAnnotation");
    EXPECT_TRUE(list[2].value.is_null());
}

TEST(OmeParse, TextAnnotationValuesAreCapped) {
    const std::string ascii(5000, 'a');
    // 4,095 ASCII bytes then a two-byte character: the cut falls inside it and moves back.
    const std::string split = std::string(4095, 'b') + "\xC3\xA9" + "tail";
    const auto list = annotations_of(
        "<CommentAnnotation><Value>" + ascii +
        "</Value></CommentAnnotation>"
        "<CommentAnnotation><Value>" +
        split +
        "</Value></CommentAnnotation>"
        "<XMLAnnotation><Value><a>one</a> <b>two<c>three</c></b></Value></XMLAnnotation>"
        "<CommentAnnotation><Value>  </Value></CommentAnnotation>"
        "<TagAnnotation/><LongAnnotation><Value>" +
        std::string(4096, 'c') + "</Value></LongAnnotation>");
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(*list[0].value.as_string(), std::string(4096, 'a') + "\xE2\x80\xA6");
    EXPECT_EQ(*list[1].value.as_string(), std::string(4095, 'b') + "\xE2\x80\xA6");
    EXPECT_EQ(*list[2].value.as_string(), "one twothree");
    EXPECT_TRUE(list[3].value.is_null());
    EXPECT_TRUE(list[4].value.is_null());
    EXPECT_EQ(*list[5].value.as_string(), std::string(4096, 'c'));
}

TEST(OmeParse, ModuloAnnotations) {
    const std::string modulo =
        "<Value><Modulo namespace=\"x\"><ModuloAlongC Type=\"lifetime\" Unit=\"ps\" "
        "Start=\"0\" Step=\"500\" End=\"1500\"/><ModuloAlongQ Start=\"1\"/>"
        "<ModuloAlongT TypeDescription=\"phase\"><Label>a</Label><Label Text=\"b\"/>"
        "<Label> </Label><Label Text=\"x\">c</Label></ModuloAlongT></Modulo></Value>";
    const auto list = annotations_of(
        "<XMLAnnotation Namespace=\"openmicroscopy.org/omero/dimension/modulo\">" + modulo +
        "</XMLAnnotation><XMLAnnotation Namespace=\"openmicroscopy.org/omero/dimension/modulo/\">" +
        modulo +
        "</XMLAnnotation><XMLAnnotation "
        "Namespace=\"openmicroscopy.org/omero/dimension/Modulo\">" +
        modulo +
        "</XMLAnnotation><XMLAnnotation "
        "Namespace=\"openmicroscopy.org/omero/dimension/modulo\"/>");
    ASSERT_EQ(list.size(), 4u);
    ASSERT_EQ(list[0].modulo.size(), 2u);
    const OmeModulo& c = list[0].modulo[0];
    EXPECT_EQ(c.axis, 'C');
    EXPECT_EQ(c.type, "lifetime");
    EXPECT_EQ(c.unit, "ps");
    EXPECT_EQ(c.start, 0.0);
    EXPECT_EQ(c.step, 500.0);
    EXPECT_EQ(c.end, 1500.0);
    EXPECT_TRUE(c.labels.empty());
    const OmeModulo& t = list[0].modulo[1];
    EXPECT_EQ(t.axis, 'T');
    EXPECT_EQ(t.type_description, "phase");
    EXPECT_EQ(t.labels, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(list[1].modulo.empty());
    EXPECT_TRUE(list[2].modulo.empty());
    EXPECT_TRUE(list[3].modulo.empty());
}

// OME-XML as python3-tifffile 2023.2.3 writes it (its ImageDescription of an OME-TIFF).
TEST(OmeParse, TifffileDocuments) {
    const auto stack = parse_or_fail(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><OME "
        "xmlns=\"http://www.openmicroscopy.org/Schemas/OME/2016-06\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xsi:schemaLocation=\"http://www.openmicroscopy.org/Schemas/OME/2016-06 "
        "http://www.openmicroscopy.org/Schemas/OME/2016-06/ome.xsd\" "
        "UUID=\"urn:uuid:08edecf4-fa58-11f1-baa9-02fc00000001\"  Creator=\"tifffile.py "
        "2023.2.3\"><Image ID=\"Image:0\" Name=\"stack\"><Pixels ID=\"Pixels:0\" "
        "DimensionOrder=\"XYCZT\" Type=\"uint16\" SizeX=\"6\" SizeY=\"8\" SizeC=\"2\" "
        "SizeZ=\"4\" SizeT=\"3\" PhysicalSizeX=\"0.25\" PhysicalSizeXUnit=\"\xC2\xB5m\" "
        "PhysicalSizeY=\"0.5\" PhysicalSizeZ=\"2.0\" PhysicalSizeZUnit=\"nm\" "
        "TimeIncrement=\"1.5\" TimeIncrementUnit=\"min\"><Channel ID=\"Channel:0:0\" "
        "SamplesPerPixel=\"1\" Name=\"DAPI\"><LightPath/></Channel><Channel "
        "ID=\"Channel:0:1\" SamplesPerPixel=\"1\" Name=\"GFP\"><LightPath/></Channel><TiffData "
        "IFD=\"0\" PlaneCount=\"24\"/></Pixels></Image></OME>");
    EXPECT_EQ(stack.namespace_, "http://www.openmicroscopy.org/Schemas/OME/2016-06");
    EXPECT_EQ(stack.uuid, "urn:uuid:08edecf4-fa58-11f1-baa9-02fc00000001");
    EXPECT_EQ(stack.creator, "tifffile.py 2023.2.3");
    ASSERT_EQ(stack.images.size(), 1u);
    const OmeImage& image = stack.images[0];
    EXPECT_EQ(image.name, "stack");
    const OmePixels& p = image.pixels;
    EXPECT_EQ(p.dimension_order, "XYCZT");
    EXPECT_EQ(p.pixel_type, "uint16");
    EXPECT_EQ(p.size_x, 6u);
    EXPECT_EQ(p.size_y, 8u);
    EXPECT_EQ(p.size_c, 2u);
    EXPECT_EQ(p.size_z, 4u);
    EXPECT_EQ(p.size_t, 3u);
    EXPECT_EQ(p.physical_size_x_um, 0.25);
    EXPECT_EQ(p.physical_size_y_um, 0.5);
    EXPECT_EQ(p.physical_size_z_um, 0.002);
    EXPECT_EQ(p.time_increment_s, 90.0);
    ASSERT_EQ(p.channels.size(), 2u);
    EXPECT_EQ(p.channels[1].name, "GFP");
    ASSERT_EQ(p.tiff_data.size(), 1u);
    EXPECT_EQ(p.tiff_data[0].ifd, 0u);
    EXPECT_EQ(p.tiff_data[0].plane_count, 24u);

    const auto planar_rgb = parse_or_fail(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><OME "
        "xmlns=\"http://www.openmicroscopy.org/Schemas/OME/2016-06\" "
        "UUID=\"urn:uuid:08ee5aea-fa58-11f1-baa9-02fc00000001\"  Creator=\"tifffile.py "
        "2023.2.3\"><Image ID=\"Image:0\" Name=\"Image0\"><Pixels ID=\"Pixels:0\" "
        "DimensionOrder=\"XYCZT\" Type=\"uint8\" SizeX=\"6\" SizeY=\"8\" SizeC=\"3\" "
        "SizeZ=\"1\" SizeT=\"1\" Interleaved=\"false\"><Channel ID=\"Channel:0:0\" "
        "SamplesPerPixel=\"3\"><LightPath/></Channel><TiffData IFD=\"0\" "
        "PlaneCount=\"1\"/></Pixels></Image></OME>");
    ASSERT_EQ(planar_rgb.images.size(), 1u);
    EXPECT_EQ(planar_rgb.images[0].pixels.interleaved, false);
    EXPECT_EQ(planar_rgb.images[0].pixels.channels.at(0).samples_per_pixel, 3u);
}

} // namespace
} // namespace tarnwhistle::tiff::ome
