#include "tiff/tiff_dataset.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/assurance/test_support.hpp"
#include "core/source/mem_fs.hpp"
#include "core/testing/python_fixtures.hpp"
#include "tiff/dataset_info.hpp"
#include "tiff/format.hpp"
#include "tiff/test_tiff_builder.hpp"

namespace tarnwhistle::tiff {
namespace {

using testing::TiffBuilder;

struct PageSpec {
    std::uint32_t width = 4;
    std::uint32_t height = 2;
    std::uint8_t fill = 0;
    // When set, the strip's offset and byte counts as stored (the pixels are still appended).
    std::optional<std::vector<std::uint64_t>> offsets{};
    std::optional<std::vector<std::uint64_t>> counts{};
    bool reduced = false;
    std::uint64_t bits = 8; // BitsPerSample as stored
};

// Grey uint8 pages, one strip each, pixel i of page p holding fill + i; chained in order.
std::vector<std::uint8_t> grey_tiff(const std::vector<PageSpec>& pages, bool big = false) {
    TiffBuilder b(big);
    std::uint64_t next = 0;
    for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
        std::vector<std::uint8_t> pixels(std::size_t{it->width} * it->height);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint8_t>(it->fill + i);
        std::uint64_t at = b.append(pixels);
        std::vector<TiffBuilder::Entry> entries;
        if (it->reduced) entries.push_back(b.num(254, 4, {1}));
        entries.push_back(b.num(256, 4, {it->width}));
        entries.push_back(b.num(257, 4, {it->height}));
        entries.push_back(b.num(258, 3, {it->bits}));
        entries.push_back(b.num(259, 3, {1}));
        entries.push_back(b.num(262, 3, {1}));
        entries.push_back(b.num(273, 4, it->offsets.value_or(std::vector<std::uint64_t>{at})));
        entries.push_back(b.num(277, 3, {1}));
        entries.push_back(b.num(278, 4, {it->height}));
        entries.push_back(b.num(279, 4,
                                it->counts.value_or(std::vector<std::uint64_t>{
                                    std::uint64_t{it->width} * it->height})));
        next = b.ifd(entries, next);
    }
    b.set_first(next);
    return b.data;
}

core::Result<core::DatasetPtr> open_bytes(const std::vector<std::uint8_t>& bytes,
                                          std::string name = "a.tif") {
    auto source = core::testing::source_of(bytes, name);
    return lib::open(core::source::single_file_request(name, source));
}

// Two grey 4×2 pages whose first carries `description` as its ImageDescription.
std::vector<std::uint8_t> described_tiff(const std::string& description) {
    TiffBuilder b;
    std::uint64_t next = 0;
    for (int page = 1; page >= 0; --page) {
        std::vector<std::uint8_t> pixels(8, static_cast<std::uint8_t>(page * 50));
        std::uint64_t at = b.append(pixels);
        std::vector<TiffBuilder::Entry> entries{b.num(256, 4, {4}), b.num(257, 4, {2}),
                                                b.num(258, 3, {8}), b.num(259, 3, {1}),
                                                b.num(262, 3, {1})};
        if (page == 0) {
            std::vector<std::uint8_t> text(description.begin(), description.end());
            text.push_back(0);
            entries.push_back({270, 2, text.size(), text});
        }
        entries.push_back(b.num(273, 4, {at}));
        entries.push_back(b.num(277, 3, {1}));
        entries.push_back(b.num(278, 4, {2}));
        entries.push_back(b.num(279, 4, {8}));
        next = b.ifd(entries, next);
    }
    b.set_first(next);
    return b.data;
}

constexpr std::string_view kOmeThreePlanes =
    R"(<?xml version="1.0"?><OME xmlns="http://www.openmicroscopy.org/Schemas/OME/2016-06">)"
    R"(<Image ID="Image:0"><Pixels ID="Pixels:0" DimensionOrder="XYZCT" Type="uint8" SizeX="4" )"
    R"(SizeY="2" SizeZ="3" SizeC="1" SizeT="1"><Channel ID="Channel:0:0" SamplesPerPixel="1"/>)"
    R"(<TiffData IFD="0" PlaneCount="2"/></Pixels></Image></OME>)";

TEST(TiffDataset, OmePlanesWithoutTiffDataAreNotedAndReported) {
    auto ds = open_bytes(described_tiff(std::string(kOmeThreePlanes)), "a.ome.tif");
    ASSERT_TRUE(ds) << core::error::display_error(ds.error());
    auto info = (*ds)->info();
    EXPECT_EQ(info->format_version, "6.0; OME-XML 2016-06");
    ASSERT_EQ(info->images.size(), 1u);
    EXPECT_EQ(info->images[0].size_z, 3u);
    EXPECT_EQ(info->notes[0], "TIFF sub-format: ome-tiff");
    EXPECT_NE(std::find(info->notes.begin(), info->notes.end(),
                        "image 0: 1 of 3 planes have no TiffData entry (reads of them fail; see "
                        "`check`)"),
              info->notes.end());
    auto second = (*ds)->read_plane(0, {0, 1, 0});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->data.data()[0], 50);
    auto third = (*ds)->read_plane(0, {0, 2, 0});
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error().kind(), core::ErrorKind::Corrupt);
    auto report = (*ds)->check();
    ASSERT_EQ(report->findings.size(), 1u);
    EXPECT_EQ(report->findings[0].code, "missing_planes");
    EXPECT_EQ(report->findings[0].message, "image 0: 1 plane(s) are not mapped to any IFD");
    auto entries = (*ds)->entries();
    EXPECT_EQ((*entries)[1].name, "ome-xml");
}

