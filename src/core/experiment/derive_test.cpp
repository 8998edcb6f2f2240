#include "core/experiment/derive.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "core/experiment/test_support.hpp"

namespace tarnwhistle::core::experiment {
namespace {

using testing::expect_origins_complete;
using testing::extra;
using testing::parameters_text;
using testing::provenance_text;
using testing::term_ids;

FormatDescriptor format(std::string id, std::string vendor, std::string family) {
    FormatDescriptor f;
    f.id = std::move(id);
    f.name = f.id;
    f.vendor = std::move(vendor);
    f.family = std::move(family);
    return f;
}

ChannelInfo channel(std::uint32_t index, std::string name, std::string mode) {
    ChannelInfo c;
    c.index = index;
    c.name = std::move(name);
    c.acquisition_mode = std::move(mode);
    return c;
}

// Three equal confocal stacks of one well, taken a few seconds apart.
FileInfo confocal_file() {
    FileInfo info;
    info.path = "/data/HeLa.czi";
    info.format = format("czi", "Carl Zeiss", "microscopy");
    for (std::uint32_t i = 0; i < 3; ++i) {
        ImageInfo im;
        im.index = i;
        im.name = "Scene " + std::to_string(i + 1);
        im.size_x = im.size_y = 512;
        im.size_z = 3;
        im.size_c = 3;
        im.size_t = 10;
        im.dimension_order = "XYCZT";
        im.physical_size = {0.1, 0.1, 2.0, "\u00B5m"};
        im.time_increment_s = 5;
        im.channels = {channel(0, "DAPI", "Laser Scanning Confocal"),
                       channel(1, "GFP", "Laser Scanning Confocal"),
                       channel(2, "mCherry", "Laser Scanning Confocal")};
        im.objective = ObjectiveInfo{"Plan-Apochromat  63x/1.40 Oil", 63, 1.4, "Oil"};
        im.instrument = InstrumentInfo{"Zeiss", "LSM 980", std::nullopt, std::nullopt, "Airyscan"};
        im.acquired_at = i == 1 ? "2024-05-02T09:59:58Z" : "2024-05-02T10:00:05Z";
        im.mosaic = MosaicInfo{4, std::nullopt, std::nullopt, false};
        im.pyramid_levels = 1;
        im.extra = extra(R"({"scene":{"well":{"name":"B2"}},"experimenter":{"user_name":"ada"}})");
        info.images.push_back(im);
    }
    return info;
}

// A plate read: absorbance at 450 nm and a calculated ratio, 60 of 96 wells.
FileInfo plate_file() {
    FileInfo info;
    info.format = format("softmax-pro", "Molecular Devices", "plate-reader");
    TableInfo t;
    t.index = 0;
    t.name = "Plate 1";
    t.row_count = 96;
    t.extra = extra(R"({
        "barcode": " PL-0042 ",
        "reads": [{"mode": "absorbance", "wavelength_nm": 450},
                  {"mode": "absorbance", "wavelength_nm": 600, "calculated": true}],
        "wells_measured": 60, "plate_well_count": 96,
        "read_type": "endpoint", "temperature_c": 25.0,
        "protocol": "C:\\Protocols\\ELISA.prt",
        "acquired_at": "2024-03-01 08:15:00", "operator": "N/A", "experimenter": "Grace"})");
    info.tables.push_back(t);
    return info;
}

// An ABF recording: two channels, ten sweeps of two seconds at 10 kHz.
FileInfo abf_file() {
    FileInfo info;
    info.format = format("abf", "Molecular Devices", "electrophysiology");
    TraceInfo t;
    t.index = 0;
    t.sample_rate_hz = 10000;
    t.sample_count = 20000;
    t.sweep_count = 10;
    SignalChannelInfo vm;
    vm.index = 0;
    vm.name = "Vm";
    vm.unit = "mV";
    SignalChannelInfo im = vm;
    im.index = 1;
    im.name = "Im";
    im.unit = "pA";
    t.channels = {vm, im};
    t.extra = extra(R"({"protocol": "IV steps.pro", "recorded_at": "2023-11-20T14:03:00",
                        "acquisition_mode": "episodic", "software_version": "11.2"})");
    info.traces.push_back(t);
    return info;
}

