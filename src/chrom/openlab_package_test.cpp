// OpenLab CDS injection containers built here: the manifest, the parts of the listed signals and
// the refusal of result-set folders.
#include <cstring>
#include <map>

#include <gtest/gtest.h>

#include "chrom/openlab_acaml.hpp"
#include "chrom/openlab_association.hpp"
#include "chrom/openlab_open.hpp"
#include "chrom/openlab_package.hpp"
#include "chrom/openlab_sequence.hpp"
#include "core/error.hpp"
#include "core/json/writer.hpp"
#include "core/source/mem_fs.hpp"
#include "core/source/mem_source.hpp"
#include "core/workbook/test_support.hpp"
#include "core/zip/archive.hpp"

namespace tarnwhistle::chrom {
namespace {

using namespace openlab_dataset;
using core::workbook::testing::stored_zip;

void put_be32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// A version-30 signal file: a 1024-byte header and one record of delta values.
std::string ch30(const std::vector<std::int16_t>& values) {
    std::string b(1024, '\0');
    b[0] = 2, b[1] = '3', b[2] = '0';
    b[4] = 12;
    std::memcpy(b.data() + 5, "LC DATA FILE", 12);
    put_be32(b, 264, 3);
    put_be32(b, 286, 1000);
    b += static_cast<char>(0x10);
    b += static_cast<char>(values.size());
    std::int16_t previous = 0;
    for (const std::int16_t v : values) {
        const auto d = static_cast<std::uint16_t>(v - previous);
        b += static_cast<char>(d >> 8);
        b += static_cast<char>(d & 0xFF);
        previous = v;
    }
    return b + std::string(2, '\0');
}

std::string manifest(const std::string& signals) {
    return "<?xml version=\"1.0\"?><a:ACMD xmlns:a=\"urn:x\"><InjectionInfo>"
           "<Version>1.0</Version><InjectionVolume> 2.5 </InjectionVolume>"
           "<SequenceLine>+7</SequenceLine><Replicate>-1</Replicate><SampleName>s</SampleName>"
           "<Signals>" +
           signals +
           "<Group><Signal><TraceId>nested</TraceId></Signal></Group></Signals>"
           "</InjectionInfo></a:ACMD>";
}

std::string signal(const std::string& trace, const std::string& encoding,
                   const std::string& extra = "") {
    return "<Signal><TraceId>" + trace + "</TraceId><Encoding>" + encoding + "</Encoding>" + extra +
           "</Signal>";
}

core::zip::ZipArchive archive_of(const core::workbook::testing::Members& members) {
    const std::string zip = stored_zip(members);
    auto bytes = core::Bytes::copy_of(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(zip.data()), zip.size()));
    auto archive = core::zip::ZipArchive::parse(
        core::MemSource::from_bytes("run.dx", std::move(*bytes)), "run.dx", "openlab-cds");
    EXPECT_TRUE(archive);
    return std::move(*archive);
}

TEST(OpenLabManifest, FieldsAndSignals) {
    const auto m = parse_manifest(
        manifest(signal("DAD1A", "Agilent/Signal179",
                        "<ChannelName>DAD1 A</ChannelName><NumberOfValues>+12</NumberOfValues>"
                        "<IsIntegrable>TRUE</IsIntegrable><TimeStart>inf</TimeStart>") +
                 "<Signal><Encoding>x</Encoding></Signal>" +
                 signal("PMP1", "InstrumentTrace179", "<IsIntegrable>1</IsIntegrable>")));
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->version, "1.0");
    EXPECT_EQ(m->injection_volume, 2.5);
    EXPECT_EQ(m->sequence_line, 7u);
    EXPECT_FALSE(m->replicate);
    ASSERT_EQ(m->signals.size(), 2u); // no TraceId, and nested deeper: not listed
    EXPECT_EQ(m->signals[0].channel_name, "DAD1 A");
    EXPECT_EQ(m->signals[0].number_of_values, 12u);
    EXPECT_EQ(m->signals[0].is_integrable, Integrable::True);
    EXPECT_FALSE(m->signals[0].time_start);
    EXPECT_EQ(m->signals[1].channel_name, "PMP1");
    EXPECT_EQ(m->signals[1].is_integrable, Integrable::False);
    for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
             {"<acmd/>", "root element is <acmd>, not <ACMD>"},
             {"<ACMD/>", "no <InjectionInfo> element"},
             {"<!DOCTYPE ACMD><ACMD/>", "XML: "}}) {
        const auto refused = parse_manifest(text);
        ASSERT_FALSE(refused) << text;
        EXPECT_TRUE(refused.error().starts_with(message)) << refused.error();
    }
}

