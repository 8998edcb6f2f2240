// The RDML writer: sample identities, thermal programs, escaping and numbers, react ids, the zip
// container, and the export with its read-back, field by field against the source.

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/source/local_fs.hpp"
#include "core/source/temp_dir_for_tests.hpp"
#include "core/testing/python_fixtures.hpp"
#include "core/zip/archive.hpp"
#include "qpcr/dataset.hpp"
#include "qpcr/formats.hpp"
#include "qpcr/rdml.hpp"
#include "qpcr/rdml_write.hpp"
#include "qpcr/rdml_zip.hpp"

namespace tarnwhistle::qpcr::rdml_write {
namespace {

ReactionData entry(std::string target, std::optional<std::string> task = std::nullopt,
                   std::optional<double> quantity = std::nullopt) {
    ReactionData d;
    d.target = std::move(target);
    d.task = std::move(task);
    d.quantity = quantity;
    return d;
}

Reaction well(std::uint32_t row, std::uint32_t column, std::optional<std::string> sample,
              std::vector<ReactionData> data) {
    Reaction r;
    r.row = row;
    r.column = column;
    r.sample = std::move(sample);
    r.data = std::move(data);
    return r;
}

std::string write(const QpcrDocument& d, std::vector<std::string>* notes = nullptr) {
    std::vector<std::string> own;
    auto text = write_rdml(d, notes ? *notes : own);
    EXPECT_TRUE(text) << core::error::display_error(text.error());
    return text ? *text : std::string();
}

TEST(RdmlSamples, RolesSplitNamesAndWellsFindTheirSample) {
    qpcr::Run run;
    run.reactions = {
        well(0, 0, "S1", {entry("A", "unknown")}),
        well(0, 1, "S1", {entry("A", "standard", 100)}),
        well(0, 2, "S1", {entry("B", "unknown")}),
        well(0, 3, std::nullopt, {entry("A", "ntc")}),
        well(0, 4, std::nullopt, {entry("A", "standard", 1000)}),
        well(0, 5, std::nullopt, {entry("A", "unknown")}),
        well(0, 6, "T", {entry("A", "unknown", 5), entry("A", "standard", 0)}),
        well(0, 7, "S1 (2)", {entry("C")}), // a vendor name of the derived form
    };
    const auto samples = rdml_samples({run});
    std::vector<std::string> ids;
    for (const auto& s : samples.samples)
        ids.push_back(s.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"S1", "S1 (2)", "NTC", "standard 1000", "unnamed", "T",
                                             "S1 (2) (2)"}));
    EXPECT_EQ(samples.samples[0].targets.size(), 2u); // A then B on the first S1
    EXPECT_EQ(samples.samples[1].targets[0].sample_type, "std");
    EXPECT_EQ(samples.samples[1].targets[0].quantity, "100");
    // Two records for one target: "std" sorts before "unkn"; a zero quantity is no quantity.
    EXPECT_EQ(samples.samples[5].targets[0].sample_type, "std");
    EXPECT_FALSE(samples.samples[5].targets[0].quantity);
    EXPECT_EQ(samples.sample_ids.at({0, 2}), "S1");
    EXPECT_EQ(samples.sample_ids.at({0, 1}), "S1 (2)");
}