// A Thermo LC-MS/MS run.
FileInfo thermo_file() {
    FileInfo info;
    info.format = format("thermo-raw", "Thermo Fisher Scientific", "mass-spectrometry");
    SpectraInfo s;
    s.index = 0;
    s.scan_count = 12000;
    s.ms_levels = {1, 2};
    s.rt_range_s = std::pair{0.0, 3600.0};
    s.instrument =
        InstrumentInfo{std::nullopt, "Orbitrap Exploris 480", "Xcalibur", "4.5", std::nullopt};
    s.extra = extra(R"({
        "polarities": ["Positive"], "ion_sources": ["ESI"], "analyzers": ["FTMS", "ITMS"],
        "acquisition": "DDA top 10", "mz_range": [100, 1500.5],
        "method_summary": {"devices": ["Binary Pump", "MS"],
                           "instrument_method": "C:\\Xcalibur\\methods\\Proteomics_60min.meth",
                           "method_length_min": 60},
        "sample_id": "Position 2", "sample_name": "QC-03", "vial": "1:A,1",
        "operator": "lab user 2", "injection_volume": 2.5})");
    info.spectra.push_back(s);
    TraceInfo tic;
    tic.index = 0;
    tic.name = "TIC";
    tic.sample_count = 12000;
    tic.extra = extra(R"({"sample_id": "QC-03"})");
    info.traces.push_back(tic);
    return info;
}

struct FamilyCase {
    const char* what;
    std::function<FileInfo()> file;
    ProvenanceMap provenance;
    // Expected texts of the parts, as the helpers write them.
    std::function<void(const Experiment&)> check;
};