TEST(OpenLabParts, KindsByEncoding) {
    for (const auto& [encoding, kind] :
         std::vector<std::pair<const char*, PartKind>>{{"Agilent/Signal179", PartKind::Signal},
                                                       {"InstrumentTrace179", PartKind::Curve},
                                                       {"x/Spectra131", PartKind::Spectra},
                                                       {"signal179", PartKind::Unknown},
                                                       {"Signal179/Other", PartKind::Unknown},
                                                       {"", PartKind::Unknown}})
        EXPECT_EQ(part_kind(encoding), kind) << encoding;
}

TEST(OpenLabParts, MembersMatchedDecodedAndNoted) {
    const auto m =
        parse_manifest(manifest(signal("abc", "Signal130",
                                       "<ChannelName>DAD1 A</ChannelName>"
                                       "<NumberOfValues>5</NumberOfValues>") +
                                signal("ABC", "Signal130", "<ChannelName>again</ChannelName>") +
                                signal("abc", "Spectra131", "<ChannelName>uv</ChannelName>") +
                                signal("odd", "", "<ChannelName>Pump</ChannelName>") +
                                signal("gone", "Signal179", "<ChannelName>MWD</ChannelName>")));
    ASSERT_TRUE(m);
    const auto archive = archive_of({{"injection.acmd", "x"},
                                     {"Signal/ABC.CH", ch30({1, 2, 3})},
                                     {"abc.ch", ch30({9})},
                                     {"odd.bin", "?"}});
    const auto parts = build_parts(*m, archive);
    ASSERT_TRUE(parts) << core::error::display_error(parts.error());
    ASSERT_EQ(parts->parts.size(), 5u);
    const auto* first = std::get_if<DecodedBody>(&parts->parts[0].content);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->values, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(parts->parts[0].member, "Signal/ABC.CH");
    EXPECT_EQ(parts->parts[1].member, "Signal/ABC.CH");
    EXPECT_TRUE(std::holds_alternative<PartMissing>(parts->parts[2].content));
    EXPECT_TRUE(std::holds_alternative<PartNotDecoded>(parts->parts[3].content));
    EXPECT_EQ(parts->notes,
              (std::vector<std::string>{
                  "the manifest lists 2 signal(s) the container has no part for: uv, MWD",
                  "listed but not decoded: Pump ()",
                  "signal parts hold fewer values than the manifest declares: DAD1 A (3 of 5); "
                  "run `check`"}));
    // Two signals share one member: it is decoded once, so a cap of one member's size holds.
    const std::uint64_t member = archive.members()[1].uncompressed_size;
    EXPECT_TRUE(build_parts(*m, archive, member));
    const auto capped = build_parts(*m, archive, member - 1);
    ASSERT_FALSE(capped);
    EXPECT_NE(core::error::display_error(capped.error()).find("bytes of signal parts"),
              std::string::npos);
}

std::string hint_of(const core::Error& error) {
    const auto* unsupported = error.as<core::UnsupportedError>();
    return unsupported && unsupported->hint ? *unsupported->hint : std::string();
}