TEST(RdmlPrograms, StagesBecomeNumberedStepsWithLoops) {
    Program p;
    p.name = "Standard";
    p.stages = {
        Stage{.name = "cycling",
              .steps = {Step{.kind = "temperature", .temperature_c = 95.0, .hold_s = 15.0},
                        Step{.kind = "temperature",
                             .temperature_c = 60.0,
                             .hold_s = 60.0,
                             .measure = "real time"}},
              .repeats = 40},
        Stage{.name = "melt",
              .steps = {Step{.kind = "temperature",
                             .temperature_c = 95.0,
                             .hold_s = 0.4,
                             .measure = "melt"},
                        Step{.kind = "pause", .hold_s = -5.0},
                        Step{.kind = "temperature", .hold_s = 2.5}},
              .repeats = 3},
        Stage{.name = "empty", .steps = {}, .repeats = 3},
    };
    Program blank;
    std::vector<std::string> notes;
    std::string out;
    const std::vector<Program> programs = {p, blank, p};
    const auto ids = program_ids(programs);
    EXPECT_EQ(ids, (std::vector<std::string>{"Standard", "program 2", "Standard (3)"}));
    write_programs({p}, {"Standard"}, out, notes);
    EXPECT_EQ(out,
              "<thermalCyclingConditions id=\"Standard\">"
              "<step><nr>1</nr><temperature><temperature>95</temperature><duration>15</duration>"
              "</temperature></step>"
              "<step><nr>2</nr><temperature><temperature>60</temperature><duration>60</duration>"
              "<measure>real time</measure></temperature></step>"
              "<step><nr>3</nr><loop><goto>1</goto><repeat>39</repeat></loop></step>"
              "<step><nr>4</nr><gradient><highTemperature>95</highTemperature><lowTemperature>60"
              "</lowTemperature><duration>1</duration><measure>meltcurve</measure></gradient>"
              "</step>"
              "<step><nr>5</nr><pause><temperature>4</temperature></pause></step>"
              "<step><nr>6</nr><temperature><temperature>0</temperature><duration>3</duration>"
              "</temperature></step>"
              "<step><nr>7</nr><loop><goto>4</goto><repeat>2</repeat></loop></step>"
              "</thermalCyclingConditions>");
    // The pause takes no duration; the melt step's 0.4 s is the one defaulted hold.
    EXPECT_EQ(notes, std::vector<std::string>{"1 program steps without a hold time were written "
                                              "with a duration of 1 s (RDML requires a positive "
                                              "duration)"});
}

TEST(RdmlText, NumbersDatesLabelsAndEscaping) {
    const std::pair<double, std::string_view> numbers[] = {{40.0, "40"},
                                                           {-0.0, "-0"},
                                                           {0.1, "0.1"},
                                                           {1e20, "100000000000000000000"},
                                                           {double(NAN), "NaN"},
                                                           {double(INFINITY), "INF"},
                                                           {-double(INFINITY), "-INF"}};
    for (const auto& [v, text] : numbers)
        EXPECT_EQ(number_text(v), text);
    EXPECT_EQ(rdml_date("2024-03-05"), "2024-03-05T00:00:00");
    EXPECT_EQ(rdml_date(" 2024-03-05T10:11:12Z"), "2024-03-05T10:11:12Z");
    EXPECT_FALSE(rdml_date("05.03.2024"));
    EXPECT_FALSE(rdml_date("2024-03-05 10:11"));
    EXPECT_EQ(plate_label("A1a1"), "A1a1");
    EXPECT_EQ(plate_label("abc"), "ABC");

    QpcrDocument d;
    d.description = "line\fbreak\r\nnext";
    qpcr::Run run;
    run.name = "Plate";
    run.reactions = {well(0, 0, "a&b <\"c'>\t1\xef\xbf\xbe", {entry("T")})};
    d.runs = {run, run};
    d.runs[1].name = "Plate";
    const std::string text = write(d);
    EXPECT_NE(text.find("<sample id=\"a&amp;b &lt;&quot;c&apos;&gt;&#9;1\">"), std::string::npos);
    EXPECT_NE(text.find("<description>linebreak&#13;\nnext</description>"), std::string::npos);
    EXPECT_NE(text.find("<run id=\"Plate (2)\">"), std::string::npos);
    EXPECT_EQ(text.find("\xef\xbf\xbe"), std::string::npos);
}

TEST(RdmlReacts, IdsArePlatePositionsAndNeverCollide) {
    qpcr::Run plate;
    plate.plate_rows = 8;
    plate.plate_columns = 12;
    plate.reactions = {well(1, 2, "s", {}), well(0, 0, "s", {})};
    const auto layout = react_layout(plate, 1);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->ids, (std::vector<std::uint64_t>{15, 1}));
    EXPECT_EQ(layout->order, (std::vector<std::size_t>{1, 0}));

    // Unknown geometry: row × 1 + column would give A2 and B1 the same id.
    qpcr::Run unknown;
    unknown.reactions = {well(0, 1, "s", {}), well(1, 0, "s", {}), well(1, 1, "s", {})};
    const auto wide = react_layout(unknown, 1);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->columns, 2u);
    EXPECT_EQ(wide->rows, 2u);
    EXPECT_EQ(wide->ids, (std::vector<std::uint64_t>{2, 3, 4}));

    qpcr::Run twice = plate;
    twice.reactions.push_back(well(1, 2, "t", {}));
    const auto refused = react_layout(twice, 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(core::error::display_error(refused.error()),
              "run 1 has two reactions at well B3; RDML identifies a reaction by its plate "
              "position, so the file cannot be written as RDML");
}

