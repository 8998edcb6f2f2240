#include "core/info/info_json.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "core/json/parse.hpp"
#include "core/json/writer.hpp"

namespace tarnwhistle::core::info {
namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(InfoJson, FileSummaryTreeHasTheKeysOfTheInfoText) {
    FileInfo info;
    info.path = "a.czi";
    info.size_bytes = 10;
    info.format = {"czi",        "CZI", "Zeiss", {"czi"},
                   "microscopy", true,  false,   ReaderConfidence::Medium,
                   {"gap"}};
    ImageInfo im;
    im.index = 0;
    im.size_x = 2;
    im.size_y = 3;
    im.size_z = im.size_c = im.size_t = 1;
    im.dimension_order = "XYCZT";
    im.pixel_type = PixelType::DoubleComplex;
    im.physical_size.unit = "\u00B5m";
    ChannelInfo c;
    c.index = 4;
    ChannelInfo range;
    range.index = 5;
    range.emission_range_nm = std::pair{500.0, kNan};
    im.channels = {c, range};
    im.objective = ObjectiveInfo{};
    im.instrument = InstrumentInfo{};
    im.mosaic = MosaicInfo{2, std::nullopt, std::nullopt, true};
    im.pyramid_levels = 1;
    im.plane_count = 1;
    im.extra["b"] = 1;
    im.extra["a"] = "x";
    info.images.push_back(im);
    TraceInfo t;
    t.sample_rate_hz = kNan;
    info.traces.push_back(t);
    TableInfo table;
    ColumnInfo col;
    col.name = "c";
    col.dtype = "f64";
    col.range = std::pair{0.0, kInf};
    table.columns.push_back(col);
    info.tables.push_back(table);
    info.plane_count = 1;

    EXPECT_EQ(
        json::to_text(file_info_tree(info)),
        R"({"path":"a.czi","size_bytes":10,"format":{"id":"czi","name":"CZI","vendor":"Zeiss",)"
        R"("extensions":["czi"],"family":"microscopy","can_read":true,"can_write":false,)"
        R"("confidence":"medium","known_gaps":["gap"]},"images":[{"index":0,"size_x":2,)"
        R"("size_y":3,"size_z":1,"size_c":1,"size_t":1,"dimension_order":"XYCZT",)"
        R"("pixel_type":"double-complex","samples_per_pixel":1,"physical_size":{"unit":"µm"},)"
        R"("channels":[{"index":4},{"index":5,"emission_range_nm":[500.0,null]}],)"
        R"("objective":{},"instrument":{},"mosaic":{"tile_count":2,"stitched_on_read":true},)"
        R"("pyramid_levels":1,"plane_count":1,"extra":{"a":"x","b":1}}],)"
        R"("tables":[{"index":0,"row_count":0,"columns":[{"index":0,"name":"c","dtype":"f64",)"
        R"("range":[0.0,null]}]}],"traces":[{"index":0,"sample_rate_hz":null,"sample_count":0,)"
        R"("sweep_count":0,"channels":[]}],"plane_count":1})");
}

TEST(InfoJson, EmptySummaryAndRuns) {
    FileInfo info;
    info.format_version = "2";
    info.notes = {"n"};
    SpectraInfo s;
    s.ms_levels = {1, 2};
    s.rt_range_s = std::pair{0.5, 2.0};
    s.instrument = InstrumentInfo{"T", std::nullopt, std::nullopt, std::nullopt, "D"};
    info.spectra.push_back(s);
    const std::string text = json::to_text(file_info_tree(info));
    EXPECT_EQ(text,
              R"({"path":"","size_bytes":0,"format":{"id":"","name":"","vendor":"",)"
              R"("extensions":[],"family":"","can_read":false,"can_write":false,)"
              R"("confidence":"high","known_gaps":[]},"format_version":"2","images":[],)"
              R"("spectra":[{"index":0,"scan_count":0,"ms_levels":[1,2],"rt_range_s":[0.5,2.0],)"
              R"("instrument":{"manufacturer":"T","detector":"D"}}],"plane_count":0,)"
              R"("notes":["n"]})");
    // The text reads back to the same tree.
    const auto parsed = json::parse(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, file_info_tree(info));
}

} // namespace
} // namespace tarnwhistle::core::info
