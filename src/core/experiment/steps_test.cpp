// The derivation steps on their own: sample, instrument, acquisition, method name, technique,
// assay and parameters, each over a small summary built here.

#include "core/experiment/steps.hpp"

#include <gtest/gtest.h>

#include "core/experiment/derive.hpp"
#include "core/experiment/measurements.hpp"
#include "core/experiment/test_support.hpp"

namespace tarnwhistle::core::experiment {
namespace {

using testing::extra;
using testing::parameters_text;
using testing::provenance_text;

FileInfo with_trace(std::string family, std::string id, std::string_view trace_extra) {
    FileInfo info;
    info.format.family = std::move(family);
    info.format.id = std::move(id);
    TraceInfo t;
    t.extra = extra(trace_extra);
    info.traces.push_back(t);
    return info;
}

FileInfo with_table(std::string family, std::string id, std::string_view table_extra,
                    std::optional<std::string> name = std::nullopt) {
    FileInfo info;
    info.format.family = std::move(family);
    info.format.id = std::move(id);
    TableInfo t;
    t.name = std::move(name);
    t.extra = extra(table_extra);
    info.tables.push_back(t);
    return info;
}

std::string sample_text(const FileInfo& info) {
    DerivationContext ctx(info, {});
    derive_sample(ctx);
    const auto& s = ctx.experiment.sample;
    if (!s) return "-";
    const auto part = [](const std::optional<std::string>& v) { return v ? *v : ""; };
    return "id=" + part(s->id) + " name=" + part(s->name) + " well=" + part(s->well) +
           " barcode=" + part(s->barcode) + " position=" + part(s->sequence_position) +
           " source=" + part(s->source_field);
}

TEST(SampleStep, ByFamily) {
    FileInfo lif;
    lif.format = {"tiff-ome", "", "", {}, "microscopy"};
    lif.images.resize(2);
    lif.images[0].extra = extra(R"({"scene":{"well":{"name":"B2"}}})");
    struct Case {
        FileInfo info;
        const char* want;
    };
    const Case cases[] = {
        {with_table("plate-reader", "x", R"({"barcode": "PL-0042"})"),
         "id=PL-0042 name= well= barcode=PL-0042 position= source=tables[0].extra.barcode"},
        {with_table("plate-reader", "x", "{}", "Plate 1"), "-"},
        {with_table("plate-reader", "x", R"({"plate": "Assay7_DMSO"})", "Plate 1"),
         "id=Assay7_DMSO name= well= barcode= position= source=tables[0].extra.plate"},
        {with_trace("nmr", "x", R"({"title": "Untitled", "sample_description": "aspirin"})"),
         "id= name=aspirin well= barcode= position= source="},
        {with_trace("chromatography", "x",
                    R"({"sample_id": "QC-03", "sample_name": "QC-03", "vial": "0"})"),
         "id=QC-03 name= well= barcode= position= source=traces[0].extra.sample_id"},
        {with_trace("chromatography", "x", R"({"sample_name": "Std 1", "vial": "1:A,1"})"),
         "id=Std 1 name= well= barcode= position=1:A,1 source=traces[0].extra.sample_name"},
        {with_trace("mass-spectrometry", "waters-raw",
                    R"({"description": "liver extract", "sample_name": "S12"})"),
         "id= name=liver extract well= barcode= position= source="}, // "S12" is generic
        {with_table("flow-cytometry", "fcs",
                    R"({"specimen": "Donor 7", "vendor_keywords": {"T": {"TBNM": "Tube_3"}}})"),
         "id=Donor 7 name= well= barcode= position= source=tables[0].extra.specimen"},
        {with_table("flow-cytometry", "fcs", R"({"vendor_keywords": {"T": {"TBNM": "Tube_3"}}})"),
         "id=Tube_3 name= well= barcode= position= source=tables[0].extra.vendor_keywords.T.TBNM"},
        {with_table("flow-cytometry", "fcs",
                    R"({"vendor_keywords": {"T": {"TUBE NAME": "Position 1",
                                                  "SAMPLE NAME": "Real"}},
                        "well_id": "A1", "cells": "PBMC"})"),
         "id=A1 name=PBMC well=A1 barcode= position= source=tables[0].extra.well_id"},
        {lif, "-"}, // not one of the formats whose wells name the sample
        {with_trace("electrophysiology", "abf", R"({"sample_id": "cell 1"})"), "-"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sample_text(c.info), c.want) << c.info.format.family;
}