TEST(TiffDataset, OmeXmlThatDoesNotParseKeepsTheFlavourAndReadsPages) {
    auto ds = open_bytes(described_tiff("<OME xmlns=\"x\"><Image"), "a.ome.tif");
    ASSERT_TRUE(ds) << core::error::display_error(ds.error());
    auto info = (*ds)->info();
    EXPECT_EQ(info->format_version, "6.0; OME-XML unknown schema");
    EXPECT_EQ(info->notes[0], "TIFF sub-format: ome-tiff");
    EXPECT_EQ(info->images[0].size_z, 2u);
}

TEST(TiffDataset, PagesOfOneGeometryAreZPlanesWithThePageOrderNote) {
    auto ds = open_bytes(grey_tiff({{4, 2, 0}, {4, 2, 10}, {4, 2, 20}}));
    ASSERT_TRUE(ds) << core::error::display_error(ds.error());
    auto info = (*ds)->info();
    ASSERT_TRUE(info);
    ASSERT_EQ(info->images.size(), 1u);
    const auto& image = info->images[0];
    EXPECT_EQ(image.size_x, 4u);
    EXPECT_EQ(image.size_y, 2u);
    EXPECT_EQ(image.size_z, 3u);
    EXPECT_EQ(image.size_c, 1u);
    EXPECT_EQ(info->plane_count, 3u);
    EXPECT_EQ(info->format_version, "6.0");
    ASSERT_EQ(info->notes.size(), 2u);
    EXPECT_EQ(info->notes[0], "TIFF sub-format: plain");
    EXPECT_EQ(info->notes[1], "no metadata describes the page order: pages with identical "
                              "geometry are exposed as Z planes of one image");
    auto plane = (*ds)->read_plane(0, {0, 2, 0});
    ASSERT_TRUE(plane);
    EXPECT_EQ(plane->data.size(), 8u);
    EXPECT_EQ(plane->data.data()[0], 20);
    EXPECT_EQ(plane->data.data()[7], 27);
    auto region = (*ds)->read_region_level(0, {0, 1, 0}, 0, {1, 1, 3, 1});
    ASSERT_TRUE(region);
    EXPECT_EQ(std::vector<std::uint8_t>(region->data.data(), region->data.data() + 3),
              (std::vector<std::uint8_t>{15, 16, 17}));
    EXPECT_TRUE((*ds)->assurance().has_value());
}