TEST(DeriveExperiment, FamiliesGiveTheirFactsWithOrigins) {
    const FamilyCase cases[] = {
        {"image",
         confocal_file,
         {{"images[0].extra", EvidenceKind::VendorImpl},
          {"images[0].instrument.manufacturer", EvidenceKind::Spec},
          {"images[1].acquired_at", EvidenceKind::PriorArt}},
         [](const Experiment& e) {
             ASSERT_TRUE(e.sample);
             EXPECT_EQ(e.sample->id, "B2");
             EXPECT_EQ(e.sample->well, "B2");
             EXPECT_EQ(e.sample->source_field, "images[0].extra.scene.well.name");
             ASSERT_TRUE(e.instrument);
             EXPECT_EQ(e.instrument->vendor, "Zeiss");
             EXPECT_EQ(e.instrument->model, "LSM 980");
             EXPECT_EQ(e.instrument->kind->label, "confocal microscope");
             ASSERT_TRUE(e.acquisition);
             EXPECT_EQ(e.acquisition->started_at, "2024-05-02T09:59:58Z");
             EXPECT_EQ(e.acquisition->operator_, "ada");
             EXPECT_EQ(e.acquisition->duration_s, 45.0);
             ASSERT_EQ(e.measurements.size(), 1u);
             const Measurement& m = e.measurements[0];
             EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2}));
             EXPECT_EQ(m.what, "confocal fluorescence, 3 channels (DAPI, GFP, mCherry), 3 z-slices "
                               "2 \u00B5m apart, 10 time points every 5 s, mosaic of 4 tiles, "
                               "512 \u00D7 512 px at 0.1 \u00B5m/px");
             EXPECT_EQ(m.technique->label, "confocal microscopy");
             EXPECT_EQ(term_ids(m.terms), "FBbi:00000249");
             EXPECT_EQ(parameters_text(m.parameters),
                       "channels=[\"DAPI\",\"GFP\",\"mCherry\"]; pixel_size=0.1 \u00B5m (um); "
                       "time_interval=5 s (s); time_points=10; z_slices=3; "
                       "z_step=2 \u00B5m (um)");
             ASSERT_TRUE(e.method);
             EXPECT_EQ(e.method->technique->id, "FBbi:00000251");
             EXPECT_EQ(e.method->assay->label, "microscopy assay");
             EXPECT_FALSE(e.method->name);
             EXPECT_EQ(parameters_text(e.method->parameters),
                       "channels=[{\"index\":0,\"name\":\"DAPI\"},{\"index\":1,\"name\":\"GFP\"},"
                       "{\"index\":2,\"name\":\"mCherry\"}]; detector=\"Airyscan\"; "
                       "immersion=\"Oil\"; objective=\"Plan-Apochromat 63x/1.40 Oil\"; "
                       "objective_magnification=63; objective_na=1.4; "
                       "pixel_size=0.1 \u00B5m (um); time_interval=5 s (s); "
                       "z_step=2 \u00B5m (um)");
             EXPECT_EQ(provenance_text(e),
                       "acquisition.duration_s=inferred:images[0].time_increment_s, size_t; "
                       "acquisition.operator=vendor-impl:images[0].extra.experimenter.user_name; "
                       "acquisition.started_at=prior-art:images[1].acquired_at; "
                       "instrument.kind=inferred:format.family; "
                       "instrument.model=inferred:images[0].instrument.model; "
                       "instrument.vendor=spec:images[0].instrument.manufacturer; "
                       "measurements[0]=inferred:images[0,1,2]; "
                       "method.assay=inferred:format.family; "
                       "method.parameters.channels=inferred:images[0].channels; "
                       "method.parameters.detector=inferred:images[0].instrument.detector; "
                       "method.parameters.immersion=inferred:images[0].objective.immersion; "
                       "method.parameters.objective=inferred:images[0].objective.model; "
                       "method.parameters.objective_magnification=inferred:images[0].objective."
                       "nominal_magnification; "
                       "method.parameters.objective_na=inferred:images[0].objective.lens_na; "
                       "method.parameters.pixel_size=inferred:images[0].physical_size.x; "
                       "method.parameters.time_interval=inferred:images[0].time_increment_s; "
                       "method.parameters.z_step=inferred:images[0].physical_size.z; "
                       "method.technique=inferred:measurements[0]; "
                       "sample.id=vendor-impl:images[0].extra.scene.well.name; "
                       "sample.well=vendor-impl:images[0].extra.scene.well.name");
         }},
        {"table",
         plate_file,
         {{"tables[0].extra", EvidenceKind::Spec}},
         [](const Experiment& e) {
             ASSERT_TRUE(e.sample);
             EXPECT_EQ(e.sample->id, "PL-0042");
             EXPECT_EQ(e.sample->barcode, "PL-0042");
             EXPECT_EQ(e.instrument->kind->label, "microplate reader");
             EXPECT_FALSE(e.instrument->vendor); // not a format whose descriptor stands in
             EXPECT_EQ(e.acquisition->started_at, "2024-03-01 08:15:00");
             EXPECT_EQ(e.acquisition->operator_, "Grace"); // "N/A" is a placeholder
             ASSERT_EQ(e.measurements.size(), 1u);
             const Measurement& m = e.measurements[0];
             EXPECT_EQ(m.what, "absorbance at 450 nm, 60 of 96 wells, 25 \u00B0C");
             EXPECT_EQ(m.technique->id, "CHMO:0000292");
             EXPECT_TRUE(m.terms.empty());
             EXPECT_EQ(parameters_text(m.parameters),
                       "temperature=25 \u00B0C (Cel); wavelength=450 nm (nm); wells=60");
             EXPECT_EQ(e.method->name, "ELISA");
             EXPECT_FALSE(e.method->assay); // absorbance has no assay term
             EXPECT_EQ(parameters_text(e.method->parameters),
                       "read_type=\"endpoint\"; temperature=25 \u00B0C (Cel)");
             EXPECT_EQ(provenance_text(e),
                       "acquisition.operator=spec:tables[0].extra.experimenter; "
                       "acquisition.started_at=spec:tables[0].extra.acquired_at; "
                       "instrument.kind=inferred:format.family; "
                       "measurements[0]=inferred:tables[0]; "
                       "method.name=spec:tables[0].extra.protocol; "
                       "method.parameters.read_type=spec:tables[0].extra.read_type; "
                       "method.parameters.temperature=spec:tables[0].extra.temperature_c; "
                       "method.technique=inferred:measurements[0]; "
                       "sample.barcode=spec:tables[0].extra.barcode; "
                       "sample.id=spec:tables[0].extra.barcode");
         }},
        {"trace",
         abf_file,
         {{"traces[0].extra.protocol", EvidenceKind::PriorArt}},
         [](const Experiment& e) {
             EXPECT_FALSE(e.sample);
             EXPECT_EQ(e.instrument->vendor, "Molecular Devices");
             EXPECT_EQ(e.instrument->software_version, "11.2");
             EXPECT_FALSE(e.instrument->kind);
             EXPECT_EQ(e.acquisition->started_at, "2023-11-20T14:03:00");
             EXPECT_EQ(e.acquisition->duration_s, 20.0);
             ASSERT_EQ(e.measurements.size(), 1u);
             const Measurement& m = e.measurements[0];
             EXPECT_EQ(m.what, "electrophysiology, 2 channels (Vm [mV], Im [pA]), 10 sweeps "
                               "\u00D7 2 s at 10 kHz");
             EXPECT_EQ(m.technique->id, "OBI:0002176");
             EXPECT_EQ(parameters_text(m.parameters),
                       "channels=2; points=20000; sample_rate=10000 Hz (Hz); sweeps=10");
             EXPECT_EQ(e.method->technique->id, "OBI:0002176");
             EXPECT_EQ(e.method->assay->id, "OBI:0002176");
             EXPECT_EQ(e.method->name, "IV steps.pro");
             EXPECT_EQ(parameters_text(e.method->parameters),
                       "acquisition_mode=\"episodic\"; sample_rate=10000 Hz (Hz)");
             EXPECT_EQ(provenance_text(e),
                       "acquisition.duration_s=inferred:traces[0].sample_count, sample_rate_hz, "
                       "sweep_count; "
                       "acquisition.started_at=inferred:traces[0].extra.recorded_at; "
                       "instrument.software_version=inferred:traces[0].extra.software_version; "
                       "instrument.vendor=inferred:format.vendor; "
                       "measurements[0]=inferred:traces[0]; "
                       "method.assay=inferred:format.family; "
                       "method.name=prior-art:traces[0].extra.protocol; "
                       "method.parameters.acquisition_mode=inferred:traces[0].extra."
                       "acquisition_mode; "
                       "method.parameters.sample_rate=inferred:traces[0].sample_rate_hz; "
                       "method.technique=inferred:measurements[0]");
         }},
        {"spectra",
         thermo_file,
         {{"spectra[0].extra", EvidenceKind::VendorImpl}, {"traces[0]", EvidenceKind::Spec}},
         [](const Experiment& e) {
             ASSERT_TRUE(e.sample);
             EXPECT_EQ(e.sample->id, "QC-03"); // "Position 2" is a generic label
             EXPECT_EQ(e.sample->source_field, "traces[0].extra.sample_id");
             EXPECT_FALSE(e.sample->name); // equal to the id
             EXPECT_EQ(e.sample->sequence_position, "1:A,1");
             EXPECT_EQ(e.instrument->vendor, "Thermo Fisher Scientific");
             EXPECT_EQ(e.instrument->model, "Orbitrap Exploris 480");
             EXPECT_EQ(e.instrument->software, "Xcalibur");
             EXPECT_EQ(e.instrument->kind->label, "mass spectrometer");
             EXPECT_EQ(e.acquisition->duration_s, 3600.0);
             EXPECT_EQ(e.acquisition->operator_, "lab user 2");
             ASSERT_EQ(e.measurements.size(), 2u);
             EXPECT_EQ(e.measurements[0].kind, MeasurementKind::Trace);
             EXPECT_EQ(e.measurements[0].what, "total ion current chromatogram, 12,000 points");
             const Measurement& m = e.measurements[1];
             EXPECT_EQ(m.kind, MeasurementKind::Spectra);
             EXPECT_EQ(m.what, "LC-MS/MS, positive mode, ESI, 12,000 scans, MS1+MS2, DDA top 10, "
                               "retention time 0\u201360 min, m/z 100\u20131500");
             EXPECT_EQ(m.technique->id, "CHMO:0000701");
             EXPECT_EQ(term_ids(m.terms), "MS:1000130,MS:1000073,MS:1000579,MS:1000580,"
                                          "MS:1003221,MS:1000484,MS:1000264");
             EXPECT_EQ(parameters_text(m.parameters),
                       "ion_source=\"ESI\"; ms_levels=[1,2]; mz_range=[100,1500.5] m/z ({m/z}); "
                       "polarity=[\"positive\"]; retention_time_range=[0,3600] s (s); "
                       "scans=12000");
             EXPECT_EQ(e.method->technique->label,
                       "liquid chromatography-tandem mass spectrometry");
             EXPECT_EQ(e.method->assay->id, "OBI:0003097");
             EXPECT_EQ(e.method->name, "Proteomics_60min");
             EXPECT_EQ(parameters_text(e.method->parameters),
                       "acquisition_mode=\"DDA top 10\"; devices=[\"Binary Pump\",\"MS\"]; "
                       "injection_volume=2.5 \u00B5L (uL); ion_source=\"ESI\"; "
                       "method_length=60 min (min); ms_levels=[1,2]; polarity=[\"positive\"]");
             EXPECT_EQ(provenance_text(e),
                       "acquisition.duration_s=inferred:spectra[0].rt_range_s; "
                       "acquisition.operator=vendor-impl:spectra[0].extra.operator; "
                       "instrument.kind=inferred:format.family; "
                       "instrument.model=inferred:spectra[0].instrument.model; "
                       "instrument.software=inferred:spectra[0].instrument.software; "
                       "instrument.software_version=inferred:spectra[0].instrument."
                       "software_version; "
                       "instrument.vendor=inferred:format.vendor; "
                       "measurements[0]=inferred:traces[0]; "
                       "measurements[1]=inferred:spectra[0]; "
                       "method.assay=inferred:format.family; "
                       "method.name=vendor-impl:spectra[0].extra.method_summary."
                       "instrument_method; "
                       "method.parameters.acquisition_mode=vendor-impl:spectra[0].extra."
                       "acquisition; "
                       "method.parameters.devices=vendor-impl:spectra[0].extra.method_summary."
                       "devices; "
                       "method.parameters.injection_volume=vendor-impl:spectra[0].extra."
                       "injection_volume; "
                       "method.parameters.ion_source=vendor-impl:spectra[0].extra.ion_sources; "
                       "method.parameters.method_length=vendor-impl:spectra[0].extra."
                       "method_summary.method_length_min; "
                       "method.parameters.ms_levels=inferred:spectra[0].ms_levels; "
                       "method.parameters.polarity=vendor-impl:spectra[0].extra.polarities; "
                       "method.technique=inferred:spectra[0]; "
                       "sample.id=spec:traces[0].extra.sample_id; "
                       "sample.sequence_position=vendor-impl:spectra[0].extra.vial");
         }},
    };
    for (const FamilyCase& c : cases) {
        SCOPED_TRACE(c.what);
        const FileInfo info = c.file();
        const Experiment e = derive_experiment(info, c.provenance);
        c.check(e);
        expect_origins_complete(e);
        // A second derivation from the same inputs gives the same record.
        EXPECT_EQ(testing::experiment_text(derive_experiment(info, c.provenance)),
                  testing::experiment_text(e));
    }
}