TEST(SampleStep, ImageNamesOfOneSample) {
    FileInfo info;
    info.format = {"lif", "", "", {}, "microscopy"};
    info.images.resize(2);
    info.images[0].name = "/x/HeLa_control";
    info.images[1].name = "y\\ HeLa_control ";
    EXPECT_EQ(sample_text(info),
              "id=HeLa_control name= well= barcode= position= source=images[0].name");
    info.images[1].name = "Series002";
    EXPECT_EQ(sample_text(info), "-");
}

std::string instrument_text(const FileInfo& info) {
    DerivationContext ctx(info, {});
    derive_instrument(ctx);
    const auto& i = ctx.experiment.instrument;
    if (!i) return "-";
    const auto part = [](const std::optional<std::string>& v) { return v ? *v : ""; };
    return "vendor=" + part(i->vendor) + " model=" + part(i->model) +
           " software=" + part(i->software) + " kind=" + (i->kind ? i->kind->label : "");
}

TEST(InstrumentStep, ModelsVendorsAndKinds) {
    struct Case {
        FileInfo info;
        const char* want;
    };
    FileInfo tiff;
    tiff.format = {"tiff", "", "Adobe", {}, "imaging"};
    FileInfo thermo;
    thermo.format = {"thermo-raw", "", "Thermo", {}, "mass-spectrometry"};
    FileInfo twelve;
    twelve.format = {"tiff", "", "", {}, "imaging"};
    twelve.images.resize(12);
    twelve.images[9].instrument = InstrumentInfo{"Late", "M", {}, {}, {}};
    const Case cases[] = {
        {tiff, "-"},
        {thermo, "vendor=Thermo model= software= kind=mass spectrometer"},
        {twelve, "-"}, // only the first 8 images are looked at
        {with_table("other", "x", R"({"instrument": {"model": "Instrument 1"}})"), "-"},
        {with_table("other", "x", R"({"instrument": {"model": "instrument01"}})"), "-"},
        {with_table("other", "x", R"({"instrument": {"model": "Instrument A"}})"),
         "vendor= model=Instrument A software= kind="},
        {with_table("other", "x", R"({"instrument": {"model": "DAD1"}})"), "-"},
        {with_table("other", "x", R"({"instrument": {"model": "RID 2"}})"),
         "vendor= model=RID 2 software= kind="},
        {with_table("other", "x", R"({"instrument": {"model": "DAD"}})"),
         "vendor= model=DAD software= kind="},
        {with_trace("chromatography", "chemstation",
                    R"({"result_modules": [{"name": "GCI"}], "instrument": "7890B",
                        "method_file": {"instrument_name": "Lab LC 3"}})"),
         "vendor= model=7890B software= kind=high performance liquid chromatography instrument"},
        {with_trace("chromatography", "openlab-cds",
                    R"({"instrument": "Lab LC 3", "separation": "GC",
                        "method_file": {"instrument_name": "Lab LC 3"}})"),
         "vendor= model= software= kind=chromatography instrument"},
        {with_trace("nmr", "bruker-nmr", R"({"instrument": "spect"})"),
         "vendor= model= software= kind=NMR instrument"},
        {with_trace("electrophysiology", "spikeglx", R"({"app_version": "20230425"})"),
         "vendor= model= software=SpikeGLX kind="},
        {with_trace("spectroscopy", "jcamp-dx", R"({"data_type": "RAMAN SPECTRUM"})"),
         "vendor= model= software= kind=spectrophotometer"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(instrument_text(c.info), c.want) << c.info.format.id;

    // A later model path never replaces the Bruker "spect" placeholder.
    FileInfo bruker = with_trace("nmr", "bruker-nmr", R"({"instrument": "spect"})");
    bruker.images.resize(1);
    bruker.images[0].extra = extra(R"({"microscope": "Axio"})");
    EXPECT_EQ(instrument_text(bruker), "vendor= model= software= kind=NMR instrument");
}

std::string acquisition_text(const FileInfo& info) {
    DerivationContext ctx(info, {});
    derive_acquisition(ctx);
    const auto& a = ctx.experiment.acquisition;
    if (!a) return "-";
    const auto part = [](const std::optional<std::string>& v) { return v ? *v : ""; };
    std::string d = a->duration_s ? json::to_text(JsonValue(*a->duration_s)) : "";
    return "start=" + part(a->started_at) + " end=" + part(a->ended_at) +
           " saved=" + part(a->saved_at) + " op=" + part(a->operator_) + " d=" + d + " | " +
           provenance_text(ctx.experiment);
}

