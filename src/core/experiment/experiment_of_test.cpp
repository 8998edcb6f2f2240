#include "core/experiment/experiment_of.hpp"

#include <gtest/gtest.h>

#include "core/experiment/derive.hpp"
#include "core/experiment/test_support.hpp"

namespace tarnwhistle::core::experiment {
namespace {

using testing::parameters_text;
using testing::provenance_text;

// A data set whose provenance and experiment facts are given.
class FactsDataset final : public Dataset {
public:
    ProvenanceMap evidence;
    std::optional<Experiment> facts;

    Result<FileInfo> info() const override { return FileInfo{}; }
    Result<JsonValue> vendor() const override { return JsonValue{}; }
    ProvenanceMap provenance() const override { return evidence; }
    Result<std::vector<LsEntry>> entries() const override { return std::vector<LsEntry>{}; }
    Result<Plane> read_plane(std::uint32_t, PlaneIndex) const override {
        return fail(error::usage_error("no planes"));
    }
    Result<CheckReport> check() const override { return CheckReport{}; }
    Result<CheckReport> check_structure() const override { return CheckReport{}; }
    std::optional<Assurance> assurance() const override { return std::nullopt; }
    std::optional<Experiment> experiment_facts() const override { return facts; }
};

Measurement measurement(MeasurementKind kind, std::string what) {
    Measurement m;
    m.kind = kind;
    m.what = std::move(what);
    return m;
}

// A derived record with measurements of the given kinds, each with its origin.
Experiment derived_with(std::initializer_list<MeasurementKind> kinds) {
    Experiment e;
    std::size_t i = 0;
    for (MeasurementKind k : kinds) {
        e.measurements.push_back(measurement(k, "derived " + std::to_string(i)));
        set_origin(e, measurement_path(i), "derived " + std::to_string(i));
        ++i;
    }
    set_text(e, "instrument.vendor", "Derived", "format.vendor");
    set_text(e, "instrument.model", "M1", "images[0].instrument.model");
    e.notes.push_back("derived note");
    return e;
}

TEST(ExperimentOf, WithoutFactsIsTheDerivedExperiment) {
    FileInfo info;
    info.format = {"thermo-raw", "", "Thermo", {}, "mass-spectrometry"};
    FactsDataset d;
    d.evidence = {{"spectra[0]", EvidenceKind::Spec}};
    const Experiment e = experiment_of(d, info);
    EXPECT_EQ(provenance_text(e), provenance_text(derive_experiment(info, d.evidence)));
    EXPECT_EQ(e.instrument->vendor, "Thermo");

    Experiment facts;
    set_text(facts, "instrument.vendor", "Thermo Fisher", "RAW header");
    set_text(facts, "acquisition.operator", " ", "blank");
    d.facts = facts;
    const Experiment merged = experiment_of(d, info);
    EXPECT_EQ(merged.instrument->vendor, "Thermo Fisher");
    EXPECT_EQ(merged.instrument->kind->label, "mass spectrometer"); // derived, kept
    EXPECT_EQ(merged.provenance.at("instrument.vendor").from, "RAW header");
}

TEST(ExperimentOf, FieldsParametersAndNotes) {
    using enum MeasurementKind;
    Experiment derived = derived_with({});
    set_method_parameter(derived, "gain", "", "derived", 1);
    set_method_parameter(derived, "offset", "", "derived", 2);
    Experiment facts;
    set_text(facts, "instrument.vendor", "Reader", "header");
    set_method_parameter(facts, "gain", "dB", "header gain", 3);
    facts.sample.emplace(); // an empty part is created and then removed again
    facts.acquisition.emplace().saved_at = "2024-01-01T00:00:00";
    facts.notes = {"derived note", "reader note"};
    const Experiment e = merge_facts(derived, facts);
    EXPECT_EQ(e.instrument->vendor, "Reader");
    EXPECT_EQ(e.instrument->model, "M1");
    EXPECT_FALSE(e.sample);
    EXPECT_EQ(e.acquisition->saved_at, "2024-01-01T00:00:00");
    EXPECT_EQ(parameters_text(e.method->parameters), "gain=3 dB (dB); offset=2 ");
    EXPECT_EQ(e.notes, (std::vector<std::string>{"derived note", "derived note", "reader note"}));
    EXPECT_EQ(provenance_text(e), "instrument.model=inferred:images[0].instrument.model; "
                                  "instrument.vendor=inferred:header; "
                                  "method.parameters.gain=inferred:header gain; "
                                  "method.parameters.offset=inferred:derived");
}

TEST(ExperimentOf, MeasurementsOfTheReadersKindsReplaceTheDerivedOnes) {
    using enum MeasurementKind;
    {
        Experiment facts;
        facts.measurements = {measurement(Trace, "fact 0"), measurement(Trace, "fact 1")};
        set_origin(facts, "measurements[0]", "fact 0");
        set_origin(facts, "measurements[1]", "fact 1");
        const Experiment e = merge_facts(derived_with({Image, Trace, Trace}), facts);
        ASSERT_EQ(e.measurements.size(), 3u);
        EXPECT_EQ(e.measurements[0].what, "derived 0");
        EXPECT_EQ(e.measurements[2].what, "fact 1");
        EXPECT_EQ(provenance_text(e),
                  "instrument.model=inferred:images[0].instrument.model; "
                  "instrument.vendor=inferred:format.vendor; "
                  "measurements[0]=inferred:derived 0; measurements[1]=inferred:fact 0; "
                  "measurements[2]=inferred:fact 1");
    }
    {
        // The derived table is dropped, the image after it keeps its origin under its new path.
        Experiment facts;
        facts.measurements = {measurement(Table, "fact table"), measurement(Table, "second")};
        set_origin(facts, "measurements[+1]", "plus one");
        set_origin(facts, "measurements[x]", "x");
        set_origin(facts, "measurements[-1]", "minus");
        set_origin(facts, "measurements[]", "empty");
        set_origin(facts, "measurements[0", "open");
        const Experiment e = merge_facts(derived_with({Table, Image}), facts);
        ASSERT_EQ(e.measurements.size(), 3u);
        EXPECT_EQ(e.measurements[0].what, "derived 1");
        EXPECT_EQ(e.measurements[1].what, "fact table");
        EXPECT_EQ(provenance_text(e),
                  "instrument.model=inferred:images[0].instrument.model; "
                  "instrument.vendor=inferred:format.vendor; "
                  "measurements[0]=inferred:derived 1; measurements[2]=inferred:plus one");
    }
    {
        // Facts without measurements: their measurement origins are dropped.
        Experiment facts;
        set_origin(facts, "measurements[0]", "stray");
        const Experiment e = merge_facts(derived_with({Image}), facts);
        EXPECT_EQ(e.provenance.at("measurements[0]").from, "derived 0");
    }
}

} // namespace
} // namespace tarnwhistle::core::experiment
