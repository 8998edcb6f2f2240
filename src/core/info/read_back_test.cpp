#include "core/info/read_back.hpp"

#include <gtest/gtest.h>

#include "core/assurance/field_path.hpp"
#include "core/info/null_at_path.hpp"
#include "core/info/output_value.hpp"
#include "core/info/random_output_for_tests.hpp"
#include "core/json/parse.hpp"
#include "core/json/writer.hpp"

namespace tarnwhistle::core::info {
namespace {

std::vector<std::string> keys(const json::Value& v) {
    std::vector<std::string> out;
    for (const json::Member& m : *v.as_object())
        out.push_back(m.key);
    return out;
}

TEST(OutputValue, RandomOutputsGoToTheTreeAndBackUnchanged) {
    for (std::uint64_t seed = 0; seed < 2000; ++seed) {
        const InfoOutput original = testing::RandomOutput(seed).output();
        const json::Value tree = output_to_value(original);
        auto back = output_from_value(tree);
        ASSERT_TRUE(back.has_value())
            << "seed " << seed << ": " << error::display_error(back.error());
        // The tree holds every field, so equal trees mean equal records.
        ASSERT_EQ(output_to_value(*back), tree) << "seed " << seed;
    }
}

TEST(OutputValue, KeysAndOmissions) {
    InfoOutput o;
    EXPECT_EQ(keys(output_to_value(o)),
              (std::vector<std::string>{"path", "size_bytes", "format", "images", "plane_count"}));
    o.plate = PlateSummary{};
    o.images_total = 3;
    o.assurance = Assurance{};
    const json::Value tree = output_to_value(o);
    EXPECT_EQ(keys(tree),
              (std::vector<std::string>{"path", "size_bytes", "format", "images", "plane_count",
                                        "plate", "images_total", "assurance"}));
    EXPECT_EQ(
        keys(*tree.as_object()->find("plate")),
        (std::vector<std::string>{"rows", "columns", "wells", "field_count", "planes_expected",
                                  "planes_absent", "planes_missing", "complete"}));
    EXPECT_EQ(keys(*tree.as_object()->find("assurance")),
              (std::vector<std::string>{"level", "summary", "fingerprint", "variant",
                                        "reader_confidence"}));
    o.assurance->inferred_fields.of = 3;
    o.assurance->undecoded = {{"s", {OutputKind::Pixels, OutputKind::Tables}, "d"}};
    Experiment e;
    e.provenance["method.name"] = {EvidenceKind::VendorImpl, "a"};
    e.provenance["acquisition.started_at"] = {EvidenceKind::Spec, "b"};
    e.provenance["images[].size_x"] = {EvidenceKind::Inferred, "c"};
    e.acquisition = Acquisition{};
    e.acquisition->duration_s = std::numeric_limits<double>::quiet_NaN();
    o.experiment = e;
    EXPECT_EQ(
        json::to_text(
            *output_to_value(o).as_object()->find("assurance")->as_object()->find("undecoded")),
        R"([{"structure":"s","scope":["pixels","tables"],"detail":"d"}])");
    EXPECT_EQ(json::to_text(*output_to_value(o).as_object()->find("experiment")),
              R"({"acquisition":{"duration_s":null},"provenance":{"acquisition.started_at":)"
              R"({"source":"spec","from":"b"},"images[].size_x":{"source":"inferred","from":"c"},)"
              R"("method.name":{"source":"vendor-impl","from":"a"}}})");
    EXPECT_EQ(json::to_text(*output_to_value(o)
                                 .as_object()
                                 ->find("assurance")
                                 ->as_object()
                                 ->find("inferred_fields")),
              R"({"count":0,"of":3})");
}

// An output that has something at every path of the null table below.
InfoOutput rich_output() {
    InfoOutput o;
    o.path = "p";
    o.format.id = "f";
    o.format_version = "1";
    ImageInfo im;
    im.name = "n";
    im.time_increment_s = 1.0;
    im.physical_size.x = 0.5;
    im.physical_size.unit = "µm";
    ChannelInfo ch;
    ch.name = "c";
    ch.emission_range_nm = std::pair(1.0, 2.0);
    im.channels = {ch};
    im.objective = ObjectiveInfo{"m", 10.0, 0.3, "air"};
    im.instrument = InstrumentInfo{"a", "b", "c", "d", "e"};
    im.acquired_at = "t";
    im.mosaic = MosaicInfo{4, 2, 2, true};
    im.resolution_levels = {ResolutionLevel{0, 1, 1, 1.0, 1.0, 1, 1, 1}};
    im.extra.emplace("k", 1);
    o.images = {im};
    ColumnInfo col{0, "x", "X", "float64", "s", std::pair(0.0, 1.0), {}};
    o.tables = {TableInfo{0, "t", 1, {col}, ExtraMap{{"k", 1}}}};
    o.spectra = {SpectraInfo{0, "s", 1, {1, 2}, std::pair(0.0, 1.0), InstrumentInfo{}, {}}};
    SignalChannelInfo sc{0, "v", "mV", "int16", 1.0, 0.0, {}};
    o.traces = {TraceInfo{0, "tr", 1000.0, 10, 1, {sc}, 0.0, ExtraMap{{"k", "v"}}}};
    o.notes = {"note"};
    Experiment e;
    e.sample = Sample{"id", "name", {}, {}, {}, {}};
    e.instrument = ExperimentInstrument{{}, "model", {}, {}, {}, Term{"id", "label"}};
    e.method = Method{"m", Term{"a", "b"}, {}, QuantityMap{{"p", Quantity{1, "s", {}}}}};
    e.acquisition = Acquisition{"start", {}, {}, 2.0, {}, {}};
    e.measurements = {Measurement{MeasurementKind::Trace, {0}, "signal", Term{"a", "b"}, {}, {}}};
    e.notes = {"n"};
    e.provenance["x"] = Origin{EvidenceKind::Spec, "traces[0].name"};
    o.experiment = e;
    o.acquisition = AcquisitionState{AcquisitionStateKind::Interrupted, 1, 2, 3.0, 4.0, {}, 5, {}};
    PlateSummary plate;
    plate.id = "plate";
    plate.wells = {PlateWell{"A01", "A", 1, 0, 0, {0}, 0}};
    plate.extra.emplace("k", 1);
    o.plate = plate;
    o.images_total = 1;
    Assurance a;
    a.variant = {VariantFeature{
        VariantKind::Codec, "zstd", {OutputKind::Pixels}, ValidationStatus::Seen, 0, 0}};
    a.reasons = {"r"};
    a.inferred_fields = {1, 2, {"e"}};
    a.strict_withholds = {Withheld{"f", "r"}};
    o.assurance = a;
    return o;
}

TEST(ReadBack, NullIsAcceptedExactlyWhereAFieldIsOptional) {
    struct Case {
        const char* path;
        bool accepted;
    };
    const Case cases[] = {
        // Optional fields and records: null reads as absent.
        {"format_version", true},
        {"images[].name", true},
        {"images[0].time_increment_s", true},
        {"images[].objective", true},
        {"images[].objective.lens_na", true},
        {"images[].instrument", true},
        {"images[].instrument.model", true},
        {"images[].acquired_at", true},
        {"images[].mosaic", true},
        {"images[].mosaic.tile_width", true},
        {"images[].physical_size.x", true},
        {"images[].channels[].name", true},
        {"images[].channels[].emission_range_nm", true},
        {"images[].resolution_levels[].size_z", true},
        {"images[].extra.k", true}, // a free-form value stays null
        {"tables[].name", true},
        {"tables[].columns[].label", true},
        {"tables[].columns[].range", true},
        {"traces[0].name", true},
        {"traces[0].start_s", true},
        {"traces[0].channels[0].unit", true},
        {"traces[0].extra.k", true},
        {"spectra[].name", true},
        {"spectra[].rt_range_s", true},
        {"spectra[].instrument", true},
        {"experiment", true},
        {"experiment.sample", true},
        {"experiment.sample.id", true},
        {"experiment.instrument.model", true},
        {"experiment.instrument.kind", true},
        {"experiment.method.technique", true},
        {"experiment.method.parameters.p.value", true},
        {"experiment.acquisition.started_at", true},
        {"experiment.acquisition.duration_s", true},
        {"experiment.measurements[].technique", true},
        {"acquisition", true},
        {"acquisition.expected_planes", true},
        {"plate", true},
        {"plate.id", true},
        {"plate.extra.k", true},
        {"images_total", true},
        {"assurance", true},
        // Required and defaulted fields, list elements and whole lists or maps: refused.
        {"path", false},
        {"size_bytes", false},
        {"format", false},
        {"format.can_read", false},
        {"format.confidence", false},
        {"images", false},
        {"images[0]", false},
        {"images[].size_x", false},
        {"images[].pixel_type", false},
        {"images[].physical_size", false},
        {"images[].physical_size.unit", false},
        {"images[].channels", false},
        {"images[].channels[0]", false},
        {"images[].channels[].index", false},
        {"images[].resolution_levels", false},
        {"images[].resolution_levels[].downsample_x", false},
        {"images[].mosaic.tile_count", false},
        {"images[].extra", false},
        {"tables", false},
        {"tables[].extra", false},
        {"tables[].columns[].dtype", false},
        {"traces[0].sample_rate_hz", false},
        {"traces[0].channels[0].scale", false},
        {"traces[0].extra", false},
        {"spectra[].scan_count", false},
        {"spectra[].ms_levels[0]", false},
        {"plane_count", false},
        {"notes", false},
        {"notes[0]", false},
        {"experiment.measurements", false},
        {"experiment.measurements[].what", false},
        {"experiment.measurements[].indices", false},
        {"experiment.notes", false},
        {"experiment.provenance", false},
        {"experiment.provenance.x", false},
        {"experiment.provenance.x.source", false},
        {"experiment.provenance.x.from", false},
        {"experiment.method.parameters", false},
        {"experiment.method.parameters.p", false},
        {"experiment.instrument.kind.id", false},
        {"acquisition.state", false},
        {"acquisition.window_s", false},
        {"acquisition.missing", false},
        {"plate.rows", false},
        {"plate.wells", false},
        {"plate.wells[].images", false},
        {"plate.planes_absent", false},
        {"plate.extra", false},
        {"assurance.summary", false},
        {"assurance.variant[].scope", false},
        {"assurance.reasons", false},
        {"assurance.inferred_fields", false},
        {"assurance.inferred_fields.examples", false},
        {"assurance.strict_withholds[].reason", false},
        {"assurance.reader_confidence", false},
    };
    const json::Value tree = output_to_value(rich_output());
    for (const Case& c : cases) {
        json::Value edited = tree;
        ASSERT_GT(null_at_path(edited, assurance::parse_field_path(c.path)), 0u) << c.path;
        auto back = output_from_value(std::move(edited));
        EXPECT_EQ(back.has_value(), c.accepted) << c.path;
    }
}

TEST(ReadBack, NullOnAnOptionalFieldReadsAsAbsent) {
    json::Value tree = output_to_value(rich_output());
    for (const char* path : {"traces[0].start_s", "spectra[0].instrument", "plate.id",
                             "experiment.sample", "acquisition.expected_planes"})
        null_at_path(tree, assurance::parse_field_path(path));
    auto back = output_from_value(std::move(tree));
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->traces[0].start_s);
    EXPECT_FALSE(back->spectra[0].instrument);
    EXPECT_FALSE(back->plate->id);
    ASSERT_TRUE(back->experiment);
    EXPECT_FALSE(back->experiment->sample);
    EXPECT_TRUE(back->experiment->instrument);
    EXPECT_FALSE(back->acquisition->expected_planes);
}

// Replaces the value at `path` in the tree of the rich output with the parsed `text` and reads
// the tree back.
Result<InfoOutput> with_value(const char* path, std::string_view text) {
    json::Value tree = output_to_value(rich_output());
    json::Value* at = &tree;
    for (const auto& segment : assurance::parse_field_path(path)) {
        json::Object& object = *at->as_object();
        at = object.find(segment.key);
        if (!at) at = &object.set(segment.key, nullptr); // a member the rich output lacks
        if (segment.selector == SegmentSelector::OneElement)
            at = &(*at->as_array())[static_cast<std::size_t>(segment.index)];
    }
    auto parsed = json::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    if (!parsed) return fail(error::other_error("bad test text"));
    *at = std::move(*parsed);
    return output_from_value(std::move(tree));
}

TEST(ReadBack, ArrayAndEnumFormsAndTheirLimits) {
    struct Case {
        const char* path;
        const char* value;
        const char* error; // empty: accepted
    };
    const Case cases[] = {
        {"images[0].channels[0]", R"([3,"c",null,null,null,null,null,null,null,null,null,null])",
         ""},
        {"images[0].channels[0]", R"([3,"c",null,null,null,null])",
         "invalid length 9, expected struct ChannelInfo with 12 elements"},
        {"images[0].channels[0]", R"([3,"c",null])",
         "invalid length 3, expected struct ChannelInfo with 12 elements"},
        {"images[0].resolution_levels[0]", "[1,512,512,2,2]", ""},
        {"images[0].resolution_levels[0]", "[1,512,512,2]",
         "invalid length 4, expected struct ResolutionLevel with 8 elements"},
        {"images[0].resolution_levels[0]", "[1,512,512,2,2,1,1,1,1]",
         "invalid length 9, expected 8 elements in sequence"},
        {"images[0].pixel_type", R"("uint16")", ""},
        {"images[0].pixel_type", R"({"uint16":null})", ""},
        {"images[0].pixel_type", R"({"uint16":{}})", ""},
        {"images[0].pixel_type", R"({"uint16":0})", "invalid type: integer `0`, expected unit"},
        {"images[0].pixel_type", R"({})", "invalid value: map, expected map with a single key"},
        {"images[0].pixel_type", R"("float32")",
         "unknown variant `float32`, expected one of `int8`, `int16`, `int32`, `uint8`, "
         "`uint16`, `uint32`, `float`, `double`, `int64`, `uint64`, `complex`, "
         "`double-complex`"},
        {"images[0].pixel_type", "7", "invalid type: integer `7`, expected string or map"},
        {"format.confidence", R"({"medium":{}})", ""},
        {"assurance.reader_confidence", R"({"low":null})", ""},
        {"assurance.reader_confidence", R"({"low":{}})", "invalid type: map, expected unit"},
        {"acquisition.state", R"("complete")",
         "unknown variant `complete`, expected `in_progress` or `interrupted`"},
        {"images[0].size_x", "4294967296", "invalid value: integer `4294967296`, expected u32"},
        {"images[0].size_x", "-1", "invalid value: integer `-1`, expected u32"},
        {"images[0].size_x", "1.0", "invalid type: floating point `1`, expected u32"},
        {"images[0].plane_count", "18446744073709551615", ""},
        {"traces[0].sample_rate_hz", "20000", ""},
        {"images[0].mosaic", R"({"tile_count":4,"stitched_on_read":1})",
         "invalid type: integer `1`, expected a boolean"},
        {"images[0].mosaic", R"({"stitched_on_read":true})", "missing field `tile_count`"},
        {"images[0].physical_size", R"({"unit":"m","colour":{"a":[1]}})", ""},
        {"spectra[0].rt_range_s", "[1]", "invalid length 1, expected an array of length 2"},
        {"spectra[0].rt_range_s", "[1,2,3]", "invalid length 3, expected 2 elements in sequence"},
        {"plate", R"([null,null,null,1,2,[],1,2,0,0,true])", ""},
        {"plate", R"([null,null,null,1,2,[],1,2])",
         "invalid length 10, expected struct PlateSummary with 12 elements"},
        {"plate.wells[0]", R"(["B2","B",2,1,1,[5]])", ""},
        {"plate.wells[0]", R"(["B2","B",2])",
         "invalid length 3, expected struct PlateWell with 7 elements"},
        {"assurance.inferred_fields", "[3,10]", ""},
        {"assurance.strict_refuses", R"(["pixels","metadata","pixels"])", ""},
        {"assurance.variant[0]", R"(["codec","jpeg",[],"validated",12,3])", ""},
        {"assurance.variant[0]", R"(["codec","jpeg"])",
         "invalid length 3, expected struct VariantFeature with 6 elements"},
        {"assurance", R"(["validated","s","f",[]])",
         "invalid length 12, expected struct Assurance with 13 elements"},
        {"assurance.variant[0].status", R"({"seen":true})",
         "invalid type: boolean `true`, expected unit"},
        {"experiment.measurements[0]", R"(["trace",[0,1],"signal"])", ""},
        {"experiment.measurements[0]", R"(["trace",[0,1]])",
         "invalid length 2, expected struct Measurement with 6 elements"},
        {"experiment.sample", R"(["S1"])", ""},
        {"experiment.sample", R"(["1","2","3","4","5","6","7"])",
         "invalid length 7, expected fewer elements in array"},
        {"experiment.provenance.x", R"({"source":"vendor","from":"a"})",
         "unknown variant `vendor`, expected one of `spec`, `vendor-impl`, `prior-art`, "
         "`inferred`"},
        {"experiment.provenance.x", R"({"source":{"vendor-impl":null},"from":"a"})", ""},
        {"experiment.method.parameters.p", R"({"unit":"s"})", "missing field `value`"},
        {"experiment.sample.sequence_position", "3",
         "invalid type: integer `3`, expected a string"},
    };
    for (const Case& c : cases) {
        auto back = with_value(c.path, c.value);
        if (*c.error == '\0') {
            EXPECT_TRUE(back.has_value())
                << c.path << " = " << c.value << ": " << error::display_error(back.error());
        } else {
            ASSERT_FALSE(back.has_value()) << c.path << " = " << c.value;
            EXPECT_EQ(error::display_error(back.error()), c.error) << c.path << " = " << c.value;
        }
    }
}

// A tree whose first trace holds `extra` and whose first image's physical size is `size`.
Result<InfoOutput> with_objects(json::Object extra, json::Object size) {
    json::Value tree = output_to_value(rich_output());
    json::Object& top = *tree.as_object();
    *(*top.find("traces")->as_array())[0].as_object()->find("extra") = std::move(extra);
    *(*top.find("images")->as_array())[0].as_object()->find("physical_size") = std::move(size);
    return output_from_value(std::move(tree));
}

TEST(ReadBack, RepeatedKeysExtraMapsAndUnknownTopLevelKeys) {
    json::Object extra;
    extra.push_back("b", 1);
    extra.push_back("a", nullptr);
    extra.push_back("b", 2); // a repeated extra key keeps its later value
    json::Object size;
    size.push_back("unit", "m");
    auto back = with_objects(extra, size);
    ASSERT_TRUE(back);
    const ExtraMap& read = back->traces[0].extra;
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read.begin()->first, "a");
    EXPECT_EQ(read.at("b"), JsonValue(2));
    size.push_back("unit", "m"); // a repeated record key fails, even with an equal value
    back = with_objects(extra, size);
    ASSERT_FALSE(back);
    EXPECT_EQ(error::display_error(back.error()), "duplicate field `unit`");

