#include "lib/json/info_output.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/json/value.hpp"
#include "lib/json/experiment.hpp"
#include "lib/json/images.hpp"
#include "lib/json/python_json_check.hpp"
#include "lib/json/records.hpp"

namespace tarnwhistle::native::json {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

core::FormatDescriptor tiff_descriptor() {
    core::FormatDescriptor d;
    d.id = "tiff";
    d.name = "TIFF";
    d.vendor = "Adobe";
    d.extensions = {"tif", "tiff"};
    d.family = "microscopy";
    d.can_read = true;
    d.confidence = core::ReaderConfidence::Medium;
    return d;
}

constexpr char kTiffDescriptor[] =
    R"({"id":"tiff","name":"TIFF","vendor":"Adobe","extensions":["tif","tiff"],)"
    R"("family":"microscopy","can_read":true,"can_write":false,"confidence":"medium",)"
    R"("known_gaps":[]})";

void expect_golden(const std::string& text, const std::string& golden) {
    EXPECT_EQ(text, golden);
    EXPECT_TRUE(testing::python_json_accepts(golden)) << golden;
}

TEST(InfoOutputJson, EmptyFileKeepsImagesAndLeavesOutEmptyLists) {
    core::InfoOutput info;
    info.path = "a.tif";
    info.size_bytes = 10;
    info.format = tiff_descriptor();
    expect_golden(info_output_text(info),
                  std::string(R"({"path":"a.tif","size_bytes":10,"format":)") + kTiffDescriptor +
                      R"(,"images":[],"plane_count":0})");
}

core::ImageInfo pyramid_image() {
    core::ImageInfo im;
    im.size_x = 512;
    im.size_y = 256;
    im.size_z = 1;
    im.size_c = 2;
    im.size_t = 3;
    im.dimension_order = "XYCZT";
    im.pixel_type = core::PixelType::Uint16;
    im.physical_size.x = 0.5;
    im.physical_size.unit = "µm";
    im.channels.push_back({});
    core::ChannelInfo gfp;
    gfp.index = 1;
    gfp.name = "GFP";
    gfp.excitation_nm = 488.0;
    gfp.emission_range_nm = std::pair(500.0, kInf);
    im.channels.push_back(gfp);
    im.objective = core::ObjectiveInfo{};
    im.instrument = core::InstrumentInfo{};
    im.instrument->model = "X1";
    im.mosaic = core::MosaicInfo{};
    im.mosaic->tile_count = 4;
    im.mosaic->stitched_on_read = true;
    im.pyramid_levels = 2;
    im.resolution_levels.push_back({0, 512, 256, 1.0, 1.0, {}, {}, {}});
    im.resolution_levels.push_back({1, 256, 128, 2.0, 2.0, 256, {}, {}});
    im.plane_count = 6;
    im.extra["b"] = 1;
    im.extra["B"] = "x";
    im.extra["a"] = core::json::Array{true, nullptr};
    return im;
}

constexpr char kPyramidImage[] =
    R"({"index":0,"size_x":512,"size_y":256,"size_z":1,"size_c":2,"size_t":3,)"
    R"("dimension_order":"XYCZT","pixel_type":"uint16","samples_per_pixel":1,)"
    R"("physical_size":{"x":0.5,"unit":"µm"},"channels":[{"index":0},)"
    R"({"index":1,"name":"GFP","excitation_nm":488.0,"emission_range_nm":[500.0,null]}],)"
    R"("objective":{},"instrument":{"model":"X1"},"mosaic":{"tile_count":4,"stitched_on_read":true},)"
    R"("pyramid_levels":2,"resolution_levels":[)"
    R"({"level":0,"size_x":512,"size_y":256,"downsample_x":1.0,"downsample_y":1.0},)"
    R"({"level":1,"size_x":256,"size_y":128,"downsample_x":2.0,"downsample_y":2.0,"tile_width":256}],)"
    R"("plane_count":6,"extra":{"B":"x","a":[true,null],"b":1}})";

TEST(InfoOutputJson, ImagesFollowTheirKeyOrderAndAbsenceRules) {
    core::ImageInfo plain;
    plain.index = 1;
    plain.size_x = plain.size_y = plain.size_z = plain.size_c = plain.size_t = 1;
    plain.dimension_order = "XYZCT";
    plain.pixel_type = core::PixelType::DoubleComplex;
    plain.physical_size.unit = "pixel";
    plain.plane_count = 1;
    // No calibration: only the unit; no pyramid: the count without the list.
    constexpr char kPlain[] =
        R"({"index":1,"size_x":1,"size_y":1,"size_z":1,"size_c":1,"size_t":1,)"
        R"("dimension_order":"XYZCT","pixel_type":"double-complex","samples_per_pixel":1,)"
        R"("physical_size":{"unit":"pixel"},"channels":[],"pyramid_levels":0,"plane_count":1})";

    std::string out;
    Writer w(out);
    w.begin_object();
    write_images(w, {pyramid_image(), plain});
    w.end_object();
    expect_golden(out, std::string(R"({"images":[)") + kPyramidImage + "," + kPlain + "]}");
}

TEST(InfoOutputJson, FullOutputInKeyOrder) {
    core::InfoOutput info;
    info.path = "plate/a.tif";
    info.size_bytes = 1ull << 40;
    info.format = tiff_descriptor();
    info.format_version = "6.0";
    info.images.push_back(pyramid_image());

    core::TableInfo table;
    table.name = "plate";
    table.row_count = 96;
    core::ColumnInfo column;
    column.name = "A";
    column.dtype = "float64";
    column.range = std::pair(0.0, kInf);
    table.columns.push_back(column);
    info.tables.push_back(table);

    core::SpectraInfo run;
    run.scan_count = 3;
    run.ms_levels = {1, 2};
    run.rt_range_s = std::pair(0.5, 1e16);
    run.instrument = core::InstrumentInfo{};
    info.spectra.push_back(run);

    core::TraceInfo trace;
    trace.sample_rate_hz = kNaN;
    trace.sample_count = 100;
    trace.sweep_count = 1;
    trace.channels.push_back({0, "Vm", "mV", "int16", 0.1, 0.0, {}});
    info.traces.push_back(trace);

    info.plane_count = 6;
    info.notes = {"n\t\x01"};
    info.experiment = core::Experiment{};
    info.acquisition = core::AcquisitionState{};
    info.acquisition->complete_planes = 3;
    info.acquisition->modified_ago_s = 1.5;
    info.acquisition->window_s = 60.0;

    core::PlateSummary plate;
    plate.rows = 8;
    plate.columns = 12;
    plate.wells.push_back({"A1", "A", 1, 0, 0, {0, 1}, 0});
    plate.field_count = 1;
    plate.planes_expected = 12;
    plate.complete = true;
    info.plate = plate;
    info.images_total = 2;
    info.assurance = core::Assurance{};
    info.assurance->summary = "s";
    info.assurance->fingerprint = "f";
    info.assurance->reader_confidence = core::ReaderConfidence::Low;

    const std::string golden =
        std::string(R"({"path":"plate/a.tif","size_bytes":1099511627776,"format":)") +
        kTiffDescriptor + R"(,"format_version":"6.0","images":[)" + kPyramidImage + "]," +
        R"("tables":[{"index":0,"name":"plate","row_count":96,)"
        R"("columns":[{"index":0,"name":"A","dtype":"float64","range":[0.0,null]}]}],)"
        R"("spectra":[{"index":0,"scan_count":3,"ms_levels":[1,2],"rt_range_s":[0.5,1e+16],)"
        R"("instrument":{}}],)"
        R"("traces":[{"index":0,"sample_rate_hz":null,"sample_count":100,"sweep_count":1,)"
        R"("channels":[{"index":0,"name":"Vm","unit":"mV","dtype":"int16","scale":0.1,)"
        R"("offset":0.0}]}],)"
        R"("plane_count":6,"notes":["n\t\u0001"],"experiment":{},)"
        R"("acquisition":{"state":"in_progress","complete_planes":3,"modified_ago_s":1.5,)"
        R"("window_s":60.0,"missing":[],"tail_bytes":0,"evidence":[]},)"
        R"("plate":{"rows":8,"columns":12,"wells":[{"well":"A1","row":"A","column":1,)"
        R"("row_index":0,"column_index":0,"images":[0,1],"planes_missing":0}],)"
        R"("field_count":1,"planes_expected":12,"planes_absent":0,"planes_missing":0,)"
        R"("complete":true},"images_total":2,)"
        R"("assurance":{"level":"unvalidated","summary":"s","fingerprint":"f","variant":[],)"
        R"("reader_confidence":"low"}})";
    expect_golden(info_output_text(info), golden);
}

TEST(InfoOutputJson, ExperimentMembersTermsQuantitiesAndOrigins) {
    core::Experiment e;
    e.sample = core::Sample{};
    e.sample->id = "S1";
    e.instrument = core::ExperimentInstrument{};
    e.instrument->vendor = "V";
    e.instrument->kind = core::Term{"MS:1", "mass spectrometer"};
    e.method = core::Method{};
    e.method->name = "m";
    e.method->technique = core::Term{"CHMO:1", "t"};
    e.method->parameters["temp"] = core::Quantity{25, "°C", "Cel"};
    e.method->parameters["flag"] = core::Quantity{true, {}, {}};
    e.method->parameters["Rate"] = core::Quantity{0.5, "Hz", {}};
    e.acquisition = core::Acquisition{};
    e.acquisition->operator_ = "me";
    e.acquisition->duration_s = 3600.0;
    core::Measurement m;
    m.kind = core::MeasurementKind::Spectra;
    m.indices = {0};
    m.what = "MS1 spectra";
    m.terms.push_back({"MS:2", "x"});
    e.measurements.push_back(m);
    e.provenance["sample.id"] = {core::EvidenceKind::Spec, "traces[0].extra.sample_id"};
    e.provenance["method.name"] = {core::EvidenceKind::Inferred, "the file format"};

    std::string out;
    Writer w(out);
    write_experiment(w, e);
    expect_golden(
        out, R"({"sample":{"id":"S1"},"instrument":{"vendor":"V","kind":{"id":"MS:1",)"
             R"("label":"mass spectrometer"}},"method":{"name":"m","technique":{"id":"CHMO:1",)"
             R"("label":"t"},"parameters":{"Rate":{"value":0.5,"unit":"Hz"},"flag":{"value":true},)"
             R"("temp":{"value":25,"unit":"°C","ucum":"Cel"}}},)"
             R"("acquisition":{"operator":"me","duration_s":3600.0},)"
             R"("measurements":[{"kind":"spectra","indices":[0],"what":"MS1 spectra",)"
             R"("terms":[{"id":"MS:2","label":"x"}]}],)"
             R"("provenance":{"method.name":{"source":"inferred","from":"the file format"},)"
             R"("sample.id":{"source":"spec","from":"traces[0].extra.sample_id"}}})");
}

TEST(InfoOutputJson, FullAnswerHasVendorOnlyWhenAsked) {
    core::InfoOutput info;
    info.path = "a.tif";
    info.format = tiff_descriptor();
    const std::string file = std::string(R"({"path":"a.tif","size_bytes":0,"format":)") +
                             kTiffDescriptor + R"(,"images":[],"plane_count":0})";
    core::ProvenanceMap map;
    map["images[].size_x"] = core::EvidenceKind::Spec;
    expect_golden(full_text(info, nullptr, {}), R"({"file":)" + file + R"(,"provenance":{}})");
    core::json::Object vendor;
    vendor.push_back("z", 1);
    vendor.push_back("a", core::json::Array{});
    const core::JsonValue tree(vendor);
    expect_golden(full_text(info, &tree, map),
                  R"({"file":)" + file +
                      R"(,"vendor":{"z":1,"a":[]},"provenance":{"images[].size_x":"spec"}})");
}

TEST(InfoOutputJson, EvidenceMapInByteOrder) {
    EXPECT_EQ(provenance_text({}), "{}");
    core::ProvenanceMap map;
    map["images[].size_x"] = core::EvidenceKind::Spec;
    map["a"] = core::EvidenceKind::VendorImpl;
    map["Z"] = core::EvidenceKind::PriorArt;
    map["\xC3\xA9"] = core::EvidenceKind::Inferred;
    expect_golden(provenance_text(map),
                  R"({"Z":"prior-art","a":"vendor-impl","images[].size_x":"spec","é":"inferred"})");
}

} // namespace
} // namespace tarnwhistle::native::json
