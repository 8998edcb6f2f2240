// The .raw reader on files built here: every version family opens and serves spectra, scans and
// filter texts; the packet kinds, profile conversion and flagged peaks; and damaged input.

#include <gtest/gtest.h>

#include <map>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/source/mem_fs.hpp"
#include "core/source/mem_source.hpp"
#include "thermo/check.hpp"
#include "thermo/dataset.hpp"
#include "thermo/event.hpp"
#include "thermo/packet.hpp"
#include "thermo/test_builder.hpp"

namespace tarnwhistle::thermo {
namespace {

using testing::build_raw;
using testing::FileSpec;
using testing::ScanSpec;
using testing::typical_run;

core::Result<core::DatasetPtr> open_bytes(std::vector<std::uint8_t> bytes) {
    auto source = core::MemSource::from_bytes("run.raw", std::move(*core::Bytes::copy_of(bytes)));
    auto fs = std::make_shared<core::MemFs>(
        std::map<std::string, core::SourcePtr>{{"run.raw", core::SourcePtr(source)}});
    return dataset::thermo_raw_format()->open(core::OpenRequest{"run.raw", fs});
}

core::DatasetPtr open_ok(std::vector<std::uint8_t> bytes) {
    auto ds = open_bytes(std::move(bytes));
    EXPECT_TRUE(ds) << core::error::display_error(ds.error());
    return ds ? std::move(*ds) : nullptr;
}

std::string message(const core::Error& e) {
    return core::error::display_error(e);
}

TEST(ThermoVersions, EveryFamilyServesSpectraScansAndFilters) {
    for (std::uint32_t version : {57u, 62u, 63u, 64u, 66u}) {
        SCOPED_TRACE(version);
        auto ds = open_ok(build_raw(typical_run(version)));
        ASSERT_TRUE(ds);
        auto info = ds->info();
        ASSERT_TRUE(info) << message(info.error());
        EXPECT_EQ(info->format_version, std::to_string(version));
        EXPECT_TRUE(info->notes.empty());
        const auto& run = info->spectra.at(0);
        EXPECT_EQ(run.scan_count, 2u);
        EXPECT_EQ(run.ms_levels, (std::vector<std::uint32_t>{1, 2}));
        EXPECT_EQ(run.rt_range_s, (std::pair{30.0, 45.0}));
        EXPECT_EQ(run.name, "QC sample");
        ASSERT_TRUE(run.instrument);
        EXPECT_EQ(run.instrument->model, "Orbitrap Exploris 480");
        EXPECT_EQ(run.instrument->software_version, "3.1");

        // The profile of scan 1 on its m/z grid: the chunk's bins 10..12 with zero padding of four
        // bins on each side and four bins at each end of the scan.
        auto profile = ds->read_spectrum(0, 0, false);
        ASSERT_TRUE(profile) << message(profile.error());
        EXPECT_FALSE(profile->centroided);
        ASSERT_EQ(profile->mz.size(), 19u);
        const std::vector<std::uint32_t> bins = {1,  2,  3,  4,  6,  7,    8,    9,    10,  11,
                                                 12, 13, 14, 15, 16, 1797, 1798, 1799, 1800};
        for (std::size_t i = 0; i < bins.size(); ++i)
            EXPECT_DOUBLE_EQ(profile->mz[i], 100.0 + 0.5 * bins[i]) << i;
        EXPECT_EQ(profile->intensity[8], 1.0f);
        EXPECT_EQ(profile->intensity[10], 3.0f);
        EXPECT_EQ(profile->intensity[11], 0.0f);
        EXPECT_EQ(profile->scan_filter, "FTMS + p ESI Full ms [100.0000-1000.0000]");

        auto centroids = ds->read_spectrum(0, 0, true);
        ASSERT_TRUE(centroids);
        EXPECT_TRUE(centroids->centroided);
        EXPECT_EQ(centroids->mz, (std::vector<double>{300.5, 400.25}));

        auto ms2 = ds->read_spectrum(0, 1, true);
        ASSERT_TRUE(ms2) << message(ms2.error());
        EXPECT_EQ(ms2->scan_number, 2u);
        EXPECT_EQ(ms2->ms_level, 2u);
        EXPECT_EQ(ms2->precursor_mz, 444.62);
        EXPECT_EQ(ms2->precursor_charge, 2);
        EXPECT_EQ(ms2->activation, "CID");
        EXPECT_EQ(ms2->collision_energy, 35.0);
        EXPECT_EQ(ms2->isolation_window_mz, (std::pair{444.12, 446.12}));
        EXPECT_EQ(ms2->scan_filter, "FTMS + c ESI Full ms2 445.1200@cid35.00 [100.0000-1000.0000]");
        EXPECT_EQ(ms2->intensity, (std::vector<float>{10.0f, 20.0f, 30.0f}));

        std::vector<core::ScanHeader> headers;
        auto listed = ds->scans(0, 0, [&](const core::ScanHeader& h) {
            headers.push_back(h);
            return true;
        });
        ASSERT_TRUE(listed && *listed);
        ASSERT_EQ(headers.size(), 2u);
        EXPECT_EQ(headers[1].precursor_charge, 2);
        EXPECT_EQ(headers[1].scan_filter, ms2->scan_filter);
        EXPECT_EQ(headers[0].base_peak_mz, 400.0);
        EXPECT_EQ(headers[0].scan_window_mz, (std::pair{100.0, 1000.0}));

        auto report = ds->check();
        ASSERT_TRUE(report);
        EXPECT_TRUE(report->ok);
        EXPECT_TRUE(report->findings.empty()) << report->findings.front().message;
    }
}

TEST(ThermoVersions, OutsideTheAcceptedRangeIsRefusedAndUnvalidatedOnesNoted) {
    for (std::uint32_t version : {56u, 67u}) {
        auto ds = open_bytes(build_raw(typical_run(version)));
        ASSERT_FALSE(ds);
        EXPECT_EQ(message(ds.error()),
                  fmt::format("thermo-raw: unsupported feature: file version {}", version));
    }
    auto ds = open_ok(build_raw(typical_run(65)));
    ASSERT_TRUE(ds);
    auto info = ds->info();
    ASSERT_TRUE(info);
    ASSERT_EQ(info->notes.size(), 1u);
    EXPECT_EQ(info->notes[0], "unvalidated_version: file version 65 has not been validated "
                              "against a reference conversion");
    auto report = ds->check();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->findings.back().code, "unvalidated_version");
}

TEST(ThermoEvents, ScansTakeTheirTemplatesFromTheSegmentEventTable) {
    auto spec = typical_run(66);
    spec.events_from_method_table = true;
    auto ds = open_ok(build_raw(spec));
    ASSERT_TRUE(ds);
    auto levels = ds->ms_levels(0);
    ASSERT_TRUE(levels && *levels);
    EXPECT_EQ(**levels, (std::vector<std::uint32_t>{1, 2}));
    auto ms2 = ds->read_spectrum(0, 1, true);
    ASSERT_TRUE(ms2);
    EXPECT_EQ(ms2->precursor_charge, 2);

    // A scan whose index row names a template the table lacks ends the full parse.
    spec.scans[1].segment = 2;
    spec.scans[1].event = 5;
    auto ds2 = open_ok(build_raw(spec));
    ASSERT_TRUE(ds2);
    auto info = ds2->info();
    ASSERT_FALSE(info);
    EXPECT_EQ(message(info.error()),
              "thermo-raw: corrupt file: scan 2: no scan event stored and no "
              "template for segment 2 event 5");
}

TEST(ThermoPackets, PeakListsAndWindowRecordsDecode) {
    FileSpec spec;
    ScanSpec gc;
    gc.packet_type = 15;
    gc.scan_data = 2;
    gc.ms_order = 0;
    gc.centroids = {{500.5f, 300.0f}, {600.25f, 70000.0f}};
    ScanSpec srm;
    srm.packet_type = 24;
    srm.ms_order = 2;
    srm.scan_type = 3;
    srm.precursors = {445.12};
    srm.centroids = {{150.5f, 10.0f}};
    spec.scans = {gc, srm};
    auto ds = open_ok(build_raw(spec));
    ASSERT_TRUE(ds);
    auto peaks = ds->read_spectrum(0, 0, false);
    ASSERT_TRUE(peaks) << message(peaks.error());
    EXPECT_EQ(peaks->mz, (std::vector<double>{500.5, 600.25}));
    EXPECT_EQ(peaks->intensity, (std::vector<float>{300.0f, 70000.0f}));
    // The bare peak-list scan's event is completed as a centroided MS1 scan.
    EXPECT_EQ(peaks->ms_level, 1u);
    EXPECT_EQ(peaks->scan_filter, "FTMS + c ESI Full ms [100.0000-1000.0000]");
    auto window = ds->read_spectrum(0, 1, false);
    ASSERT_TRUE(window) << message(window.error());
    EXPECT_EQ(window->mz, (std::vector<double>{150.5}));
    EXPECT_EQ(window->scan_filter, "FTMS + c ESI SRM ms2 445.1200 [100.0000-1000.0000]");
    auto info = ds->info();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->spectra[0].extra.at("peak_list_scans"), core::JsonValue(1u));
    auto report = ds->check();
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->findings.empty());

    // Exponent and fractional m/z of a peak-list record.
    const std::uint8_t record[8] = {3, 1, 0, 0, 0xF4, 0x01, 0x00, 0x80};
    const auto list = packet::decode_peak_list(record);
    ASSERT_EQ(list.centroids.size(), 1u);
    EXPECT_EQ(list.centroids[0].intensity, 512.0f);
    EXPECT_EQ(list.centroids[0].mz, 500.5);
}