    json::Value tree = output_to_value(rich_output());
    tree.as_object()->push_back("Path", "ignored");
    tree.as_object()->push_back("colour", json::Object{});
    EXPECT_TRUE(output_from_value(std::move(tree)));
    EXPECT_FALSE(output_from_value(json::Value(json::Array{})));
    json::Value no_path = output_to_value(rich_output());
    no_path.as_object()->erase("path");
    EXPECT_FALSE(output_from_value(std::move(no_path)));
}

TEST(NullAtPath, CountsWhatItChangesAndTouchesNothingElse) {
    InfoOutput o;
    o.images.resize(3);
    json::Value tree = output_to_value(o);
    const auto path = assurance::parse_field_path("images[].size_x");
    EXPECT_EQ(null_at_path(tree, path), 3u);
    EXPECT_EQ(null_at_path(tree, path), 0u);
    EXPECT_EQ(
        (*tree.as_object()->find("images")->as_array())[2].as_object()->size(),
        output_to_value(o).as_object()->find("images")->as_array()->at(2).as_object()->size());
    const json::Value before = tree;
    for (const char* p : {"traces[0].extra.long_date", "experiment.instrument.model",
                          "images[3].size_x", "images.size_x", "path.x", "images[0].size_x.y"})
        EXPECT_EQ(null_at_path(tree, assurance::parse_field_path(p)), 0u) << p;
    EXPECT_EQ(tree, before);
    EXPECT_EQ(null_at_path(tree, {}), 0u);
    EXPECT_EQ(null_at_path(tree, assurance::parse_field_path("images[1]")), 1u);
    EXPECT_EQ(tree.as_object()->find("images")->as_array()->size(), 3u);
}

} // namespace
} // namespace tarnwhistle::core::info