TEST(DeriveExperiment, EmptySummaryGivesAnEmptyRecord) {
    FileInfo info;
    info.format = format("tiff", "", "imaging");
    const Experiment e = derive_experiment(info, {});
    EXPECT_FALSE(e.sample || e.instrument || e.method || e.acquisition);
    EXPECT_TRUE(e.measurements.empty());
    EXPECT_TRUE(e.provenance.empty());
}

TEST(DeriveExperiment, UnknownFamilyKeepsTheFamilyFreeFacts) {
    FileInfo info = confocal_file();
    info.format = format("tiff", "Adobe", "imaging");
    const Experiment e = derive_experiment(info, {});
    EXPECT_FALSE(e.sample);
    EXPECT_EQ(e.instrument->vendor, "Zeiss");
    EXPECT_FALSE(e.instrument->kind);
    EXPECT_EQ(e.acquisition->started_at, "2024-05-02T09:59:58Z");
    ASSERT_EQ(e.measurements.size(), 1u);
    EXPECT_TRUE(e.measurements[0].terms.empty()); // time lapse is a microscopy term only
    EXPECT_FALSE(e.method && e.method->assay);
    expect_origins_complete(e);
}

TEST(DeriveExperiment, WellsOfSeveralImagesBecomeANote) {
    FileInfo info = confocal_file();
    info.images[0].extra = extra(R"({"scene":{"well":{"name":"B2"}}})");
    info.images[1].extra = extra(R"({"scene":{"well":{"name":"A10"}}})");
    info.images[2].extra = extra(R"({"scene":{"well":{"name":"B2"}}})");
    const Experiment e = derive_experiment(info, {});
    EXPECT_EQ(e.notes, (std::vector<std::string>{
                           "The images cover 2 plate wells (A10, B2); `images[].extra.scene.well` "
                           "says which image is which."}));
    EXPECT_FALSE(e.sample && e.sample->well);
    // One image name per scene: no single name to take as the sample.
    EXPECT_FALSE(e.sample && e.sample->id);
}

