#include "core/experiment/measurements.hpp"

#include <gtest/gtest.h>

#include "core/experiment/test_support.hpp"

namespace tarnwhistle::core::experiment {
namespace {

using testing::extra;
using testing::parameters_text;
using testing::provenance_text;
using testing::term_ids;

FileInfo file_of(std::string family, std::string id = "x") {
    FileInfo info;
    info.format.family = std::move(family);
    info.format.id = std::move(id);
    return info;
}

TraceInfo trace(std::uint32_t index, std::optional<std::string> name, std::string_view extra_json,
                std::uint64_t samples = 0) {
    TraceInfo t;
    t.index = index;
    t.name = std::move(name);
    t.sample_count = samples;
    t.extra = extra(extra_json);
    return t;
}

struct TraceCase {
    std::string family;
    std::string format_id;
    TraceInfo trace;
    const char* what;
    const char* technique; // "" for none
    const char* terms;
    const char* parameters;
};

TEST(TraceMeasurement, DescriptionsByFamily) {
    TraceInfo abf = trace(0, std::nullopt, "{}", 20000);
    abf.sample_rate_hz = 10000;
    abf.sweep_count = 1;
    TraceInfo no_channels = trace(0, "rec", "{}", 100);
    TraceInfo other = trace(0, std::nullopt, "{}", 5);
    other.channels.resize(3);
    const TraceCase cases[] = {
        {"nmr", "bruker-nmr",
         trace(0, "fid",
               R"({"nucleus": "1H", "kind": "time_domain", "spectrometer_frequency_mhz": 400.13,
                   "scans": 16, "pulse_program": "zg30"})",
               32768),
         "1H NMR FID (time domain), 400 MHz, 16 scans, pulse program zg30", "CHMO:0000593", "",
         "points=32768; scans=16"},
        {"nmr", "bruker-nmr",
         trace(0, "2rr", R"({"nucleus": "^13C", "indirect_dimensions": [{}]})"),
         "2D 13C NMR processed spectrum", "CHMO:0000598", "", "points=0"},
        {"nmr", "bruker-nmr", trace(0, "1r", R"({"nucleus": "off", "scans": 16.5})"),
         "NMR processed spectrum", "CHMO:0000591", "", "points=0"},
        {"nmr", "bruker-nmr", trace(0, "3d", R"({"indirect_dimensions": [1, 2]})"),
         "3D NMR processed spectrum", "CHMO:0000591", "", "points=0"},
        {"spectroscopy", "jcamp-dx", trace(0, "ir", R"({"data_type": "INFRARED SPECTRUM"})", 1868),
         "INFRARED SPECTRUM, 1,868 points", "CHMO:0000630", "", "points=1868"},
        {"spectroscopy", "jcamp-dx",
         trace(0, "uv", R"({"data_type": "UV/VIS SPECTRUM", "observe_frequency_mhz": 12})", 2),
         "UV/VIS SPECTRUM, 12 MHz, 2 points", "CHMO:0000292", "", "points=2"},
        {"spectroscopy", "jcamp-dx", trace(0, "s", "{}", 1), "spectrum, 1 point", "", "",
         "points=1"},
        {"chromatography", "chemstation", trace(0, "TIC", R"({"run_time_s": 600})", 1201),
         "total ion current chromatogram, 10 min, 1,201 points", "CHMO:0001004", "MS:1000235",
         "points=1201"},
        {"chromatography", "chemstation",
         trace(1, "DAD1 A", R"({"wavelength_nm": 254, "x_end_min": 15})", 9001),
         "chromatogram, diode-array (DAD) detector at 254 nm, 15 min, 9,001 points", "CHMO:0001004",
         "CHMO:0001728", "points=9001; wavelength=254 nm (nm)"},
        {"mass-spectrometry", "waters-raw", trace(0, "Pressure", "{}", 50),
         "signal \u201CPressure\u201D, 50 points", "", "", "points=50"},
        {"mass-spectrometry", "waters-raw", trace(0, "BPC 1", R"({"irregular_sampling": true})"),
         "base peak chromatogram, 0 points", "", "", "points=0"},
        {"electrophysiology", "spikeglx", abf, "electrophysiology, 0 channels (), 2 s at 10 kHz",
         "OBI:0000454", "", "channels=0; points=20000; sample_rate=10000 Hz (Hz); sweeps=1"},
        {"electrophysiology", "abf", no_channels, "electrophysiology, 0 channels ()", "OBI:0002176",
         "", "channels=0; points=100; sweeps=0"},
        {"thermal", "x", other, "signal \u201Ctrace 0\u201D, 3 channels", "", "", "points=5"},
    };
    for (const TraceCase& c : cases) {
        const FileInfo info = file_of(c.family, c.format_id);
        const DerivationContext ctx(info, {});
        const Measurement m = trace_measurement(ctx, c.trace);
        EXPECT_EQ(m.what, c.what);
        EXPECT_EQ(m.technique ? m.technique->id : "", c.technique) << c.what;
        EXPECT_EQ(term_ids(m.terms), c.terms) << c.what;
        EXPECT_EQ(parameters_text(m.parameters), c.parameters) << c.what;
    }
}