// Caught: a page that does not decode was dropped without a word, so every plane after it moved
// up one z while the assurance still said "validated".
TEST(TiffDataset, SkippedPagesAreNotedAndKeepTheAssuranceFromValidated) {
    struct Case {
        std::vector<std::uint64_t> bits; // BitsPerSample of each page, fill 10 × page
        std::uint32_t size_z;
        std::uint8_t first_fill; // pixel 0 of plane z = 0
        std::string note;        // "" when no page is skipped
    };
    const std::vector<Case> cases{
        {{8, 8, 8, 8, 8}, 5, 0, ""},
        {{0, 8, 8, 8, 8}, 4, 10, "1 page(s) skipped: page 0"},
        {{8, 8, 0, 0, 0}, 2, 0, "3 page(s) skipped: page 2"},
        {{0, 0, 0, 0, 8, 8}, 2, 40, "4 page(s) skipped: page 0"},
    };
    core::assurance::testing::register_spec(lib::format_spec());
    for (const Case& c : cases) {
        std::vector<PageSpec> pages;
        for (std::size_t p = 0; p < c.bits.size(); ++p)
            pages.push_back({4, 2, static_cast<std::uint8_t>(10 * p), {}, {}, false, c.bits[p]});
        auto ds = open_bytes(grey_tiff(pages));
        ASSERT_TRUE(ds) << core::error::display_error(ds.error());
        auto info = (*ds)->info();
        ASSERT_TRUE(info);
        ASSERT_EQ(info->images.size(), 1u);
        EXPECT_EQ(info->images[0].size_z, c.size_z);
        auto plane = (*ds)->read_plane(0, {0, 0, 0});
        ASSERT_TRUE(plane);
        EXPECT_EQ(plane->data.data()[0], c.first_fill);
        auto note = std::find_if(info->notes.begin(), info->notes.end(), [](const std::string& n) {
            return n.find(" page(s) skipped: ") != std::string::npos;
        });
        auto assurance = (*ds)->assurance();
        ASSERT_TRUE(assurance);
        const bool reason = std::any_of(
            assurance->reasons.begin(), assurance->reasons.end(),
            [](const std::string& r) { return r.find("pages that do not decode") == 0; });
        if (c.note.empty()) {
            EXPECT_EQ(note, info->notes.end());
            EXPECT_FALSE(reason);
            EXPECT_EQ(assurance->level, core::AssuranceLevel::Validated) << assurance->summary;
            continue;
        }
        ASSERT_NE(note, info->notes.end());
        EXPECT_EQ(note->rfind(c.note, 0), 0u) << *note;
        // At most three pages are named, each with why it was refused.
        const auto named =
            static_cast<std::size_t>(std::count(note->begin(), note->end(), ';') + 1);
        EXPECT_EQ(named, std::min<std::size_t>(3, c.bits.size() - c.size_z)) << *note;
        EXPECT_NE(assurance->level, core::AssuranceLevel::Validated);
        EXPECT_TRUE(reason);
    }
}

TEST(TiffDataset, PagesOfDifferentSizesAreImagesWithoutNote) {
    auto ds = open_bytes(grey_tiff({{4, 2, 0}, {3, 2, 0}, {2, 2, 0}}, true));
    ASSERT_TRUE(ds);
    auto info = (*ds)->info();
    EXPECT_EQ(info->images.size(), 3u);
    EXPECT_EQ(info->format_version, "6.0+BigTIFF");
    EXPECT_EQ(info->notes.size(), 1u);
}

TEST(TiffDataset, ReducedChainPagesAreLevels) {
    auto ds = open_bytes(grey_tiff({{8, 4, 0}, {4, 2, 100, {}, {}, true}}));
    ASSERT_TRUE(ds);
    auto info = (*ds)->info();
    ASSERT_EQ(info->images.size(), 1u);
    ASSERT_EQ(info->images[0].resolution_levels.size(), 2u);
    EXPECT_EQ(info->images[0].resolution_levels[1].downsample_x, 2.0);
    auto level = (*ds)->read_plane_level(0, {}, 1);
    ASSERT_TRUE(level);
    EXPECT_EQ(level->width, 4u);
    EXPECT_EQ(level->data.data()[0], 100);
    auto entries = (*ds)->entries();
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 4u); // header, two pages, one level
    EXPECT_EQ((*entries)[2].details->as_object()->find("role")->as_string()->c_str(),
              std::string("pyramid-level"));
    EXPECT_EQ((*entries)[3].kind, "pyramid-level");
    EXPECT_EQ((*entries)[3].name, "image 0 level 1");
}