TEST(RdmlCounts, TextFormAndBitExactEquality) {
    QpcrDocument d;
    qpcr::Run run;
    ReactionData curve = entry("T");
    curve.amplification.emplace();
    curve.amplification->cycles = {1, 2, 2, NAN};
    curve.amplification->fluorescence = {1, 2, 3, 4};
    ReactionData second = entry("T");
    second.cq = 20;
    run.reactions = {well(0, 0, "s", {curve, second})};
    d.runs.push_back(run);
    const Counts c = count_document(d.runs);
    EXPECT_EQ(counts_text(c), "Counts { runs: 1, reactions: 1, data: 1, cq: 0, adp: 2, mdp: 0, "
                              "cq_values: [] }");
    Counts zero = c;
    zero.cq_values = {0};
    Counts negative_zero = c;
    negative_zero.cq_values = {9223372036854775808ull};
    EXPECT_NE(zero, negative_zero);
}

TEST(RdmlZip, ArchiveLayoutIsFixedAndReadsBack) {
    core::testing::TempDir dir;
    const std::string xml(5000, 'x');
    const auto compressed =
        deflate_raw(std::span(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()));
    ASSERT_TRUE(compressed);
    std::vector<std::vector<std::uint8_t>> archives;
    for (int i = 0; i < 2; ++i) {
        const std::string path = dir / fmt::format("a{}.zip", i);
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        core::output::BufferedFile file(fd, path, 8192);
        RdmlZipWriter zip(file, path);
        ASSERT_TRUE(zip.add_member(
            "rdml_data.xml",
            std::span(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size())));
        ASSERT_TRUE(zip.finish());
        ::close(fd);
        archives.push_back(core::testing::read_file(path));
    }
    EXPECT_EQ(archives[0], archives[1]);
    EXPECT_EQ(archives[0].size(), 124 + compressed->size());
    auto archive = core::zip::ZipArchive::open(*core::LocalFs::shared(), dir / "a0.zip", "rdml");
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->members().size(), 1u);
    EXPECT_EQ(archive->members()[0].name, "rdml_data.xml");
    EXPECT_EQ(archive->read_text("rdml_data.xml").value(), xml);
}

// A document that uses every field the writer writes.
QpcrDocument rich_document() {
    QpcrDocument d;
    d.created_at = "2024-03-05";
    d.experiment_name = "exp";
    d.description = "a description";
    d.model = "Cycler 9000";
    d.software = "Soft";
    d.software_version = "1.2";
    d.experimenters = {{"e1", "Ada", std::nullopt, "ada@example.org", "Lab"}};
    d.dyes = {{"FAM", "hydrolysis probe"}};
    d.samples = {{.name = "liver",
                  .quantity_unit = "ng",
                  .description = "tissue",
                  .annotations = {{"donor", "7"}}}};
    d.targets = {{.name = "GAPDH",
                  .kind = "reference",
                  .dye = "FAM",
                  .efficiency = 1.95,
                  .efficiency_method = "curve",
                  .sequences = {{"forwardPrimer", "ACGT"}, {"probe1", "TTTT"}}},
                 {.name = "IL6", .dye = "FAM"}};
    Program p;
    p.name = "run program";
    p.stages = {Stage{.name = "cycling",
                      .steps = {Step{.kind = "temperature", .temperature_c = 95.0, .hold_s = 15.0},
                                Step{.kind = "temperature",
                                     .temperature_c = 60.0,
                                     .hold_s = 30.0,
                                     .measure = "real time"}},
                      .repeats = 40}};
    d.programs = {p};
    qpcr::Run run;
    run.name = "Run A";
    run.program = 0;
    run.plate_rows = 8;
    run.plate_columns = 12;
    run.cq_method = "Auto Threshold";
    run.background_method = "baseline";
    run.started_at = "2024-03-05T10:11:12Z";
    ReactionData a = entry("GAPDH", "unknown");
    a.cq = 21.123456789012345;
    a.n0 = 0.001;
    a.efficiency = 1.9;
    a.melt_peaks = {82.5, 70};
    a.note = "fine";
    a.background_fluorescence = 100;
    a.background_slope = 0.5;
    a.threshold = 42;
    a.threshold_is_quant_fluor = true;
    a.amplification.emplace();
    a.melt.emplace();
    for (int c = 1; c <= 40; ++c) {
        a.amplification->cycles.push_back(c);
        a.amplification->fluorescence.push_back(100 + c * c * 1.5);
        a.melt->temperatures.push_back(60 + c * 0.5);
        a.melt->fluorescence.push_back(1000 - c * 3.25);
    }
    ReactionData b = entry("IL6", "unknown");
    b.undetermined = true;
    b.exclusion = "manual";
    ReactionData ntc = entry("IL6", "ntc");
    run.reactions = {well(0, 0, "liver", {a, b}), well(0, 1, std::nullopt, {ntc}),
                     well(2, 3, "liver", {entry("GAPDH", "unknown")})};
    run.reactions[2].excluded = true;
    d.runs = {run};
    return d;
}