TEST(AcquisitionStep, TimesAndDurations) {
    FileInfo lapse;
    lapse.format.family = "microscopy";
    lapse.images.resize(1);
    lapse.images[0].index = 4;
    lapse.images[0].size_t = 10;
    lapse.images[0].time_increment_s = 30;
    FileInfo ephys = with_trace("electrophysiology", "abf", "{}");
    ephys.traces[0].index = 3;
    ephys.traces[0].sample_count = 20000;
    ephys.traces[0].sample_rate_hz = 10000;
    struct Case {
        FileInfo info;
        const char* want;
    };
    const Case cases[] = {
        {with_table("x", "x",
                    R"({"acquisition_start": "yesterday", "acquired_at": "2024-01-01T00:00:00",
                        "saved_at": "2024-01-02T00:00:00"})"),
         "start= end= saved=2024-01-02T00:00:00 op= d= | "},
        {with_table("x", "x",
                    R"({"acquisition_start": "2024-01-01T10:00:00",
                        "acquisition_end": "2024-01-01T09:00:00",
                        "saved_at": "2024-01-02T00:00:00"})"),
         "start=2024-01-01T10:00:00 end=2024-01-01T09:00:00 saved= op= d= | "
         "acquisition.ended_at=inferred:tables[0].extra.acquisition_end; "
         "acquisition.started_at=inferred:tables[0].extra.acquisition_start"},
        {with_table("x", "x",
                    R"({"acquisition_start": "2024-01-01T10:00:00",
                        "acquisition_end": "2024-01-01T10:00:00.1234567"})"),
         "start=2024-01-01T10:00:00 end=2024-01-01T10:00:00.1234567 saved= op= d=0.123457 | "
         "acquisition.duration_s=inferred:acquisition.started_at, acquisition.ended_at; "
         "acquisition.ended_at=inferred:tables[0].extra.acquisition_end; "
         "acquisition.started_at=inferred:tables[0].extra.acquisition_start"},
        {with_table("x", "x",
                    R"({"acquisition_start": "2024-01-01T10:00:00",
                        "acquisition_end": "2024-01-01T10:00:00.0000004"})"),
         "start=2024-01-01T10:00:00 end=2024-01-01T10:00:00.0000004 saved= op= d= | "
         "acquisition.ended_at=inferred:tables[0].extra.acquisition_end; "
         "acquisition.started_at=inferred:tables[0].extra.acquisition_start"},
        {with_table("x", "x",
                    R"({"acquisition_start": "2024-01-01T10:00:00",
                        "acquisition_end": "2024-01-01T10:01:01.23456"})"),
         "start=2024-01-01T10:00:00 end=2024-01-01T10:01:01.23456 saved= op= d=61.235 | "
         "acquisition.duration_s=inferred:acquisition.started_at, acquisition.ended_at; "
         "acquisition.ended_at=inferred:tables[0].extra.acquisition_end; "
         "acquisition.started_at=inferred:tables[0].extra.acquisition_start"},
        // An impossible date is no timestamp.
        {with_table("x", "x", R"({"acquisition_start": "2024-02-31T10:00:00"})"), "-"},
        {with_trace("spectroscopy", "jcamp-dx", R"({"long_date": " 2019/3/7 10:22:33 "})"),
         "start=2019-03-07T10:22:33 end= saved= op= d= | "
         "acquisition.started_at=inferred:traces[0].extra.long_date"},
        {with_trace("spectroscopy", "jcamp-dx", R"({"long_date": "19/3/7 10:22:33"})"), "-"},
        {with_trace("spectroscopy", "jcamp-dx", R"({"long_date": "2019-03-07 10:22:33"})"), "-"},
        {with_trace("spectroscopy", "jcamp-dx", R"({"long_date": "2019/3/7"})"), "-"},
        {with_trace("spectroscopy", "jcamp-dx", R"({"long_date": "2019/2/30 10:22:33"})"), "-"},
        {with_trace("nmr", "x", R"({"owner": "nmrsu"})"),
         "start= end= saved= op=nmrsu d= | acquisition.operator=inferred:traces[0].extra.owner"},
        {with_trace("nmr", "x", R"({"owner": "nmrsu", "operator": "Ada"})"),
         "start= end= saved= op=Ada d= | acquisition.operator=inferred:traces[0].extra.operator"},
        {with_trace("chromatography", "x", R"({"run_time_s": "30", "x_end_min": 12.5})"),
         "start= end= saved= op= d=750.0 | "
         "acquisition.duration_s=inferred:traces[0].extra.x_end_min"},
        {ephys, "start= end= saved= op= d=2.0 | acquisition.duration_s=inferred:traces[3]."
                "sample_count, sample_rate_hz, sweep_count"},
        {lapse, "start= end= saved= op= d=270.0 | "
                "acquisition.duration_s=inferred:images[4].time_increment_s, size_t"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(acquisition_text(c.info), c.want);

    FileInfo images;
    images.images.resize(3);
    images.images[0].acquired_at = "2024-05-02T10:00:05Z";
    images.images[1].acquired_at = "2024-05-02T09:59:58Z";
    images.images[2].acquired_at = "not a date";
    EXPECT_EQ(acquisition_text(images), "start=2024-05-02T09:59:58Z end= saved= op= d= | "
                                        "acquisition.started_at=inferred:images[1].acquired_at");
    images.images[1].acquired_at = "2024-05-02T10:00:05Z";
    EXPECT_EQ(acquisition_text(images), "start=2024-05-02T10:00:05Z end= saved= op= d= | "
                                        "acquisition.started_at=inferred:images[0].acquired_at");
}