TEST(ThermoPackets, StandardPacketErrorsNameTheirOffsets) {
    ScanSpec s;
    s.centroids = {{100.0f, 1.0f}, {200.0f, 2.0f}};
    auto packet = testing::standard_packet(s);
    ASSERT_TRUE(packet::decode_standard_packet(packet, 5000, 7));
    struct Case {
        std::size_t at;
        std::uint32_t value;
        const char* message;
    };
    const Case cases[] = {
        {8, 6,
         "thermo-raw: corrupt file: centroid list of 2 peaks (1 segment(s)) does not fit its 6 "
         "words"},
        {16, 1,
         "thermo-raw: corrupt file: structure runs past the end of the data (4 bytes needed, 0 "
         "available)"},
        {20, 1,
         "thermo-raw: corrupt file: scan 7: packet header describes 64 bytes, index says 60"},
        {4, 3,
         "thermo-raw: corrupt file: structure runs past the end of the data (4 bytes needed, 0 "
         "available)"},
    };
    for (const auto& c : cases) {
        auto bad = packet;
        std::memcpy(bad.data() + c.at, &c.value, 4);
        auto p = packet::decode_standard_packet(bad, 5000, 7);
        ASSERT_FALSE(p) << c.at;
        EXPECT_EQ(message(p.error()), c.message);
    }
    // A profile chunk of no bins decodes (an empty chunk once reached memcpy with no buffer).
    ScanSpec empty_chunk;
    empty_chunk.profile = testing::ProfileSpec{100.0, 0.5, 10, {{1, {}}}};
    auto chunk = packet::decode_standard_packet(testing::standard_packet(empty_chunk), 0, 1);
    ASSERT_TRUE(chunk) << message(chunk.error());
    EXPECT_TRUE(chunk->profile->chunks.at(0).intensities.empty());
    // A multi-range packet with profile words is refused as unsupported.
    auto multi = packet;
    const std::uint32_t three = 3, one = 1;
    std::memcpy(multi.data(), &three, 4);
    std::memcpy(multi.data() + 4, &one, 4);
    auto p = packet::decode_standard_packet(multi, 0, 1);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().kind(), core::ErrorKind::Unsupported);
}