TEST(TraceMeasurement, SeveralChannelsListSixLabels) {
    const FileInfo info = file_of("electrophysiology", "abf");
    const DerivationContext ctx(info, {});
    TraceInfo t = trace(0, "x", "{}", 10);
    t.sweep_count = 3;
    t.sample_rate_hz = 5;
    for (std::uint32_t i = 0; i < 7; ++i) {
        SignalChannelInfo c;
        c.name = "c" + std::to_string(i);
        if (i == 0) c.unit = "mV";
        if (i == 1) c.unit = "";
        t.channels.push_back(c);
    }
    EXPECT_EQ(trace_measurement(ctx, t).what,
              "electrophysiology, 7 channels (c0 [mV], c1, c2, c3, c4, c5, \u2026), "
              "3 sweeps \u00D7 2 s at 5 Hz");
}

TableInfo table(std::optional<std::string> name, std::string_view extra_json,
                std::uint64_t rows = 0, std::size_t columns = 0) {
    TableInfo t;
    t.name = std::move(name);
    t.row_count = rows;
    t.columns.resize(columns);
    for (std::size_t i = 0; i < columns; ++i)
        t.columns[i].name = "P" + std::to_string(i + 1);
    t.extra = extra(extra_json);
    return t;
}

TEST(TableMeasurement, FamiliesAndPlateReads) {
    TableInfo cytometry = table(std::nullopt, "{}", 12000, 9);
    cytometry.columns[0].label = "FSC-A";
    cytometry.columns[1].label = "  ";
    struct Case {
        std::string family;
        TableInfo table;
        const char* what;
        const char* technique;
        const char* terms;
        const char* parameters;
    };
    const Case cases[] = {
        {"other", table("Results", "{}", 96, 12),
         "table \u201CResults\u201D, 96 rows \u00D7 12 columns", "", "", "rows=96"},
        {"other", table("Results", "{}", 1, 1), "table \u201CResults\u201D, 1 row \u00D7 1 column",
         "", "", "rows=1"},
        {"chromatography", table("peaks", "{}", 3, 2), "peak table, 3 rows \u00D7 2 columns", "",
         "", "rows=3"},
        {"nmr", table(std::nullopt, "{}"), "table, 0 rows \u00D7 0 columns", "", "", "rows=0"},
        {"flow-cytometry", cytometry,
         "flow cytometry, 12,000 events \u00D7 9 parameters (FSC-A, P2, P3, P4, P5, P6, P7, P8, "
         "\u2026)",
         "CHMO:0000061", "",
         "events=12000; parameters=[\"FSC-A\",\"P2\",\"P3\",\"P4\",\"P5\",\"P6\",\"P7\",\"P8\","
         "\"P9\"]"},
        {"plate-reader", table("p", R"({"reads": [{"mode": "absorbance", "wavelength_nm": 450},
                                  {"mode": "absorbance", "wavelength_nm": 450}],
                        "wells_measured": 96, "plate_well_count": 96})"),
         "absorbance at 450 nm, 96 wells", "CHMO:0000292", "", "wells=96"},
        {"plate-reader", table("p", R"({"reads": [{"mode": "absorbance", "wavelength_nm": 450},
                                  {"mode": "fluorescence", "excitation_nm": 485,
                                   "emission_nm": 535},
                                  {"mode": "luminescence"}, {"mode": "alpha"}, 7],
                        "read_type": "kinetic", "kinetic_points": [1, 2, 3],
                        "temperature_c": 0})"),
         "absorbance at 450 nm; fluorescence (ex 485 nm / em 535 nm); luminescence; alpha; "
         "unknown, kinetic (3 reads per well)",
         "CHMO:0000292", "CHMO:0000060,CHMO:0000057", "reads_per_well=3; wavelength=450 nm (nm)"},
        {"plate-reader",
         table("p", R"({"plate_well_count": 384, "read_type": "kinetic", "kinetic_points": "x",
                        "time_points": 5})"),
         "plate read, 384 wells, kinetic", "", "", "wells=384"},
        {"plate-reader", table("p", R"({"read_type": "spectrum", "wells_measured": 1.0})"),
         "plate read, spectral scan", "", "", ""},
    };
    for (const Case& c : cases) {
        const Measurement m = table_measurement(c.family, c.table);
        EXPECT_EQ(m.what, c.what);
        EXPECT_EQ(m.technique ? m.technique->id : "", c.technique) << c.what;
        EXPECT_EQ(term_ids(m.terms), c.terms) << c.what;
        EXPECT_EQ(parameters_text(m.parameters), c.parameters) << c.what;
    }
}