// A ZIP head whose first local header names `name`.
std::vector<std::uint8_t> zip_head(const std::string& name, bool spanned = false) {
    std::string head = spanned ? std::string("PK\x07\x08", 4) : std::string();
    head += std::string("PK\x03\x04", 4) + std::string(22, '\0');
    head += static_cast<char>(name.size() & 0xFF);
    head += static_cast<char>(name.size() >> 8);
    head += std::string(2, '\0') + name;
    return std::vector<std::uint8_t>(head.begin(), head.end());
}

TEST(OpenLabDetection, FirstMembers) {
    for (const auto& [name, openlab] : std::vector<std::pair<std::string, bool>>{
             {"injection.acmd", true},
             {"Base/InjectionACAML", true},
             {"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.CH", true},
             {"0FGE2D3C-4B5A-6978-8796-A5B4C3D2E1F0.CH", false},
             {"0F1E2D3C4B5A69788796A5B4C3D2E1F0ABCD.ch", false},
             {"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", false},
             {"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.uvd", true},
             {"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.ch.bak", false},
             {"[Content_Types].xml", false}})
        EXPECT_EQ(is_openlab_first_member(zip_head(name)), openlab) << name;
    EXPECT_EQ(zip_first_member_lower(zip_head("Base/InjectionACAML", true)), "base/injectionacaml");
    EXPECT_FALSE(zip_first_member_lower(std::vector<std::uint8_t>{'P', 'K', 5, 6}));

    std::map<std::string, core::SourcePtr> files;
    for (const char* name : {"run.rslt/a.dx", "run.d/a.dx", "empty.rslt/x.txt"})
        files.emplace(name, core::MemSource::from_bytes(name, core::Bytes{}));
    const auto fs = std::make_shared<core::MemFs>(files);
    auto confidence = [&](std::vector<std::uint8_t> head, std::string name) {
        const auto m = detect(head, core::OpenRequest{std::move(name), fs});
        return m ? std::string(core::detect_confidence_name(m->confidence)) : std::string("none");
    };
    const auto acmd = zip_head("injection.acmd");
    const auto opc = zip_head("[Content_Types].xml");
    const std::vector<std::uint8_t> empty{'P', 'K', 5, 6};
    for (const auto& [head, name, expected] :
         std::vector<std::tuple<std::vector<std::uint8_t>, std::string, std::string>>{
             {{}, "run.rslt", "extension-only"},
             {{}, "run.d", "none"},
             {{}, "empty.rslt", "none"},
             {acmd, "x.zip", "likely"},
             {acmd, "x.DX", "definite"},
             {opc, "x.rx", "definite"},
             {opc, "x.bin", "none"},
             {empty, "a.dx", "extension-only"},
             {empty, "a.bin", "none"},
             {std::vector<std::uint8_t>{'x', 'y', 'z', 'w'}, "a.dx", "none"}})
        EXPECT_EQ(confidence(head, name), expected) << name;
}

constexpr std::string_view kAcaml =
    "<x:ACAML xmlns:x=\"urn:a\"><Doc><DocInfo><CreationDate>2024-01-02</CreationDate></DocInfo>"
    "<Content><Method><Name>m</Name><OriginalVersion>3</OriginalVersion></Method><Injections>"
    "<Result><InjectionMeasData_ID id=\"inj-1\"/><DataAnalysisMethodVersion>9"
    "</DataAnalysisMethodVersion><DataAnalysisApplication><AgilentApp><Version>2.6</Version>"
    "</AgilentApp></DataAnalysisApplication>"
    "<InjectionCompound><CompoundName>first</CompoundName><Identification><Qualified><Peaks>"
    "<Peak_ID id=\"p5\"/><Peak_ID/></Peaks></Qualified></Identification></InjectionCompound>"
    "<InjectionCompound><CompoundName>second</CompoundName><Identification><Qualified><Peaks>"
    "<Peak_ID id=\"p5\"/></Peaks></Qualified></Identification></InjectionCompound>"
    "<SignalResult><Signal_ID id=\"s1\"/>"
    "<Peak id=\"p5\"><RetentionTime val=\"90\" unit=\"s\"/>"
    "<Area val=\" 12.5 \" unit=\"\"/><Height val=\"abc\" unit=\"mAU\"/></Peak>"
    "<Peak id=\"p6\"><RetentionTime val=\"2\" unit=\"Min\"/></Peak>"
    "<Peak id=\"p7\"><RetentionTime val=\"90\" unit=\"ms\"/><Type><b/>BB</Type></Peak>"
    "</SignalResult><SignalResult/></Result>"
    "<Result><Integrator>ChemStation</Integrator><DataAnalysisSoftware>late</DataAnalysisSoftware>"
    "<SignalResult><Peak id=\"p5\"><RetentionTime val=\"1\"/></Peak></SignalResult></Result>"
    "</Injections></Content></Doc></x:ACAML>";