TEST(ThermoSpectra, FlaggedPeaksAreMarkedOrLeftOutByTheReadingOption) {
    FileSpec spec;
    ScanSpec s;
    s.centroids = {{100.0f, 1.0f}, {200.0f, 2.0f}, {300.0f, 3.0f}, {400.0f, 4.0f}};
    s.flag_words = {0, 0, 1u << 20, 0};
    // A profile whose chunk holds a flagged lock-mass peak: with the option on, the chunk's
    // points up to the peak's height become 0.
    ScanSpec profiled;
    profiled.scan_data = 1;
    profiled.profile = testing::ProfileSpec{100.0, 0.5, 1800, {{9, {1.0f, 2.0f, 3.0f}}}};
    profiled.centroids = {{105.5f, 2.5f}};
    profiled.flag_words = {1u << 21};
    spec.scans = {s, profiled};
    auto ds = open_ok(build_raw(spec));
    ASSERT_TRUE(ds);
    auto kept = ds->read_spectrum(0, 0, true);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->mz.size(), 4u);
    EXPECT_EQ(kept->extra.at("flagged_peaks"),
              core::JsonValue(core::json::Array{core::JsonValue(2u)}));
    EXPECT_TRUE(ds->set_reading_option(true));
    auto left = ds->read_spectrum(0, 0, true);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->mz, (std::vector<double>{100.0, 200.0, 400.0}));
    EXPECT_EQ(left->extra.at("flagged_peaks_left_out"), core::JsonValue(1u));
    auto zeroed = ds->read_spectrum(0, 1, false);
    ASSERT_TRUE(zeroed);
    std::vector<float> measured;
    for (std::size_t i = 0; i < zeroed->mz.size(); ++i)
        if (zeroed->mz[i] >= 105.0 && zeroed->mz[i] <= 106.0)
            measured.push_back(zeroed->intensity[i]);
    EXPECT_EQ(measured, (std::vector<float>{0.0f, 0.0f, 3.0f}));
    EXPECT_TRUE(ds->set_reading_option(false));
    auto kept_profile = ds->read_spectrum(0, 1, false);
    ASSERT_TRUE(kept_profile);
    EXPECT_EQ(kept_profile->intensity[8], 1.0f);
}