ImageInfo image(std::uint32_t index, std::uint32_t size_c = 1) {
    ImageInfo im;
    im.index = index;
    im.size_x = 640;
    im.size_y = 480;
    im.size_z = im.size_t = 1;
    im.size_c = size_c;
    return im;
}

TEST(ImageMeasurement, TechniqueAndDescription) {
    ImageInfo rgb = image(0, 3);
    rgb.samples_per_pixel = 3;
    rgb.channels.resize(3);
    ImageInfo eight = image(0, 8);
    for (std::uint32_t i = 0; i < 8; ++i) {
        ChannelInfo c;
        c.index = i;
        if (i == 0) c.fluorophore = "Alexa 488";
        if (i == 1) c.name = "DAPI";
        eight.channels.push_back(c);
    }
    ImageInfo cy5 = image(0);
    cy5.channels.emplace_back().name = "Cy5";
    ImageInfo two_plain = image(0, 2);
    ImageInfo bright = image(0, 2);
    bright.channels.emplace_back().name = "DAPI";
    bright.channels.emplace_back().name = "Brightfield";
    ImageInfo tl = image(0);
    tl.channels.emplace_back().name = "TL DIC";
    ImageInfo spinning = image(0);
    spinning.channels.emplace_back().acquisition_mode = "SpinningDiskConfocal";
    ImageInfo phase = image(0);
    phase.channels.emplace_back().acquisition_mode = "Phase Contrast";
    ImageInfo phase_fluor = phase;
    phase_fluor.channels[0].fluorophore = "GFP";
    ImageInfo flim = image(0);
    flim.extra = extra(R"({"flim": null})");
    ImageInfo mosaic = image(0);
    mosaic.mosaic = MosaicInfo{1, std::nullopt, std::nullopt, false};
    mosaic.size_t = 2;
    mosaic.time_increment_s = 0;

    struct Case {
        std::string family;
        ImageInfo image;
        const char* what;
        const char* technique;
    };
    const Case cases[] = {
        {"microscopy", rgb, "brightfield, colour (RGB), 640 \u00D7 480 px", "FBbi:00000243"},
        {"microscopy", eight,
         "fluorescence, 8 channels (Alexa 488, DAPI, channel 2, channel 3, channel 4, channel 5, "
         "\u2026), 640 \u00D7 480 px",
         "FBbi:00000246"},
        {"microscopy", cy5, "fluorescence, 1 channel (Cy5), 640 \u00D7 480 px", "FBbi:00000246"},
        {"electron-microscopy", cy5, "electron microscopy, 640 \u00D7 480 px", "FBbi:00000256"},
        {"microscopy", two_plain, "light microscopy, 2 channels, 640 \u00D7 480 px",
         "FBbi:00000345"},
        {"microscopy", bright, "fluorescence, 2 channels (DAPI, Brightfield), 640 \u00D7 480 px",
         "FBbi:00000246"},
        {"microscopy", tl, "brightfield, 1 channel (TL DIC), 640 \u00D7 480 px", "FBbi:00000243"},
        {"microscopy", spinning, "spinning-disk confocal fluorescence, 640 \u00D7 480 px",
         "FBbi:00000253"},
        {"microscopy", phase, "phase contrast, 640 \u00D7 480 px", "FBbi:00000247"},
        {"microscopy", phase_fluor, "fluorescence, 1 channel (GFP), 640 \u00D7 480 px",
         "FBbi:00000246"},
        {"microscopy", flim, "fluorescence lifetime imaging, 640 \u00D7 480 px", "FBbi:00000368"},
        {"microscopy", mosaic,
         "light microscopy, 2 time points, mosaic of 1 tile, 640 \u00D7 480 px", "FBbi:00000345"},
    };
    for (const Case& c : cases) {
        const Measurement m = image_measurement(c.family, c.image);
        EXPECT_EQ(m.what, c.what);
        EXPECT_EQ(m.technique ? m.technique->id : "", c.technique) << c.what;
    }
    EXPECT_EQ(parameters_text(image_measurement("microscopy", eight).parameters),
              "channels=[\"Alexa 488\",\"DAPI\",\"channel 2\",\"channel 3\",\"channel 4\","
              "\"channel 5\",\"channel 6\",\"channel 7\"]");
    EXPECT_EQ(term_ids(image_measurement("microscopy", mosaic).terms), "FBbi:00000249");
    EXPECT_EQ(term_ids(image_measurement("tiff", mosaic).terms), "");
}