// Every field the writer writes comes back through the RDML reader as the source holds it.
void expect_same_as_written(const QpcrDocument& source, const QpcrDocument& back) {
    ASSERT_EQ(back.runs.size(), source.runs.size());
    for (std::size_t r = 0; r < source.runs.size(); ++r) {
        const Run& s = source.runs[r];
        const Run& b = back.runs[r];
        EXPECT_EQ(b.instrument, s.instrument ? s.instrument : source.model);
        EXPECT_EQ(b.background_method, s.background_method);
        if (s.plate_columns > 0) {
            EXPECT_EQ(b.plate_columns, s.plate_columns);
            EXPECT_EQ(b.plate_rows, s.plate_rows);
        }
        ASSERT_EQ(b.reactions.size(), s.reactions.size());
        std::vector<const Reaction*> sorted;
        for (const auto& x : s.reactions)
            sorted.push_back(&x);
        std::stable_sort(sorted.begin(), sorted.end(), [](const Reaction* x, const Reaction* y) {
            return std::pair{x->row, x->column} < std::pair{y->row, y->column};
        });
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            const Reaction& sr = *sorted[i];
            const Reaction& br = b.reactions[i];
            EXPECT_EQ(br.row, sr.row);
            EXPECT_EQ(br.column, sr.column);
            std::vector<const ReactionData*> kept;
            std::set<std::string> seen;
            for (const auto& d : sr.data) {
                if (d.target && seen.insert(*d.target).second) kept.push_back(&d);
            }
            ASSERT_EQ(br.data.size(), kept.size());
            for (std::size_t k = 0; k < kept.size(); ++k) {
                const ReactionData& sd = *kept[k];
                const ReactionData& bd = br.data[k];
                EXPECT_EQ(bd.target, sd.target);
                if (sd.cq) {
                    ASSERT_TRUE(bd.cq);
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(*bd.cq),
                              std::bit_cast<std::uint64_t>(*sd.cq));
                } else {
                    EXPECT_FALSE(bd.cq);
                    EXPECT_EQ(bd.undetermined, sd.undetermined);
                }
                EXPECT_EQ(bd.n0, sd.n0);
                EXPECT_EQ(bd.efficiency, sd.efficiency);
                EXPECT_EQ(bd.efficiency_se, sd.efficiency_se);
                if (!sd.melt_peaks.empty()) {
                    EXPECT_EQ(bd.melt_peaks.front(), sd.melt_peaks.front());
                }
                EXPECT_EQ(bd.exclusion, sd.exclusion  ? sd.exclusion
                                        : sr.excluded ? std::optional<std::string>("omitted")
                                                      : std::nullopt);
                EXPECT_EQ(bd.note, sd.note);
                EXPECT_EQ(bd.background_fluorescence, sd.background_fluorescence);
                if (sd.background_slope && *sd.background_slope != 0) {
                    EXPECT_EQ(bd.background_slope, sd.background_slope);
                }
                EXPECT_EQ(bd.threshold_is_quant_fluor, sd.threshold_is_quant_fluor && sd.threshold);
                if (sd.threshold_is_quant_fluor) {
                    EXPECT_EQ(bd.threshold, sd.threshold);
                }
                const auto same_points =
                    [](const std::vector<double>& xs, const std::vector<double>& ys,
                       const std::vector<double>& bx, const std::vector<double>& by) {
                        std::vector<double> ex, ey;
                        std::set<std::uint64_t> bits;
                        for (std::size_t i = 0; i < std::min(xs.size(), ys.size()); ++i) {
                            if (std::isfinite(xs[i]) && std::isfinite(ys[i]) &&
                                bits.insert(std::bit_cast<std::uint64_t>(xs[i])).second) {
                                ex.push_back(xs[i]);
                                ey.push_back(ys[i]);
                            }
                        }
                        EXPECT_EQ(bx, ex);
                        EXPECT_EQ(by, ey);
                    };
                if (sd.amplification)
                    same_points(sd.amplification->cycles, sd.amplification->fluorescence,
                                bd.amplification->cycles, bd.amplification->fluorescence);
                if (sd.melt)
                    same_points(sd.melt->temperatures, sd.melt->fluorescence, bd.melt->temperatures,
                                bd.melt->fluorescence);
            }
        }
    }
}