std::string method_text(const FileInfo& info) {
    const Experiment e = derive_experiment(info, {});
    if (!e.method) return "-";
    const auto& m = *e.method;
    return "name=" + (m.name ? *m.name : std::string("(none)")) +
           " technique=" + (m.technique ? m.technique->id : "") +
           " assay=" + (m.assay ? m.assay->id : "");
}

TEST(MethodStep, TechniqueAssayAndName) {
    // Measurement 0 is a table without technique; measurement 1 the 1H trace.
    FileInfo nmr =
        with_trace("nmr", "x", R"({"nucleus": "1H", "experiment": "C:\\Methods\\Gradient_A.M"})");
    nmr.tables.emplace_back();
    FileInfo lif;
    lif.format = {"lif", "", "", {}, "microscopy"};
    lif.images.resize(2);
    lif.images[0].name = "Mouse_Brain_03/Series001";
    lif.images[1].name = "Mouse_Brain_03/Series002";
    FileInfo lif_two = lif;
    lif_two.images[1].name = "B/Series001";
    FileInfo lif_ext = lif;
    lif_ext.images[0].name = lif_ext.images[1].name = "Cells.lif/Series001";
    FileInfo lif_generic = lif;
    lif_generic.images[0].name = lif_generic.images[1].name = "Experiment_12/Series001";
    struct Case {
        FileInfo info;
        const char* want;
    };
    const Case cases[] = {
        {nmr, "name=Gradient_A technique=CHMO:0000593 assay=OBI:0000623"},
        {with_trace("chromatography", "x",
                    R"({"method": "Proteomics_60min.meth", "separation": "LC"})"),
         "name=Proteomics_60min technique=CHMO:0001004 assay="},
        {with_trace("chromatography", "x", R"({"method": ".m"})"),
         "name=.m technique=CHMO:0001000 assay="},
        {with_trace("chromatography", "x", R"({"method": "method/"})"),
         "name= technique=CHMO:0001000 assay="},
        {with_table("plate-reader", "x", R"({"protocol": "Assay.EXP",
                                             "reads": [{"mode": "fluorescence"}]})"),
         "name=Assay technique=CHMO:0000060 assay=OBI:0001501"},
        {with_table("plate-reader", "x", R"({"reads": [{"mode": "luminescence"}]})"),
         "name=(none) technique=CHMO:0000057 assay=OBI:0003829"},
        {with_trace("electrophysiology", "intan", "{}"),
         "name=(none) technique=OBI:0000454 assay=OBI:0000454"},
        {with_table("flow-cytometry", "fcs",
                    R"({"project": "P1", "vendor_keywords": {"K": {"EXPERIMENT NAME": "E7"}}})"),
         "name=E7 technique=CHMO:0000061 assay=OBI:0000916"},
        {lif, "name=Mouse_Brain_03 technique=FBbi:00000345 assay=OBI:0002119"},
        {lif_two, "name=(none) technique=FBbi:00000345 assay=OBI:0002119"},
        {lif_ext, "name=(none) technique=FBbi:00000345 assay=OBI:0002119"},
        {lif_generic, "name=(none) technique=FBbi:00000345 assay=OBI:0002119"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(method_text(c.info), c.want) << c.info.format.family;
    const Experiment e = derive_experiment(nmr, {});
    EXPECT_EQ(e.provenance.at("method.technique").from, "measurements[1]");
}

std::string parameters_of(const FileInfo& info) {
    DerivationContext ctx(info, {});
    method_parameters(ctx, info.format.family);
    if (!ctx.experiment.method) return "-";
    return parameters_text(ctx.experiment.method->parameters) + " | " +
           provenance_text(ctx.experiment);
}

TEST(MethodParameters, FamilyRules) {
    FileInfo ephys = with_trace("electrophysiology", "x", "{}");
    ephys.traces.resize(3);
    ephys.traces[2].index = 2;
    ephys.traces[2].sample_rate_hz = 20000;
    FileInfo em;
    em.format.family = "electron-microscopy";
    em.images.resize(1);
    em.images[0].size_z = 1;
    em.images[0].samples_per_pixel = 3;
    em.images[0].channels.resize(1);
    em.images[0].physical_size = {0.25, std::nullopt, 1.0, "\u00B5m"};
    em.images[0].extra = extra(R"({"high_tension_kv": 200, "camera_length_m": 0.5,
                                   "magnification": 5000.0})");
    FileInfo ms;
    ms.format.family = "mass-spectrometry";
    ms.traces.resize(1);
    ms.traces[0].extra = extra(R"({"injection_volume": 0, "separation": "GC",
                                   "method_file": {"injection_volume_ul": 5, "run_time_min": 30,
                                                   "column": "HP-5", "oven_program": [],
                                                   "gradient": {"solvents": {"A": "water"}}},
                                   "run_time_s": 1800})");
    struct Case {
        FileInfo info;
        const char* want;
    };
    const Case cases[] = {
        {with_trace("other", "x", R"({"nucleus": "1H"})"), "-"},
        {with_trace("nmr", "x", R"({"scans": 16.7, "dummy_scans": -3, "nucleus": 13,
                                    "solvent": "  CDCl3   dry ", "probe": "unknown"})"),
         "dummy_scans=0; nucleus=\"13\"; scans=16; solvent=\"CDCl3 dry\" | "
         "method.parameters.dummy_scans=inferred:traces[0].extra.dummy_scans; "
         "method.parameters.nucleus=inferred:traces[0].extra.nucleus; "
         "method.parameters.scans=inferred:traces[0].extra.scans; "
         "method.parameters.solvent=inferred:traces[0].extra.solvent"},
        {with_trace("nmr", "x", R"({"scans": "16"})"), "-"},
        {with_table("plate-reader", "x", R"({"read_modes": [{"mode": "abs"}]})"),
         "read_modes=[{\"mode\":\"abs\"}] | "
         "method.parameters.read_modes=inferred:tables[0].extra.read_modes"},
        {with_table("flow-cytometry", "x", R"({"spillover": null, "trigger": "FSC"})"), "-"},
        {with_table("flow-cytometry", "x",
                    R"({"spillover": 0, "trigger": {"parameter": "FSC-H"}})"),
         "compensation_matrix=true; trigger=\"FSC-H\" | "
         "method.parameters.compensation_matrix=inferred:tables[0].extra.spillover; "
         "method.parameters.trigger=inferred:tables[0].extra.trigger"},
        {ephys, "sample_rate=20000 Hz (Hz) | "
                "method.parameters.sample_rate=inferred:traces[2].sample_rate_hz"},
        {em, "accelerating_voltage=200 kV (kV); camera_length=0.5 m (m); magnification=5000; "
             "pixel_size=250 nm (nm) | "
             "method.parameters.accelerating_voltage=inferred:images[0].extra.high_tension_kv; "
             "method.parameters.camera_length=inferred:images[0].extra.camera_length_m; "
             "method.parameters.magnification=inferred:images[0].extra.magnification; "
             "method.parameters.pixel_size=inferred:images[0].physical_size.x"},
        {ms, "column=\"HP-5\"; injection_volume=5 \u00B5L (uL); method_length=30 min (min); "
             "run_time=1800 s (s); separation=\"GC\"; solvents={\"A\":\"water\"} | "
             "method.parameters.column=inferred:traces[0].extra.method_file.column; "
             "method.parameters.injection_volume=inferred:traces[0].extra.method_file."
             "injection_volume_ul; "
             "method.parameters.method_length=inferred:traces[0].extra.method_file.run_time_min; "
             "method.parameters.run_time=inferred:traces[0].extra.run_time_s; "
             "method.parameters.separation=inferred:traces[0].extra.separation; "
             "method.parameters.solvents=inferred:traces[0].extra.method_file.gradient"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parameters_of(c.info), c.want) << c.info.format.family;

    // The method summary's length wins over the method file's run time.
    FileInfo both = ms;
    both.spectra.emplace_back().extra = extra(R"({"method_summary": {"method_length_min": 12.5}})");
    const std::string text = parameters_of(both);
    EXPECT_NE(text.find("method_length=12.5 min (min)"), std::string::npos) << text;
}

} // namespace
} // namespace tarnwhistle::core::experiment