TEST(TiffDataset, RangeErrorsComeInOrderImageLevelRegionPlane) {
    auto ds = open_bytes(grey_tiff({{4, 2, 0}}));
    ASSERT_TRUE(ds);
    struct Case {
        std::uint32_t image, level;
        core::Region region;
        core::PlaneIndex plane;
        std::string message;
    };
    const std::vector<Case> cases{
        {1, 5, {0, 0, 0, 0}, {9, 0, 0}, "image index 1 out of range (0..1)"},
        {0, 1, {0, 0, 0, 0}, {9, 0, 0}, "pyramid level 1 out of range for image 0 (0..1)"},
        {0, 0, {0, 0, 0, 1}, {9, 0, 0}, "empty"},
        {0,
         0,
         {0, 0, 4, 2},
         {9, 0, 0},
         "plane c=9 z=0 t=0 out of range for image 0 (c<1, z<1, t<1)"},
    };
    for (const auto& c : cases) {
        auto plane = (*ds)->read_region_level(c.image, c.plane, c.level, c.region);
        ASSERT_FALSE(plane);
        EXPECT_EQ(plane.error().kind(), core::ErrorKind::Usage);
        EXPECT_NE(core::error::display_error(plane.error()).find(c.message), std::string::npos)
            << core::error::display_error(plane.error());
    }
}

TEST(TiffDataset, CheckReportsChunkDamage) {
    std::vector<PageSpec> pages{{4, 2, 0},
                                {4, 2, 0, std::vector<std::uint64_t>{1'000'000}, std::nullopt},
                                {4, 2, 0, std::vector<std::uint64_t>{0}, std::nullopt}};
    auto bytes = grey_tiff(pages);
    auto ds = open_bytes(bytes);
    ASSERT_TRUE(ds);
    auto report = (*ds)->check();
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->ok);
    ASSERT_EQ(report->findings.size(), 2u);
    EXPECT_EQ(report->findings[0].code, "truncated");
    EXPECT_EQ(report->findings[0].offset, 1'000'000u);
    EXPECT_EQ(report->findings[1].code, "sparse_chunks");
    EXPECT_EQ(report->findings[1].severity, core::Severity::Info);
}

TEST(TiffDataset, CheckCapsFindingsPerCode) {
    std::vector<PageSpec> pages(25, PageSpec{4, 2, 0, std::vector<std::uint64_t>{1'000'000}});
    auto ds = open_bytes(grey_tiff(pages));
    ASSERT_TRUE(ds);
    auto report = (*ds)->check();
    ASSERT_EQ(report->findings.size(), 21u);
    EXPECT_EQ(report->findings.back().message, "further 'truncated' findings suppressed");
    EXPECT_EQ(report->findings.back().severity, core::Severity::Error);
}

TEST(TiffDataset, FirstIfdPastTheEndIsCorrupt) {
    auto bytes = grey_tiff({{4, 2, 0}});
    bytes[4] = 0xF0; // first IFD offset far past the end
    bytes[5] = 0xFF;
    auto ds = open_bytes(bytes);
    ASSERT_FALSE(ds);
    EXPECT_EQ(ds.error().kind(), core::ErrorKind::Corrupt);
    EXPECT_NE(core::error::display_error(ds.error()).find("the first IFD cannot be read"),
              std::string::npos);
}

TEST(TiffDataset, GrowingFileFacts) {
    const std::vector<PageSpec> whole{{4, 2, 0}, {4, 2, 0}, {4, 2, 0}};
    auto growing = open_bytes(grey_tiff(whole), "scan.ome.tif");
    ASSERT_TRUE(growing);
    auto state = (*growing)->acquisition_state();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->missing, std::vector<std::string>{"OME-XML"});
    EXPECT_EQ(state->complete_planes, 3u);
    EXPECT_EQ(state->tail_bytes, 0u);
    EXPECT_FALSE(state->expected_planes);

    EXPECT_FALSE((*open_bytes(grey_tiff(whole), "scan.tif"))->acquisition_state());

    std::vector<PageSpec> last_cut = whole;
    last_cut[2].counts = std::vector<std::uint64_t>{100'000};
    auto cut = open_bytes(grey_tiff(last_cut), "scan.tif");
    ASSERT_TRUE(cut);
    state = (*cut)->acquisition_state();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->evidence,
              std::vector<std::string>{"the last page's pixel data is still being written"});
    EXPECT_EQ(state->complete_planes, 2u);

    std::vector<PageSpec> middle_cut = whole;
    middle_cut[1].counts = std::vector<std::uint64_t>{100'000};
    EXPECT_FALSE((*open_bytes(grey_tiff(middle_cut), "scan.ome.tif"))->acquisition_state());
}