TEST(RdmlExport, WritesVerifiesAndReadsBackFieldByField) {
    core::testing::TempDir dir;
    const std::string input = dir.write("run1.eds", "source bytes");
    const QpcrDocument d = rich_document();
    const std::string output = dir / "run1.rdml";
    const auto report = export_rdml(input, d, output, false);
    ASSERT_TRUE(report) << core::error::display_error(report.error());
    EXPECT_TRUE(report->verified);
    EXPECT_EQ(report->runs, 1u);
    EXPECT_EQ(report->reactions, 3u);
    EXPECT_EQ(report->data_elements, 4u);
    EXPECT_EQ(report->cq_values, 1u);
    EXPECT_EQ(report->amplification_points, 40u);
    EXPECT_EQ(report->melt_points, 40u);
    EXPECT_EQ(report->samples, 2u);
    EXPECT_EQ(report->dyes, 1u);
    EXPECT_EQ(report->bytes_written, std::filesystem::file_size(output));

    auto archive = core::zip::ZipArchive::open(*core::LocalFs::shared(), output, "rdml");
    ASSERT_TRUE(archive);
    const auto text = archive->read_text("rdml_data.xml");
    ASSERT_TRUE(text && *text);
    const auto back = rdml::read_rdml(**text);
    ASSERT_TRUE(back);
    expect_same_as_written(d, *back);
    // Document-level fields.
    EXPECT_EQ(back->date_made, "2024-03-05T00:00:00");
    ASSERT_EQ(back->experimenters.size(), 1u);
    EXPECT_EQ(back->experimenters[0].first_name, "Ada");
    EXPECT_EQ(back->experimenters[0].last_name, "-");
    EXPECT_EQ(back->experimenters[0].email, "ada@example.org");
    EXPECT_EQ(back->experimenters[0].lab, "Lab");
    ASSERT_EQ(back->dyes.size(), 1u);
    EXPECT_EQ(back->dyes[0].chemistry, "hydrolysis probe");
    ASSERT_EQ(back->targets.size(), 2u);
    EXPECT_EQ(back->targets[0].kind, "reference");
    EXPECT_EQ(back->targets[0].efficiency, 1.95);
    EXPECT_EQ(back->targets[0].efficiency_method, "curve");
    EXPECT_EQ(back->targets[0].dye, "FAM");
    EXPECT_EQ(back->targets[0].sequences, d.targets[0].sequences);
    ASSERT_EQ(back->samples.size(), 2u);
    EXPECT_EQ(back->samples[0].name, "liver");
    EXPECT_EQ(back->samples[0].description, "tissue");
    EXPECT_EQ(back->samples[0].annotations, d.samples[0].annotations);
    EXPECT_EQ(back->samples[1].name, "NTC");
    EXPECT_EQ(back->runs[0].name, "Run A");
    EXPECT_EQ(back->runs[0].experiment, "exp");
    EXPECT_EQ(back->runs[0].cq_method, "automated threshold and baseline settings");
    EXPECT_EQ(back->runs[0].started_at, "2024-03-05T10:11:12Z");
    EXPECT_EQ(back->runs[0].software, "Soft 1.2");
    EXPECT_EQ(back->runs[0].program, 0u);
    EXPECT_EQ(back->runs[0].reactions[1].data[0].task, "ntc");
    ASSERT_EQ(back->programs.size(), 1u);
    EXPECT_EQ(back->programs[0].name, "run program");
    EXPECT_EQ(back->programs[0].stages[0].steps.size(), 3u);

    // A second export without overwrite leaves the first file as it was.
    const auto again = export_rdml(input, d, output, false);
    ASSERT_FALSE(again);
    EXPECT_EQ(core::error::display_error(again.error()),
              fmt::format("usage error: {} exists; pass --overwrite to replace it", output));
    EXPECT_TRUE(export_rdml(input, d, output, true));
}