TEST(OpenLabAcaml, ResultDocument) {
    const auto doc = parse_acaml(kAcaml);
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(doc->injection_id, "inj-1");
    EXPECT_EQ(doc->processing_method_version, "3");
    EXPECT_EQ(doc->software, "2.6");
    EXPECT_EQ(doc->integrator, "ChemStation");
    EXPECT_EQ(doc->processed_at, "2024-01-02");
    ASSERT_EQ(doc->signal_results.size(), 3u);
    const auto& peaks = doc->signal_results[0].peaks;
    EXPECT_EQ(doc->signal_results[0].signal_id, "s1");
    EXPECT_EQ(doc->signal_results[1].signal_id, "");
    ASSERT_EQ(peaks.size(), 2u); // the peak timed in "Min" is left out
    EXPECT_EQ(peaks[0].rt_min, 1.5);
    EXPECT_EQ(peaks[0].area, 12.5);
    EXPECT_FALSE(peaks[0].area_unit);
    EXPECT_FALSE(peaks[0].height);
    EXPECT_EQ(peaks[0].height_unit, "mAU");
    EXPECT_EQ(peaks[0].compound, "first");
    EXPECT_EQ(peaks[1].rt_min, 0.0015);
    EXPECT_FALSE(peaks[1].peak_type); // an element before the text
    // Compound links of one result never reach the peaks of another.
    EXPECT_FALSE(doc->signal_results[2].peaks[0].compound);
    for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
             {"<AcamlDoc/>", "root element is <AcamlDoc>, not <ACAML>"},
             {"<ACAML/>", "no <Doc> element"},
             {"<ACAML><Doc/></ACAML>", "no <Doc>/<Content> element"},
             {std::string(67'108'865, ' '), "67108865 bytes of XML (limit 67108864)"}}) {
        const auto refused = parse_acaml(text);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), message);
    }
}

// A detector-signal part of 11 samples over 0 to 1 min (6 s apart).
SignalPart signal_part(const std::string& trace_id, std::vector<double> values) {
    SignalPart part;
    part.signal.trace_id = trace_id;
    part.signal.channel_name = trace_id + " name";
    ChemStationHeader header;
    header.version = "179";
    header.first_time_ms = 0;
    header.last_time_ms = 60000;
    header.scale = 1;
    header.offset = 0;
    part.header = header;
    DecodedBody body;
    body.values = std::move(values);
    part.content = std::move(body);
    return part;
}

AcamlSignalResult result_signal(const std::string& id,
                                std::vector<std::pair<double, double>> anchors) {
    AcamlSignalResult r;
    r.signal_id = id;
    for (const auto& [time, baseline] : anchors) {
        AcamlPeak p;
        p.rt_min = 1 - time; // later anchors, earlier peaks: rows are sorted by retention time
        p.start_min = time;
        p.baseline_start = baseline;
        r.peaks.push_back(p);
    }
    return r;
}