TEST(TiffFormat, SummariserRecordsVersionsWritersAndLayouts) {
    core::FileInfo info;
    info.format_version = "6.0+BigTIFF; OME-XML 2016-06";
    core::ImageInfo image;
    image.pixel_type = core::PixelType::Uint8;
    image.samples_per_pixel = 3;
    image.pyramid_levels = 2;
    image.extra["ome_creator"] = core::JsonValue("OME Bio-Formats 6.11.1");
    image.instrument = core::InstrumentInfo{};
    image.instrument->software = "tifffile.py";
    image.instrument->software_version = "2026.1.1";
    info.images.push_back(image);
    info.notes = {"TIFF sub-format: ome-tiff"};
    auto features = lib::summarise(info);
    std::vector<std::pair<std::string, core::VariantKind>> rows;
    for (const auto& row : features.rows)
        rows.emplace_back(row.label, row.kind);
    using K = core::VariantKind;
    const std::vector<std::pair<std::string, core::VariantKind>> expected{
        {"6.0+BigTIFF", K::FormatVersion}, {"OME-XML 2016-06", K::FormatVersion},
        {"uint8x3", K::SampleLayout},      {"pyramid", K::Layout},
        {"Bio-Formats", K::Writer},        {"Bio-Formats 6", K::WriterVersion},
        {"tifffile", K::Writer},           {"tifffile 2026", K::WriterVersion},
        {"ome-tiff", K::Dialect}};
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(features.rows[1].codes, std::vector<core::OutputKind>{core::OutputKind::Metadata});
}

TEST(TiffFormat, Detection) {
    auto bytes = [](std::string_view text) {
        return std::vector<std::uint8_t>(text.begin(), text.end());
    };
    struct Case {
        std::vector<std::uint8_t> head;
        std::string name;
        bool matches;
        std::string note;
    };
    const std::vector<Case> cases{
        {{'I', 'I', 42, 0}, "x.xml", true, ""},
        {{'M', 'M', 0, 43}, "x", true, ""},
        {bytes("\xEF\xBB\xBF\"NDInfoFile\", Version 1.0"), "a.ND", true,
         "MetaMorph .nd series file (the TIFF/STK files it names are read as one data set)"},
        {bytes("\"NDInfo\" more text here"), "a.nd", false, ""},
        {bytes("\n\n\n[NanoZoomer Digital Pathology Image Set]\r\n"), "x.txt", true,
         "Hamamatsu NDPI set (the NDPI files it lists are read as the channels of one image)"},
        {bytes("<?xml version=\"1.0\"?><OME xmlns=\"x\">"), "s.companion.ome", true,
         "OME-XML companion file of a multi-file OME-TIFF set"},
        {bytes("<?xml version=\"1.0\"?><ome:OME xmlns:ome=\"x\">"), "s.xml", true,
         "OME-XML companion file of a multi-file OME-TIFF set"},
        {bytes("<?xml version=\"1.0\"?><OME xmlns=\"x\">"), "s.txt", false, ""},
    };
    for (const auto& c : cases) {
        auto match = lib::detect(c.head, c.name);
        ASSERT_EQ(match.has_value(), c.matches) << c.name;
        if (match) {
            EXPECT_EQ(match->note.value_or(""), c.note) << c.name;
        }
    }
    std::string late(5000, ' ');
    late = "<?xml?>" + late + "<OME ";
    EXPECT_FALSE(lib::detect(bytes(late), "a.xml"));
}

} // namespace
} // namespace tarnwhistle::tiff