TEST(Measurements, MergingOrderAndSources) {
    FileInfo info = file_of("microscopy");
    for (std::uint32_t i = 0; i < 3; ++i)
        info.images.push_back(image(i));
    info.images[1].channels.emplace_back().acquisition_mode = "confocal"; // another technique
    info.images[2].size_x = 10;                                           // another description
    info.tables.push_back(table("a", "{}"));
    info.tables.push_back(table("a", "{}"));
    info.tables[1].index = 1;
    for (std::uint32_t i = 0; i < 12; ++i)
        info.traces.push_back(trace(i, "t", "{}"));
    DerivationContext ctx(info, {});
    derive_measurements(ctx);
    const auto& ms = ctx.experiment.measurements;
    ASSERT_EQ(ms.size(), 6u);
    EXPECT_EQ(provenance_text(ctx.experiment),
              "measurements[0]=inferred:images[0]; measurements[1]=inferred:images[1]; "
              "measurements[2]=inferred:images[2]; measurements[3]=inferred:tables[0]; "
              "measurements[4]=inferred:tables[1]; measurements[5]=inferred:traces[0..11]");

    FileInfo same = file_of("microscopy");
    for (std::uint32_t i = 0; i < 3; ++i)
        same.images.push_back(image(i));
    DerivationContext same_ctx(same, {});
    derive_measurements(same_ctx);
    ASSERT_EQ(same_ctx.experiment.measurements.size(), 1u);
    EXPECT_EQ(provenance_text(same_ctx.experiment), "measurements[0]=inferred:images[0,1,2]");

    const std::uint32_t none[] = {0};
    EXPECT_EQ(measurement_source("tables", std::span<const std::uint32_t>(none, 0)), "tables[]");
    const std::uint32_t six[] = {0, 2, 5, 7, 9, 11};
    EXPECT_EQ(measurement_source("images", six), "images[0,2,5,7,9,11]");
}