TEST(RdmlExport, RefusalsAndFailedReadBacksLeaveNothingBehind) {
    core::testing::TempDir dir;
    const std::string input = dir.write("plate.rdml", "bytes");
    QpcrDocument d = rich_document();
    const auto leftovers = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const auto name = e.path().filename().string();
            if (name.starts_with(".")) names.push_back(name);
        }
        return names;
    };
    for (const std::string& same : {input, dir.path() + "//plate.rdml"}) {
        const auto r = export_rdml(input, d, same, true);
        ASSERT_FALSE(r);
        EXPECT_EQ(core::error::display_error(r.error()),
                  "usage error: output path must differ from the input; raw files are never "
                  "modified");
    }
    // A directory in the output's place: refused, then the rename fails with overwrite.
    std::filesystem::create_directory(dir / "out.rdml");
    EXPECT_FALSE(export_rdml(input, d, dir / "out.rdml", false));
    EXPECT_FALSE(export_rdml(input, d, dir / "out.rdml", true));
    EXPECT_TRUE(leftovers().empty());

    // A Cq of exactly -1 reads back as undetermined: the counts differ and nothing is written.
    d.runs[0].reactions[0].data[0].cq = -1.0;
    const auto mismatch = export_rdml(input, d, dir / "bad.rdml", false);
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(core::error::display_error(mismatch.error()),
              "RDML read-back differs from the source (expected Counts { runs: 1, reactions: 3, "
              "data: 4, cq: 1, adp: 40, mdp: 40, cq_values: [13830554455654793216] }, read Counts "
              "{ runs: 1, reactions: 3, data: 4, cq: 0, adp: 40, mdp: 40, cq_values: [] }); "
              "nothing was written");
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.rdml"));
    EXPECT_TRUE(leftovers().empty());

    EXPECT_TRUE(export_rdml(input, QpcrDocument{}, dir / "empty.rdml", false));
}

TEST(RdmlExport, DefaultOutputNames) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/data/run1.eds", "/data/run1.rdml"},
        {"/data/plate.rdml", "/data/plate.export.rdml"},
        {"/data/plate.RDM", "/data/plate.export.rdml"},
        {"/data/a.b.eds", "/data/a.b.rdml"},
        {"/data/.hidden", "/data/.hidden.rdml"},
        {"run1", "run1.rdml"},
        {"/data/lc96.lc96p", "/data/lc96.rdml"},
        {"/data/..", "/data/export.rdml"},
    };
    for (const auto& [input, output] : cases)
        EXPECT_EQ(default_output(std::string(input)), output) << input;
}

// The real RDML samples export and read back field by field.
TEST(RdmlExport, RealSamplesRoundTrip) {
    core::testing::TempDir dir;
    const core::FormatRegistry registry = [] {
        core::FormatRegistry r(false);
        for (auto& f : dataset::qpcr_formats())
            r = std::move(r).with_format(std::move(f));
        return r;
    }();
    for (const std::string name : {"BioRad_qPCR_melt.rdml", "stepone_std.rdml"}) {
        const std::string path = std::string(TW_SAMPLES_DIR) + "/qpcr/" + name;
        auto loaded = dataset::load_document(registry, path);
        ASSERT_TRUE(loaded) << core::error::display_error(loaded.error());
        const auto report = export_rdml(path, (*loaded)->document(), dir / (name + ".out"), false);
        ASSERT_TRUE(report) << core::error::display_error(report.error());
        auto archive =
            core::zip::ZipArchive::open(*core::LocalFs::shared(), dir / (name + ".out"), "rdml");
        ASSERT_TRUE(archive);
        const auto back = rdml::read_rdml(*archive->read_text("rdml_data.xml").value());
        ASSERT_TRUE(back);
        expect_same_as_written((*loaded)->document(), *back);
        EXPECT_GT(report->reactions, 0u);
    }
}

} // namespace
} // namespace tarnwhistle::qpcr::rdml_write
