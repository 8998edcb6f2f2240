// OpenLab CDS injection containers built here: the manifest, the parts of the listed signals and
// the refusal of result-set folders.
#include <cstring>
#include <map>

#include <gtest/gtest.h>

#include "chrom/openlab_acaml.hpp"
#include "chrom/openlab_package.hpp"
#include "core/error.hpp"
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
    "<Peak id=\"p7\"><RetentionTime val=\"90\" unit=\"ms\"/><Type><!--c-->BB</Type></Peak>"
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
    EXPECT_FALSE(peaks[1].peak_type); // a comment before the text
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