SpectraInfo run(std::string_view extra_json, std::vector<std::uint32_t> levels = {},
                std::uint64_t scans = 0) {
    SpectraInfo s;
    s.scan_count = scans;
    s.ms_levels = std::move(levels);
    s.extra = extra(extra_json);
    return s;
}

TEST(MsMeasurement, RunDescriptions) {
    SpectraInfo qtof = run("{}", {1});
    qtof.instrument = InstrumentInfo{std::nullopt, "maXis QTOF", {}, {}, {}};
    SpectraInfo orbitrap = run(R"({"analyzers": ["FTMS", "ITMS"]})");
    orbitrap.instrument = InstrumentInfo{std::nullopt, "Orbitrap Fusion", {}, {}, {}};
    SpectraInfo short_rt = run("{}");
    short_rt.rt_range_s = std::pair{0.0, 119.9996};
    SpectraInfo no_rt = run("{}");
    no_rt.rt_range_s = std::pair{0.0, 0.0};
    struct Case {
        SpectraInfo run;
        const char* what;
        const char* terms;
        const char* parameters;
    };
    const Case cases[] = {
        {run("{}"), "MS, 0 scans", "", "scans=0"},
        {run(R"({"polarities": ["positive", "negative"]})"),
         "MS, positive and negative mode (switching), 0 scans", "MS:1000130,MS:1000129",
         "polarity=[\"positive\",\"negative\"]; scans=0"},
        {run(R"({"ion_sources": ["Thermal", "ESI"]})"), "MS, Thermal, 0 scans", "",
         "ion_source=\"Thermal\"; scans=0"},
        {run("{}", {2, 1, 2}, 3), "tandem MS, 3 scans, MS2+MS1+MS2", "MS:1000579,MS:1000580",
         "ms_levels=[2,1,2]; scans=3"},
        {run(R"({"acquisition": "dda top 10"})"), "MS, 0 scans, dda top 10", "MS:1003221",
         "scans=0"},
        {run(R"({"acquisition": "SRM"})"), "MS, 0 scans, SRM", "", "scans=0"},
        {orbitrap, "MS, 0 scans", "MS:1000484,MS:1000264", "scans=0"},
        {run(R"({"analyzers": ["FTMS", "ITMS"]})"), "MS, 0 scans", "MS:1000079,MS:1000264",
         "scans=0"},
        {qtof, "MS, 0 scans, MS1", "MS:1000579,MS:1000084", "ms_levels=[1]; scans=0"},
        {short_rt, "MS, 0 scans, retention time 0\u2013120 s", "",
         "retention_time_range=[0,120] s (s); scans=0"},
        {no_rt, "MS, 0 scans", "", "scans=0"},
        {run(R"({"mz_range": [100]})"), "MS, 0 scans", "", "scans=0"},
        {run(R"({"mz_range": null, "mz_acquisition_range": [50, 60]})"), "MS, 0 scans", "",
         "scans=0"},
        {run(R"({"mz_acquisition_range": [50, 60.5]})"), "MS, 0 scans, m/z 50\u201360.5", "",
         "mz_range=[50,60.5] m/z ({m/z}); scans=0"},
    };
    const FileInfo info = file_of("mass-spectrometry", "mzml");
    const DerivationContext ctx(info, {});
    for (const Case& c : cases) {
        const Measurement m = ms_measurement(ctx, c.run);
        EXPECT_EQ(m.what, c.what);
        EXPECT_EQ(term_ids(m.terms), c.terms) << c.what;
        EXPECT_EQ(parameters_text(m.parameters), c.parameters) << c.what;
    }
}

} // namespace
} // namespace tarnwhistle::core::experiment