TEST(OpenLabAssociation, SequenceBaselinesSingleSignalOrNone) {
    const std::vector<double> ramp{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const std::vector<SignalPart> parts{signal_part("A", ramp),
                                        signal_part("B", std::vector<double>(11, 5.0))};
    AcamlDocument doc;
    doc.signal_results = {result_signal("s1", {{0.1, 1.0}, {0.3, 3.0000001}}),
                          result_signal("s2", {{0.5, 5.0}, {0.9, 5.0}}), result_signal("s3", {})};
    // Baselines: s1 lies on A; s2 on B twice, on A once.
    auto [rows, code] = associate(doc, parts, std::nullopt);
    EXPECT_EQ(code, Association::BaselineMatch);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].signal, "A name");
    EXPECT_DOUBLE_EQ(rows[0].peak.rt_min, 0.7); // s1's peaks by retention time
    EXPECT_EQ(rows[2].trace, 1u);

    // The sequence file names every result signal with peaks, whatever the parts hold.
    std::vector<AcamlSignal> sequence(2);
    sequence[0].id = "s1", sequence[0].name = "DAD", sequence[0].trace_id = "a";
    sequence[1].id = "s2", sequence[1].name = "FID", sequence[1].trace_id = "gone";
    std::tie(rows, code) = associate(doc, parts, sequence);
    EXPECT_EQ(code, Association::SequenceFile);
    EXPECT_EQ(rows[0].signal, "A name");
    EXPECT_EQ(rows[3].signal, "FID");
    EXPECT_FALSE(rows[3].trace);

    // Anchors on both parts equally: untied; with one result signal and one part: tied to it.
    doc.signal_results = {result_signal("s1", {{0.5, 5.0}})};
    std::tie(rows, code) = associate(doc, parts, std::nullopt);
    EXPECT_EQ(code, Association::Unmapped);
    EXPECT_EQ(rows[0].signal, "s1");
    std::tie(rows, code) =
        associate(doc, {signal_part("C", std::vector<double>(11, 0.0))}, std::nullopt);
    EXPECT_EQ(code, Association::SingleSignal);
    EXPECT_EQ(rows[0].trace, 0u);
}

// A file system in memory that counts the files it opens.
class CountingFs final : public core::Fs {
public:
    explicit CountingFs(std::shared_ptr<core::MemFs> inner) : inner_(std::move(inner)) {}
    std::string describe() const override { return "counting"; }
    core::IoResult<core::SourcePtr> open(const std::string& name) const override {
        ++opens;
        return inner_->open(name);
    }
    core::IoResult<core::FsMetadata> metadata(const std::string& name) const override {
        return inner_->metadata(name);
    }
    core::IoResult<std::vector<core::DirEntry>> read_dir(const std::string& name) const override {
        return inner_->read_dir(name);
    }
    bool is_local() const override { return false; }
    mutable int opens = 0;

private:
    std::shared_ptr<core::MemFs> inner_;
};

std::string sequence_text(const std::string& item, const std::string& id) {
    return "<ACAML><Doc><Content><Resources><Instrument><Module id=\"m1\"><Name>Pump</Name>"
           "<SerialNo>S1</SerialNo></Module><Technique>LC</Technique></Instrument></Resources>"
           "<Injections><MeasData id=\"other\"/><MeasData id=\"" +
           id +
           "\">"
           "<AcquisitionApplication><AgilentApp><Name>OpenLab CDS</Name><Version>2.6</Version>"
           "</AgilentApp></AcquisitionApplication><BinaryData><DataItem><Name>" +
           item +
           "</Name></DataItem></BinaryData><Signal id=\"s1\"><Name>DAD1 A</Name>"
           "<TraceID>abc</TraceID></Signal></MeasData></Injections></Content></Doc></ACAML>";
}

