#include "lib/json/records.hpp"

#include <unistd.h>

#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/testing/oracle.hpp"

#include "core/error.hpp"
#include "core/registry.hpp"
#include "lib/json/assurance.hpp"
#include "lib/json/python_json_check.hpp"

namespace tarnwhistle::native::json {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void expect_golden(const std::string& text, const std::string& golden) {
    EXPECT_EQ(text, golden);
    EXPECT_TRUE(testing::python_json_accepts(golden)) << golden;
}

TEST(PythonJsonCheck, RefusesBrokenText) {
    TW_REQUIRE_ORACLE(access("/usr/bin/python3", X_OK) == 0, "/usr/bin/python3");
    EXPECT_FALSE(testing::python_json_accepts(R"({"a":)"));
    EXPECT_TRUE(testing::python_json_accepts(R"({"a":[1.0,null,"\u0001"]})"));
}

TEST(DetectOutputJson, NoteOnlyWhenPresent) {
    core::FormatMatch match{"agilent-chemstation", core::DetectConfidence::Likely, {}};
    expect_golden(detect_output_text("x.d", match, "Agilent ChemStation"),
                  R"({"path":"x.d","format":"agilent-chemstation","name":"Agilent ChemStation",)"
                  R"("confidence":"likely"})");
    match.confidence = core::DetectConfidence::ExtensionOnly;
    match.note = "only the \"extension\" matched";
    expect_golden(
        detect_output_text("C:\\x.d", match, "Agilent ChemStation"),
        R"({"path":"C:\\x.d","format":"agilent-chemstation","name":"Agilent ChemStation",)"
        R"("confidence":"extension-only","note":"only the \"extension\" matched"})");
}

// A format that only describes itself.
class DescribedFormat final : public core::Format {
public:
    explicit DescribedFormat(core::FormatDescriptor d) : d_(std::move(d)) {}
    core::FormatDescriptor info() const override { return d_; }
    std::optional<core::FormatMatch> sniff(std::span<const std::uint8_t>,
                                           std::string_view) const override {
        return std::nullopt;
    }
    core::Result<core::DatasetPtr> open_path(const std::string&) const override {
        return core::fail(core::error::other_error("not opened"));
    }
    core::Result<core::DatasetPtr> open(const core::OpenRequest&) const override {
        return core::fail(core::error::other_error("not opened"));
    }

private:
    core::FormatDescriptor d_;
};

TEST(FormatsJson, DescriptorsInRegistryOrder) {
    EXPECT_EQ(formats_text(core::FormatRegistry(false)), R"({"formats":[]})");
    core::FormatDescriptor a{"zeta",         "Zeta", "Z Inc.", {},
                             "epr",          true,   false,    core::ReaderConfidence::Low,
                             {"no \"gaps\""}};
    core::FormatDescriptor b{
        "alpha", "Alpha", "", {"a", "b"}, "x", false, true, core::ReaderConfidence::High, {}};
    auto registry = core::FormatRegistry(false)
                        .with_format(std::make_shared<DescribedFormat>(a))
                        .with_format(std::make_shared<DescribedFormat>(b));
    expect_golden(formats_text(registry),
                  R"({"formats":[{"id":"zeta","name":"Zeta","vendor":"Z Inc.","extensions":[],)"
                  R"("family":"epr","can_read":true,"can_write":false,"confidence":"low",)"
                  R"("known_gaps":["no \"gaps\""]},{"id":"alpha","name":"Alpha","vendor":"",)"
                  R"("extensions":["a","b"],"family":"x","can_read":false,"can_write":true,)"
                  R"("confidence":"high","known_gaps":[]}]})");
}