TEST(ThermoSpectra, CoefficientProfilesAndRequestErrors) {
    FileSpec spec;
    ScanSpec s;
    s.scan_data = 1;
    s.profile = testing::ProfileSpec{0.0, -1.0, 100, {{10, {5.0f, 6.0f}}}};
    s.coefficients = {9.0, 1.0, 2.0, 0.0};
    ScanSpec unsupported = s;
    unsupported.coefficients = {1.0, 2.0};
    spec.scans = {s, unsupported};
    auto ds = open_ok(build_raw(spec));
    ASSERT_TRUE(ds);
    auto p = ds->read_spectrum(0, 0, false);
    ASSERT_TRUE(p) << message(p.error());
    // Bin b sits at x = -b: m/z = 1 - 2 / b (a[0] is not used).
    EXPECT_EQ(p->mz.size(), 2u + 8u + 8u);
    const auto at =
        std::find(p->intensity.begin(), p->intensity.end(), 5.0f) - p->intensity.begin();
    EXPECT_DOUBLE_EQ(p->mz[static_cast<std::size_t>(at)], 1.0 - 2.0 / 10.0);
    for (std::size_t i = 1; i < p->mz.size(); ++i)
        EXPECT_LT(p->mz[i - 1], p->mz[i]);
    auto refused = ds->read_spectrum(0, 1, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(message(refused.error()),
              "thermo-raw: unsupported feature: profile m/z conversion with 2 coefficients");

    auto run = ds->read_spectrum(1, 0, false);
    ASSERT_FALSE(run);
    EXPECT_EQ(message(run.error()),
              "usage error: run 1 does not exist; this file exposes one run (index 0)");
    auto index = ds->read_spectrum(0, 2, false);
    ASSERT_FALSE(index);
    EXPECT_EQ(message(index.error()),
              "usage error: spectrum index 2 out of range (0..2); scan numbers are index + 1");
    auto levels = ds->ms_levels(1);
    ASSERT_TRUE(levels);
    EXPECT_FALSE(*levels);
    auto plane = ds->read_plane(0, {});
    ASSERT_FALSE(plane);
    EXPECT_EQ(message(plane.error()), "thermo-raw: unsupported feature: image planes");
}

TEST(ThermoDamage, BrokenStructuresOpenHeaderOnlyOrFailWithoutCrashing) {
    const auto good = build_raw(typical_run(66));
    // A scan index that points past the end: header-only mode, every spectrum operation reports it.
    auto cut = good;
    const auto rh = [&] {
        auto ds = open_ok(good);
        return static_cast<const dataset::ThermoRawDataset&>(*ds).raw_file().run_header.address;
    }();
    const std::uint64_t far = 1ull << 40;
    std::memcpy(cut.data() + rh + 7408, &far, 8);
    auto ds = open_ok(cut);
    ASSERT_TRUE(ds);
    auto info = ds->info();
    ASSERT_FALSE(info);
    EXPECT_NE(message(info.error()).find("scan index address 1099511627776 lies beyond"),
              std::string::npos);
    EXPECT_FALSE(ds->read_spectrum(0, 0, false));
    auto report = ds->check();
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->ok);
    EXPECT_EQ(report->findings.at(0).code, "truncated");

    // A flipped byte in the checksummed span is reported; the checksum field itself is not.
    auto flipped = good;
    flipped[2000] ^= 0xFF;
    auto flipped_ds = open_ok(flipped);
    ASSERT_TRUE(flipped_ds);
    auto flipped_report = flipped_ds->check();
    ASSERT_TRUE(flipped_report);
    ASSERT_FALSE(flipped_report->findings.empty());
    EXPECT_EQ(flipped_report->findings.front().code, "checksum_mismatch");
    EXPECT_EQ(check::header_checksum(std::vector<std::uint8_t>(100, 0)), 0u);

    // No signature, a file cut inside its header, and every cut of the whole file.
    auto no_sig = good;
    no_sig[2] = 'X';
    auto refused = open_bytes(no_sig);
    ASSERT_FALSE(refused);
    EXPECT_EQ(message(refused.error()),
              "thermo-raw: corrupt file: missing the Finnigan file signature");
    auto short_file = open_bytes(std::vector<std::uint8_t>(good.begin(), good.begin() + 18));
    ASSERT_FALSE(short_file);
    EXPECT_EQ(std::get<core::CorruptError>(short_file.error().value()).offset, 18u);
    for (std::size_t len = 0; len < good.size(); len += 97) {
        auto part = open_bytes(std::vector<std::uint8_t>(good.begin(), good.begin() + len));
        if (!part) continue;
        for (std::uint64_t i = 0; i < 2; ++i)
            (void)(*part)->read_spectrum(0, i, false);
        (void)(*part)->check();
    }
}