TEST(OpenLabSequence, FirstFittingFileReadOncePerRequest) {
    std::map<std::string, core::SourcePtr> files;
    auto add = [&](const std::string& name, const std::string& text) {
        files.emplace(
            name, core::MemSource::from_bytes(
                      name, *core::Bytes::copy_of(std::span<const std::uint8_t>(
                                reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))));
    };
    add("set/run.dx", "");
    add("set/0.acaml", "<ACMD/>");
    add("set/B.acaml", sequence_text("RUN.DX", "inj"));
    add("set/a.ACAML", sequence_text("run.dx", "inj"));
    add("set/x.acaml/inner", "");
    const auto fs = std::make_shared<CountingFs>(std::make_shared<core::MemFs>(files));
    SequenceCache cache;
    for (int round = 0; round < 2; ++round) {
        std::vector<std::string> notes;
        const auto found = find_sequence(*fs, "set/run.dx", "run.dx", std::nullopt, notes, &cache);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->path, "set/B.acaml");
        EXPECT_EQ(found->measurement, 1u);
        EXPECT_EQ(found->document.instrument_name, "Pump"); // the first Name below Instrument
        EXPECT_EQ(found->document.acquisition_software, "OpenLab CDS 2.6");
        EXPECT_EQ(found->document.measurements[1].signals[0].trace_id, "abc");
        EXPECT_EQ(notes,
                  (std::vector<std::string>{
                      "sequence file 0.acaml not read: root element is <ACMD>, not <ACAML>"}));
    }
    EXPECT_EQ(fs->opens, 2); // 0.acaml and B.acaml, once; a.ACAML never
    std::vector<std::string> notes;
    EXPECT_FALSE(find_sequence(*fs, "set/run.dx", "", std::string("INJ"), notes));
    EXPECT_TRUE(find_sequence(*fs, "set/run.dx", "", std::string("inj"), notes));
}