TEST(ExportReportJson, EmptyListsLeftOutAndResolutionEntries) {
    ExportReport r;
    r.input = "in.czi";
    r.output = "out.ome.tif";
    r.format = "ome-tiff";
    r.images_written = 1;
    r.planes_written = 3;
    r.bytes_written = 4096;
    r.verified = true;
    r.codec = ExportCodec::Deflate;
    r.ome_xml_bytes = 900;
    const std::string head =
        R"({"input":"in.czi","output":"out.ome.tif","format":"ome-tiff","images_written":1,)"
        R"("planes_written":3,"bytes_written":4096,"verified":true,"codec":"deflate",)"
        R"("ome_xml_bytes":900)";
    expect_golden(export_report_text(r), head + "}");

    r.resolutions.push_back(
        {0, 0, {}, PyramidMode::Mean, {{1024, 512}, {512, 256}}, {1.0, 2.0, kNaN}});
    r.resolutions.push_back({1, 1, core::Region{1, 2, 3, 4}, PyramidMode::Source, {}, {}});
    r.layout = "tiled";
    r.images_skipped = {2};
    expect_golden(export_report_text(r),
                  head +
                      R"(,"resolutions":[{"image":0,"source_level":0,"pyramid":"mean",)"
                      R"("sizes":[[1024,512],[512,256]],"factors":[1.0,2.0,null]},)"
                      R"({"image":1,"source_level":1,"region":{"x":1,"y":2,"width":3,"height":4},)"
                      R"("pyramid":"source","sizes":[],"factors":[]}],"layout":"tiled",)"
                      R"("images_skipped":[2]})");
}

TEST(SpectrumMetaJson, RetentionTimeNullOthersLeftOutArraysLast) {
    core::Spectrum s;
    s.index = 5;
    s.scan_number = 6;
    s.ms_level = 2;
    s.polarity = core::Polarity::Negative;
    s.centroided = true;
    expect_golden(spectrum_meta_text(s),
                  R"({"index":5,"scan_number":6,"ms_level":2,"rt_s":null,"polarity":"negative",)"
                  R"("centroided":true,"mz":[],"intensity":[]})");

    core::Spectrum p;
    p.scan_number = 1;
    p.ms_level = 1;
    p.rt_s = 0.000001;
    p.polarity = core::Polarity::Positive;
    p.precursor_mz = 445.12;
    p.precursor_charge = -2;
    p.scan_filter = "FTMS + p";
    p.total_ion_current = 123456.0;
    p.isolation_window_mz = std::pair(444.5, 445.5);
    p.collision_energy = 0.0001;
    p.extra["k"] = "v";
    p.mz = {100.25, 1e16};
    p.intensity = {0.1f, 3.0f, 1e-7f, std::numeric_limits<float>::infinity()};
    expect_golden(spectrum_meta_text(p),
                  R"({"index":0,"scan_number":1,"ms_level":1,"rt_s":1e-6,"polarity":"positive",)"
                  R"("centroided":false,"precursor_mz":445.12,"precursor_charge":-2,)"
                  R"("scan_filter":"FTMS + p","total_ion_current":123456.0,)"
                  R"("isolation_window_mz":[444.5,445.5],"collision_energy":0.0001,)"
                  R"("extra":{"k":"v"},"mz":[100.25,1e+16],"intensity":[0.1,3.0,1e-7,null]})");
}

TEST(EntriesJson, OptionalMembersAndDetailsInStoredOrder) {
    EXPECT_EQ(entries_text({}), "[]");
    core::LsEntry e;
    e.kind = "ifd";
    e.name = "0";
    e.offset = 8;
    e.image = 0;
    core::json::Object details;
    details.push_back("b", 1);
    details.push_back("a", -2.5);
    e.details = core::JsonValue(details);
    core::LsEntry bare;
    bare.kind = "stream";
    bare.name = "Root Entry";
    expect_golden(entries_text({e, bare}),
                  R"([{"kind":"ifd","name":"0","offset":8,"image":0,"details":{"b":1,"a":-2.5}},)"
                  R"({"kind":"stream","name":"Root Entry"}])");
}

core::Assurance full_assurance() {
    core::Assurance a;
    a.level = core::AssuranceLevel::PartiallyValidated;
    a.summary = "s";
    a.fingerprint = "fp";
    a.variant.push_back({core::VariantKind::Codec,
                         "lzw",
                         {core::OutputKind::Pixels, core::OutputKind::Pixels},
                         core::ValidationStatus::Seen,
                         3,
                         1});
    a.variant.push_back(
        {core::VariantKind::FormatVersion, "6.0", {}, core::ValidationStatus::Validated, 10, 2});
    a.reasons = {"r"};
    a.undecoded.push_back({"thumb", {}, "d"});
    a.assumed.push_back({"images[0].x", "a"});
    a.calibrations.push_back({"cal", core::CalibrationStatus::NotApplied, {}, "c"});
    a.inferred_fields = {0, 5, {}};
    a.inferred.push_back({"f", "rule", core::ValidationStatus::Unseen, "d"});
    a.strict_refuses = {core::OutputKind::Metadata, core::OutputKind::Tables};
    a.strict_withholds.push_back({"f", "why"});
    a.reader_confidence = core::ReaderConfidence::High;
    return a;
}

