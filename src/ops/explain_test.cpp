#include "ops/explain.hpp"

#include <gtest/gtest.h>

#include "core/json/parse.hpp"

namespace tarnwhistle::ops::explain {
namespace {

namespace cj = core::json;

cj::Value json(std::string_view text) {
    return cj::parse(text).value();
}

core::ImageInfo image(std::uint32_t index, std::uint32_t x, std::uint32_t y) {
    core::ImageInfo im;
    im.index = index;
    im.size_x = x;
    im.size_y = y;
    im.size_z = im.size_c = im.size_t = 1;
    im.pixel_type = core::PixelType::Uint16;
    im.plane_count = 1;
    return im;
}

bool contains(const std::vector<std::string>& list, std::string_view part) {
    for (const auto& s : list)
        if (s.find(part) != std::string::npos) return true;
    return false;
}

TEST(ExplainReport, SummaryRecordingsRunsCommandsAndCaveats) {
    core::FileInfo info;
    info.path = "/data/my run.abf";
    info.size_bytes = 1536;
    info.format.id = "abf";
    info.format.name = "Axon Binary";
    info.format.family = "electrophysiology";
    info.format.confidence = core::ReaderConfidence::Medium;
    info.format.known_gaps = {"a", "b"};
    info.notes = {"  gain   was  guessed", "mzML index off!"};
    core::TraceInfo t;
    t.name = "Cell 3";
    t.sample_rate_hz = 20000;
    t.sample_count = 5000;
    t.sweep_count = 12;
    t.channels = {{0, "Vm", "mV", "int16", 1, 0, {}}, {1, "Im", "pA", "int16", 1, 0, {}}};
    info.traces.push_back(t);
    core::SpectraInfo r;
    r.scan_count = 1;
    r.ms_levels = {1, 2};
    r.rt_range_s = {{60, 600}};
    info.spectra.push_back(r);
    const ExplainReport report = explain(info);
    EXPECT_EQ(report.summary,
              "An Axon Binary electrophysiology file, 1.5 KiB, holding one recording and "
              "one acquisition run.");
    EXPECT_EQ(report.paragraphs[0],
              "Recording 0 (\u201cCell 3\u201d): 2 channels (Vm in mV, Im in pA) "
              "sampled at 20 kHz; 12 sweeps of 5,000 samples (250 ms) each.");
    EXPECT_EQ(report.paragraphs[1],
              "Run 0: one mass spectrum at levels MS1 and MS2 (MS2 and above are "
              "fragment spectra of selected ions), over 60 s to 10 min of "
              "retention time.");
    EXPECT_EQ(report.suggested_commands.back(),
              "tarnwhistle info '/data/my run.abf' --view full --json");
    EXPECT_TRUE(contains(report.suggested_commands, "analyze ephys-features '/data/my run.abf'"));
    EXPECT_EQ(report.caveats[0], "Gain   was  guessed.");
    EXPECT_EQ(report.caveats[1], "mzML index off!");
    EXPECT_EQ(report.caveats[2],
              "Tarnwhistle's Axon Binary reader has medium confidence (2 known gaps); "
              "`tarnwhistle self formats` lists what it does not handle yet.");
    EXPECT_TRUE(report.answers.empty());
}

TEST(ExplainReport, ImagesWithChannelsOpticsTimingAndCommands) {
    core::FileInfo info;
    info.path = "/data/scan.czi";
    info.format.name = "Zeiss CZI";
    info.format.family = "microscopy";
    core::ImageInfo a = image(0, 4000, 3000);
    a.size_c = 3;
    a.physical_size.x = 0.5;
    a.acquired_at = "2024-01-01T10:00:00+02:00";
    core::ChannelInfo c0;
    c0.name = "DAPI\nrm -rf /";
    c0.emission_nm = 495;
    core::ChannelInfo c1;
    c1.index = 1;
    c1.emission_range_nm = {{500, 540}};
    c1.color = "#ff0000";
    a.channels = {c0, c1};
    a.objective = core::ObjectiveInfo{"Plan  Apo", 63, 1.4, " Glycerine "};
    core::ImageInfo b = image(1, 100, 100);
    b.acquired_at = "2024-01-01T09:00:00";
    info.images = {a, b};
    const ExplainReport report = explain(info);
    const auto& p = report.paragraphs;
    EXPECT_NE(
        p[0].find(
            "Image 0: 4000 \u00d7 3000 pixels, a field of view of 2 mm \u00d7 1.5 mm at 0.5 "
            "\u00b5m per pixel; 3 channels; pixels are 16-bit values (0 to 65535); one plane in "
            "total."),
        std::string::npos)
        << p[0];
    EXPECT_TRUE(contains(
        p, "0 \u201cDAPI\nrm -rf /\u201d (green light at 495 nm); 1 (green light detected at "
           "500\u2013540 nm, shown in red)."));
    EXPECT_TRUE(contains(p,
                         "Imaged through a Plan Apo objective (63\u00d7 magnification, numerical "
                         "aperture 1.4, glycerol immersion)."));
    EXPECT_TRUE(
        contains(p, "Acquisition started 2024-01-01 09:00:00 (local time); the last image started "
                    "2024-01-01 10:00:00."));
    EXPECT_TRUE(
        contains(p, "the images differ a lot in size, from 100 \u00d7 100 to 4000 \u00d7 3000"));
    EXPECT_TRUE(contains(report.caveats, "Acquisition times are local clock times"));
    // A stored channel name never breaks a suggested command into two lines.
    EXPECT_TRUE(
        contains(report.suggested_commands,
                 "tarnwhistle export /data/scan.czi --select c=0 -o /data/scan.c0.ome.tiff   # "
                 "channel 0 (DAPI rm -rf /) only"));
    for (const auto& c : report.suggested_commands)
        EXPECT_EQ(c.find('\n'), std::string::npos) << c;
    EXPECT_TRUE(contains(report.suggested_commands, "--image 1   # only one of the 2 images"));
    EXPECT_EQ(sibling_output_path("/a.b/file", ".c0.ome.tiff"), "/a.b/file.c0.ome.tiff");
    EXPECT_EQ(sibling_output_path("/data/cells.ome.tif", ".c0.ome.tiff"),
              "/data/cells.ome.c0.ome.tiff");
}

TEST(ExplainReport, FlowTablesByRoleAndByName) {
    core::FileInfo info;
    info.format.name = "FCS";
    info.format.family = "flow-cytometry";
    core::TableInfo t;
    t.row_count = 12000;
    for (const char* n : {"FSC-A", "SSC-A", "FL1-A", "FL2-A", "Time"})
        t.columns.push_back(core::ColumnInfo{0, n, std::nullopt, "float32", {}, {}, {}});
    t.extra["acquisition_start"] = cj::Value("2023-05-01T10:00:00");
    t.extra["acquisition_end"] = cj::Value("2023-05-01T10:00:00");
    t.extra["volume_nl"] = cj::Value(1500);
    info.tables.push_back(t);
    ExplainReport report = explain(info);
    EXPECT_EQ(report.summary.substr(report.summary.find(" It holds")),
              " It holds 12,000 events \u00d7 5 parameters.");
    EXPECT_TRUE(contains(report.paragraphs,
                         "By name, these are 2 scatter (cell size and granularity), 2 "
                         "fluorescence or other, and a time stamp."));
    EXPECT_TRUE(contains(report.paragraphs,
                         "Data set 0: acquired 2023-05-01 10:00:00 (local time); 1.5 "
                         "\u00b5L of sample analysed."));
    EXPECT_TRUE(contains(report.caveats, "FCS times are local clock times"));
    EXPECT_TRUE(contains(report.caveats, "Data set 0 carries no compensation (spillover) matrix"));

    for (auto& c : info.tables[0].columns)
        c.extra["channel_kind"] =
            cj::Value(c.name.starts_with("F") && c.name[1] != 'S' ? "fluorescence"
                      : c.name == "Time"                          ? "time"
                                                                  : "scatter");
    info.tables[0].extra["spillover"] = json(
        R"({"parameters":["a","b","c","d","e","f","g","h","i","j","k"],"keyword":"$SPILLOVER"})");
    report = explain(info);
    EXPECT_TRUE(contains(report.paragraphs,
                         "By role, these are 2 scatter (cell size and granularity), 2 "
                         "fluorescence, and a time stamp."));
    EXPECT_TRUE(contains(report.paragraphs,
                         "An 11 \u00d7 11 compensation (spillover) matrix is stored "
                         "(keyword $SPILLOVER)"));
    EXPECT_TRUE(contains(report.suggested_commands, "--compensate --transform logicle --json"));
}

TEST(ExplainTopics, AnswersFromTheExperiment) {
    core::Experiment e;
    e.sample = core::Sample{"S1", "N1", "A1", "42", std::nullopt, std::nullopt};
    e.method = core::Method{};
    e.method->name = "M";
    e.method->parameters["gradient"].value =
        json(R"([{"time_min":0,"percent":{"A":95,"B":5},"flow_ul_min":300},{"x":1}])");
    e.method->parameters["polarity"].value = json(R"(["positive","negative"])");
    e.method->parameters["flow_rate"] = core::Quantity{cj::Value(1), std::string("mL/min"), {}};
    e.acquisition = core::Acquisition{};
    e.acquisition->started_at = "2024-03-05T09:00:00Z";
    e.acquisition->ended_at = "2024-03-05T10:30:00Z";
    e.provenance["sample"] =
        core::Origin{core::EvidenceKind::VendorImpl, "header field SampleName"};
    core::FileInfo info;
    EXPECT_EQ(sample_sentence(e).value(),
              "sample \u201cS1\u201d, named \u201cN1\u201d, well A1, barcode 42");
    const auto s = describe_experiment(e, info, false, "sample");
    EXPECT_EQ(s.answer, "Sample \u201cS1\u201d, named \u201cN1\u201d, well A1, barcode 42.");
    EXPECT_EQ(s.fields, std::vector<std::string>(5, "header field SampleName"));
    const auto m = describe_experiment(e, info, true, "method");
    EXPECT_NE(m.answer.find("Gradient (one step): 0 min 95% A / 5% B at 300 \u00b5L/min."),
              std::string::npos)
        << m.answer;
    EXPECT_EQ(describe_experiment(e, info, false, "polarity").answer,
              "Both polarities were acquired (positive, negative): the instrument switched between "
              "positive "
              "and negative mode.");
    EXPECT_EQ(
        describe_experiment(e, info, false, "acquired").answer,
        "Acquired from 2024-03-05 09:00:00 to 2024-03-05 10:30:00 (UTC or the recorded offset).");
    EXPECT_EQ(describe_experiment(e, info, false, "Sample").topic, "technique");
    core::Experiment empty;
    const auto none = describe_experiment(empty, info, true, "method");
    EXPECT_EQ(none.answer,
              "The file records no method name or settings. No gradient table (solvent "
              "composition over time) was found in a form Tarnwhistle reads; only the "
              "method's name and length are recorded here.");
    EXPECT_EQ(json_value_text(json("[1, \"a\", true]")).value(), "1, a, yes");
    EXPECT_FALSE(json_value_text(json("[1, null]")));
    EXPECT_EQ(json_value_text(json("-1000")).value(), "-1000");
    EXPECT_EQ(
        oven_segments(
            json(
                R"([{"temperature_c":40,"hold_min":2},{"temperature_c":280,"rate_c_per_min":10,"hold_min":5}])")
                .as_array()[0]),
        (std::vector<std::string>{"40 \u00b0C for 2 min",
                                  "then 10 \u00b0C/min to 280 \u00b0C, held 5 min"}));
}

TEST(ExplainTopics, ChannelsLevelsAndQuestions) {
    core::FileInfo info;
    core::SpectraInfo r;
    r.ms_levels = {1, 2};
    r.extra["ms_level_counts"] = json(R"({"1":1200,"2":3400})");
    info.spectra.push_back(r);
    const auto levels = ms_levels_answer(info);
    EXPECT_TRUE(levels.answer.starts_with(
        "MS levels present: MS1: 1,200 scans; MS2: 3,400 scans. MS1 and MS/MS"));
    EXPECT_EQ(levels.fields, (std::vector<std::string>{"spectra[0].ms_levels",
                                                       "spectra[0].extra.ms_level_counts"}));
    core::FileInfo traces;
    for (std::uint32_t i = 0; i < 10; ++i) {
        core::TraceInfo t;
        t.index = i;
        if (i == 1) t.extra["wavelength_nm"] = cj::Value(254.5);
        traces.traces.push_back(t);
    }
    const auto ch = channels_answer(traces);
    EXPECT_TRUE(
        ch.answer.starts_with("Trace 0 \u201c?\u201d; trace 1 \u201c?\u201d at 254 nm; trace 2"));
    EXPECT_EQ(ch.answer.find("trace 8"), std::string::npos);
    bool tables = false;
    EXPECT_EQ(question_topics("Who ran it and WHEN?", tables),
              (std::vector<std::string_view>{"operator", "acquired"}));
    EXPECT_EQ(question_topics("", tables),
              (std::vector<std::string_view>{"technique", "sample", "method", "run_length"}));
    question_topics("what was the gradient", tables);
    EXPECT_TRUE(tables);
}

} // namespace
} // namespace tarnwhistle::ops::explain