core::SourcePtr source_of(const std::string& name, const std::string& bytes) {
    return core::MemSource::from_bytes(
        name, *core::Bytes::copy_of(std::span<const std::uint8_t>(
                  reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
}

TEST(OpenLabOpen, ContainerResultsAndTheirFailures) {
    const std::string dx =
        stored_zip({{"injection.acmd",
                     manifest(signal("abc", "Signal130", "<ChannelName>DAD1 A</ChannelName>"))},
                    {"abc.ch", ch30({1, 2, 3})}});
    const std::string rx =
        stored_zip({{"Base/InjectionACAML",
                     "<ACAML><Doc><Content><Injections><Result><SignalResult><Signal_ID id=\"s\"/>"
                     "<Peak id=\"1\"><RetentionTime val=\"0.5\"/></Peak></SignalResult></Result>"
                     "</Injections></Content></Doc></ACAML>"}});
    auto open = [&](std::map<std::string, std::string> contents, const std::string& path) {
        std::map<std::string, core::SourcePtr> files;
        for (const auto& [name, bytes] : contents)
            files.emplace(name, source_of(name, bytes));
        return open_package(core::OpenRequest{path, std::make_shared<core::MemFs>(files)});
    };
    const auto both = open({{"set/run.dx", dx}, {"set/RUN.RX", rx}}, "set/run.dx");
    ASSERT_TRUE(both) << core::error::display_error(both.error());
    EXPECT_EQ(both->result_path, "set/RUN.RX");
    ASSERT_EQ(both->peak_rows.size(), 1u);
    // One result signal with peaks, one decoded detector signal: tied to it.
    EXPECT_EQ(both->association, Association::SingleSignal);
    EXPECT_EQ(both->peak_rows[0].signal, "DAD1 A");
    const auto table = vendor_peaks_table(*both);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->row_count, 1u);
    EXPECT_EQ(table->columns.size(), 17u);
    EXPECT_EQ(core::json::to_text(table->extra.at("peaks_by_signal")), R"({"DAD1 A":1})");
    EXPECT_EQ(core::json::to_text(table->extra.at("signal_mapping")), R"("single_signal")");
    EXPECT_EQ(core::json::to_text(table->columns[14].extra.at("categories")), R"([""])");
    const auto rows = read_table(*both, 0, 0, UINT64_MAX);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->columns[1], (std::vector<double>{0.5}));
    EXPECT_EQ(rows->columns[16], (std::vector<double>{0}));
    EXPECT_EQ(read_table(*both, 0, 9, 2)->first_row, 1u);
    EXPECT_EQ(core::error::display_error(read_table(*both, 1, 0, 10).error()),
              "usage error: table 1 not found (this injection has 1 tables)");

    const auto from_rx = open({{"set/RUN.dx", dx}, {"set/run.RX", rx}}, "set/run.RX");
    ASSERT_TRUE(from_rx);
    EXPECT_EQ(from_rx->notes.back(), "opened together with its injection container RUN.dx");

    const auto damaged = open({{"set/run.dx", dx}, {"set/run.rx", "not a zip"}}, "set/run.dx");
    ASSERT_TRUE(damaged);
    EXPECT_TRUE(damaged->result_error && damaged->result_error->starts_with("openlab-cds: "));
    EXPECT_TRUE(damaged->peak_rows.empty());
    EXPECT_FALSE(open({{"set/run.dx", dx}, {"set/run.rx", "not a zip"}}, "set/run.rx"));

    const auto bare = open({{"run.dx", stored_zip({{"x", "y"}})}}, "run.dx");
    ASSERT_FALSE(bare);
    EXPECT_EQ(core::error::display_error(bare.error()),
              "openlab-cds: corrupt file: run.dx: no injection.acmd member (not an OpenLab CDS "
              "injection container)");
    const auto no_acaml = open({{"r.rx", stored_zip({{"x", "y"}})}}, "r.rx");
    ASSERT_FALSE(no_acaml);
    EXPECT_EQ(core::error::display_error(no_acaml.error()),
              "openlab-cds: corrupt file: r.rx: no Base/InjectionACAML member (not an OpenLab CDS "
              "result package)");
    const auto set = open({{"s.rslt/a.dx", dx}}, "s.rslt");
    ASSERT_FALSE(set);
    EXPECT_EQ(core::error::display_error(set.error()),
              "openlab-cds: unsupported feature: an OpenLab CDS result-set folder as one data set");
}

TEST(OpenLabResultSet, RefusalNamesInjectionsAsOneShellWord) {
    std::map<std::string, core::SourcePtr> files;
    for (const char* name : {"it's.rslt/c.Dx", "it's.rslt/a.dx", "it's.rslt/B.DX", "it's.rslt/x.rx",
                             "it's.rslt/d.dx", "it's.rslt/e.dx", "it's.rslt/f.dx"})
        files.emplace(name, core::MemSource::from_bytes(name, core::Bytes{}));
    const auto fs = std::make_shared<core::MemFs>(files);
    EXPECT_EQ(list_injection_files(*fs, "it's.rslt"),
              (std::vector<std::string>{"B.DX", "a.dx", "c.Dx", "d.dx", "e.dx", "f.dx"}));
    EXPECT_EQ(core::error::display_error(result_set_refusal(*fs, "it's.rslt")),
              "openlab-cds: unsupported feature: an OpenLab CDS result-set folder as one data set");
    EXPECT_EQ(hint_of(result_set_refusal(*fs, "it's.rslt")),
              "A result set holds one .dx per injection (6 here, e.g. B.DX, a.dx, c.Dx, d.dx, "
              "e.dx); open one, or run `tarnwhistle batch 'it'\\''s.rslt/*.dx'`.");
    EXPECT_EQ(hint_of(result_set_refusal(*fs, "empty")),
              "Open the injection files (.dx) of the result set one at a time.");
    EXPECT_EQ(find_sibling(*fs, "it's.rslt/a.rx", "dx"), "it's.rslt/a.dx");
    EXPECT_EQ(find_sibling(*fs, "it's.rslt/b.rx", "dx"), "it's.rslt/B.DX");
    EXPECT_FALSE(find_sibling(*fs, "it's.rslt/z.rx", "dx"));
}

} // namespace
} // namespace tarnwhistle::chrom