constexpr char kFullAssurance[] =
    R"({"level":"partially_validated","summary":"s","fingerprint":"fp","variant":[)"
    R"({"kind":"codec","value":"lzw","scope":["pixels","pixels"],"status":"seen",)"
    R"("corpus_files":3,"sources":1},{"kind":"format_version","value":"6.0",)"
    R"("status":"validated","corpus_files":10,"sources":2}],"reasons":["r"],)"
    R"("undecoded":[{"structure":"thumb","detail":"d"}],)"
    R"("assumed":[{"field":"images[0].x","detail":"a"}],)"
    R"("calibrations":[{"name":"cal","status":"not_applied","detail":"c"}],)"
    R"("inferred_fields":{"count":0,"of":5},)"
    R"("inferred":[{"field":"f","rule":"rule","status":"unseen","detail":"d"}],)"
    R"("strict_refuses":["metadata","tables"],"strict_withholds":[{"field":"f","reason":"why"}],)"
    R"("reader_confidence":"high"})";

TEST(AssuranceJson, EveryEntryKindAndTheMembersLeftOut) {
    std::string out;
    Writer w(out);
    w.begin_object();
    write_assurance(w, full_assurance());
    w.end_object();
    expect_golden(out, std::string(R"({"assurance":)") + kFullAssurance + "}");

    core::Assurance bare; // inferred_fields 0 of 0: left out
    bare.calibrations.push_back(
        {"dark", core::CalibrationStatus::Available, {core::OutputKind::Spectra}, ""});
    out.clear();
    Writer w2(out);
    w2.begin_object();
    write_assurance(w2, bare);
    write_assurance(w2, std::nullopt); // a caller that does not leave it out gets null
    w2.end_object();
    expect_golden(out, R"({"assurance":{"level":"unvalidated","summary":"","fingerprint":"",)"
                       R"("variant":[],"calibrations":[{"name":"dark","status":"available",)"
                       R"("scope":["spectra"],"detail":""}],"reader_confidence":"high"},)"
                       R"("assurance":null})");
}

TEST(AcquisitionJson, ExpectedPlanesLeftOutListsAlwaysNonFiniteNull) {
    core::AcquisitionState s;
    s.state = core::AcquisitionStateKind::Interrupted;
    s.complete_planes = 3;
    s.expected_planes = 10;
    s.modified_ago_s = kInf;
    s.window_s = 0.5;
    s.missing = {"a"};
    s.tail_bytes = 7;
    s.evidence = {"e"};
    std::string out;
    Writer w(out);
    w.begin_object();
    write_acquisition(w, s);
    write_acquisition(w, std::nullopt);
    w.end_object();
    expect_golden(out, R"({"acquisition":{"state":"interrupted","complete_planes":3,)"
                       R"("expected_planes":10,"modified_ago_s":null,"window_s":0.5,)"
                       R"("missing":["a"],"tail_bytes":7,"evidence":["e"]},"acquisition":null})");
}

TEST(CheckReportJson, AcquisitionThenAssuranceCloseTheReportWhenPresent) {
    core::CheckReport r;
    r.path = "f.abf";
    r.format = "abf";
    r.checks_performed = {"header"};
    r.push({core::Severity::Warning, "w", "m", {}});
    r.push({core::Severity::Error, "e", "bad", 12});
    const std::string head =
        R"({"path":"f.abf","format":"abf","ok":false,"checks_performed":["header"],)"
        R"("findings":[{"severity":"warning","code":"w","message":"m"},)"
        R"({"severity":"error","code":"e","message":"bad","offset":12}])";
    expect_golden(check_report_text(r), head + "}");

    r.assurance = full_assurance();
    expect_golden(check_report_text(r), head + R"(,"assurance":)" + kFullAssurance + "}");

    r.acquisition = core::AcquisitionState{};
    expect_golden(check_report_text(r),
                  head +
                      R"(,"acquisition":{"state":"in_progress","complete_planes":0,)"
                      R"("modified_ago_s":0.0,"window_s":0.0,"missing":[],"tail_bytes":0,)"
                      R"("evidence":[]},"assurance":)" +
                      kFullAssurance + "}");

    core::CheckReport empty;
    expect_golden(check_report_text(empty),
                  R"({"path":"","format":"","ok":true,"checks_performed":[],"findings":[]})");
}

} // namespace
} // namespace tarnwhistle::native::json