TEST(DeriveExperiment, ElectronMicroscopeDetectorWordsNeedWordBoundaries) {
    struct Case {
        const char* detector;
        const char* want;
    };
    const Case cases[] = {
        {"HAADF", "scanning transmission electron microscopy"},
        {"DF4", "scanning transmission electron microscopy"},
        {"STEM BF", "scanning transmission electron microscopy"},
        {"ADF-STEM", "scanning transmission electron microscopy"},
        {"TEM camera", "transmission electron microscopy"},
        // Ordinary words holding "stem" or "tem" name no technique.
        {"System", "electron microscopy"},
        {"Ceta item 2", "electron microscopy"},
        {"temperature probe", "electron microscopy"},
        {"", "electron microscopy"},
    };
    for (const Case& c : cases) {
        FileInfo info;
        info.format = format("mrc", "", "electron-microscopy");
        ImageInfo im;
        im.size_x = im.size_y = 4;
        im.size_z = im.size_c = im.size_t = 1;
        im.physical_size.x = 0.0002;
        if (*c.detector) im.instrument = InstrumentInfo{{}, {}, {}, {}, c.detector};
        info.images.push_back(im);
        const Experiment e = derive_experiment(info, {});
        ASSERT_EQ(e.measurements.size(), 1u);
        EXPECT_TRUE(e.measurements[0].what.starts_with(c.want)) << c.detector;
        EXPECT_TRUE(e.measurements[0].what.ends_with("4 \u00D7 4 px at 2 \u00C5/px"))
            << e.measurements[0].what;
        EXPECT_EQ(parameters_text(e.measurements[0].parameters), "pixel_size=0.2 nm (nm)");
        EXPECT_EQ(e.instrument->kind->label, "electron microscope");
        EXPECT_EQ(e.method->assay->label, "electron microscopy imaging assay");
    }
}

} // namespace
} // namespace tarnwhistle::core::experiment