TEST(ThermoDetection, SignatureAloneDecides) {
    const auto good = build_raw(typical_run(66));
    EXPECT_FALSE(dataset::sniff(std::span(good.data(), 17)));
    auto match = dataset::sniff(std::span(good.data(), 18));
    ASSERT_TRUE(match);
    EXPECT_EQ(match->format, "thermo-raw");
    EXPECT_EQ(match->confidence, core::DetectConfidence::Definite);
    const std::uint8_t tiff[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(dataset::thermo_raw_format()->sniff(tiff, "x.raw"));
}

TEST(ThermoText, FilterNumbersAndTokens) {
    const std::tuple<double, int, const char*> numbers[] = {
        {0.125, 2, "0.13"},   {1.005, 2, "1.01"}, {0.996, 2, "1.00"},      {9.99, 1, "10.0"},
        {-0.001, 2, "-0.00"}, {1200, 0, "1200"},  {445.12, 4, "445.1200"}, {-40, 2, "-40.00"}};
    for (const auto& [v, d, text] : numbers)
        EXPECT_EQ(event::format_fixed_half_up(v, d), text) << v;

    event::ScanEvent e;
    e.preamble.assign(136, 0);
    e.preamble[40] = 4, e.preamble[28] = 255, e.preamble[4] = 1, e.preamble[5] = 1;
    e.preamble[11] = 5, e.preamble[8] = 1, e.preamble[122] = 1, e.preamble[42] = 1;
    e.preamble[6] = 1, e.preamble[7] = 0;
    e.scan_ranges = {{350, 1800}};
    EXPECT_EQ(event::compose_filter_text(e, 4, false), "FTMS + p NSI Full ms [350.0000-1800.0000]");
    e.preamble[28] = 1, e.preamble[30] = 1;
    EXPECT_EQ(event::compose_filter_text(e, 4, false),
              "FTMS {1,1}  + p NSI Full ms [350.0000-1800.0000]");
    e.preamble[28] = 255;
    e.preamble[8] = 0, e.preamble[122] = 0;
    e.trailing_values = {35, -40};
    e.preamble[6] = 2;
    e.reactions = {{445.12, 2, 30, 11, 0, {}}, {500, 2, 30, 11, 0, {}}};
    EXPECT_EQ(event::compose_filter_text(e, 4, false),
              "FTMS + p NSI sid=35.00 cv=-40.00 Full msx ms2 445.1200@hcd30.00 500.0000@hcd30.00 "
              "[350.0000-1800.0000]");
    e.preamble.resize(120); // a version-62 preamble has neither "sa" nor "cv="
    e.preamble[40] = 0, e.preamble[9] = 1;
    EXPECT_EQ(
        event::compose_filter_text(e, 2, true),
        "ITMS + p NSI sid=35.00 r Full msx ms2 445.12@hcd30.00 500.00@hcd30.00 [350.00-1800.00]");
    EXPECT_TRUE(event::is_tribrid_family("Orbitrap Eclipse", ""));
    EXPECT_FALSE(event::is_tribrid_family("Orbitrap Exploris 480", "Orbitrap Exploris 480"));
}

TEST(ThermoBytes, CursorErrorsNameTheAbsoluteOffset) {
    const std::uint8_t three[3] = {1, 2, 3};
    bytes::RawCursor c(three, 1000);
    auto r = c.read_u32();
    ASSERT_FALSE(r);
    EXPECT_EQ(message(r.error()), "thermo-raw: corrupt file: structure runs past the end of the "
                                  "data (4 bytes needed, 3 available)");
    EXPECT_EQ(std::get<core::CorruptError>(r.error().value()).offset, 1000u);
    EXPECT_TRUE(c.read_u16());
    std::vector<std::uint8_t> long_text = {0x01, 0x00, 0x10, 0x00};
    bytes::RawCursor t(long_text, 0);
    auto text = t.read_text();
    ASSERT_FALSE(text);
    EXPECT_EQ(message(text.error()), "thermo-raw: corrupt file: implausible text length 1048577");
    bytes::RawCursor s(three, 0);
    EXPECT_TRUE(s.seek(3));
    EXPECT_FALSE(s.read_u8());
}

} // namespace
} // namespace tarnwhistle::thermo
