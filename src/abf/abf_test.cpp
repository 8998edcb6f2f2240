#include <cstring>
#include <map>

#include <gtest/gtest.h>

#include "abf/atf.hpp"
#include "abf/command.hpp"
#include "abf/dataset.hpp"
#include "abf/file.hpp"
#include "core/source/mem_fs.hpp"
#include "core/testing/python_fixtures.hpp"

using namespace tarnwhistle;
using namespace tarnwhistle::abf;

namespace {

struct Bytes {
    std::vector<std::uint8_t> b;
    explicit Bytes(std::size_t n) : b(n, 0) {}
    template <class T> void put(std::size_t at, T v) {
        if (b.size() < at + sizeof v) b.resize(at + sizeof v);
        std::memcpy(b.data() + at, &v, sizeof v);
    }
};

// A minimal ABF 1 header: one int16 channel, data from block `pointer`.
Bytes abf1_header(std::int32_t samples, std::int32_t sweeps, std::int32_t pointer,
                  std::int16_t mode = 3) {
    Bytes h(2048);
    std::memcpy(h.b.data(), "ABF ", 4);
    h.put<float>(4, 1.5F);
    h.put<std::int16_t>(8, mode);
    h.put<std::int32_t>(10, samples);
    h.put<std::int32_t>(16, sweeps);
    h.put<std::int32_t>(40, pointer);
    h.put<std::int16_t>(120, 1);
    h.put<float>(122, 100.0F);
    h.put<float>(244, 10.0F);
    h.put<std::int32_t>(252, 32768);
    for (int i = 0; i < 16; ++i) {
        h.put<float>(730 + 4 * i, 1.0F);
        h.put<float>(922 + 4 * i, 1.0F);
        h.put<float>(1050 + 4 * i, 1.0F);
    }
    return h;
}

core::Result<core::DatasetPtr> open_bytes(const std::vector<std::uint8_t>& bytes,
                                          const std::string& name = "x.abf") {
    auto fs = std::make_shared<core::MemFs>(
        std::map<std::string, core::SourcePtr>{{name, core::testing::source_of(bytes, name)}});
    return dataset::abf_format()->open({name, fs});
}

std::string messages(const std::vector<core::Finding>& findings) {
    std::string out;
    for (const auto& f : findings)
        out += f.code + ": " + f.message + "\n";
    return out;
}

} // namespace

TEST(AbfLayout, SweepsFollowTheDeclaredCountAndTheSamplesPresent) {
    struct Case {
        std::uint64_t samples, channels, sweeps, present;
        std::size_t listed;
        std::uint64_t frames;
        const char* finding; // expected message fragment, or empty
    };
    const Case cases[] = {
        {1000, 3, 1, 333, 1, 333, "1000 samples is not a multiple of 3 channels; the last 1"},
        {25, 1, 10, 25, 10, 2,
         "25 samples per channel do not divide into 10 equal sweeps; the "
         "last 5 are ignored"},
        {20, 1, 50, 20, 20, 1,
         "the header declares 50 sweeps but the data holds 20 samples per "
         "channel; 20 sweeps are listed"},
        // A damaged header declares billions of samples and sweeps over a file of 40 frames:
        // only the sweeps that start inside the data are listed.
        {4'000'000'000, 1, 2'000'000'000, 40, 20, 2, "1999999980 sweeps start past the end"},
        {1000, 1, 10, 0, 1, 100, "9 sweeps start past the end"},
    };
    for (const Case& c : cases) {
        std::vector<core::Finding> findings;
        file::LayoutInput in;
        in.sample_count = c.samples;
        in.channels = c.channels;
        in.sweep_count = c.sweeps;
        in.frames_present = c.present;
        in.sample_rate_hz = 1000.0;
        const auto sweeps = file::layout_sweeps(in, findings);
        ASSERT_EQ(sweeps.size(), c.listed) << c.samples;
        EXPECT_EQ(sweeps.front().frames, c.frames);
        EXPECT_EQ(sweeps.back().first_frame, (c.listed - 1) * c.frames);
        EXPECT_NE(messages(findings).find(c.finding), std::string::npos) << messages(findings);
    }
}

TEST(AbfLayout, UnequalSynchLengthsMakeOneSweepEach) {
    const std::vector<file::SynchEntry> synch = {{0, 100}, {500, 200}};
    for (const std::uint64_t samples : {300U, 400U}) {
        std::vector<core::Finding> findings;
        file::LayoutInput in;
        in.sample_count = samples;
        in.channels = 1;
        in.sweep_count = 2;
        in.frames_present = samples;
        in.synch = synch;
        in.synch_unit_us = 10.0F;
        const auto sweeps = file::layout_sweeps(in, findings);
        ASSERT_EQ(sweeps.size(), 2U);
        EXPECT_EQ(sweeps[1].first_frame, 100U);
        EXPECT_EQ(sweeps[1].frames, 200U);
        EXPECT_DOUBLE_EQ(*sweeps[1].start_s, 0.005);
        EXPECT_EQ(findings.empty(), samples == 300) << messages(findings);
    }
}

TEST(AbfFileText, DatesGuidsAndProtocolNames) {
    EXPECT_EQ(file::recording_datetime(990102, 0), "1999-01-02T00:00:00.000");
    EXPECT_EQ(file::recording_datetime(50102, 3'723'004), "2005-01-02T01:02:03.004");
    EXPECT_EQ(file::recording_datetime(20240230, 0), "2024-02-30T00:00:00.000");
    EXPECT_EQ(file::recording_datetime(0, 0), std::nullopt);
    EXPECT_EQ(file::recording_datetime(20241301, 0), std::nullopt);
    std::uint8_t guid[16];
    for (int i = 0; i < 16; ++i)
        guid[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(file::format_guid(guid), "03020100-0504-0706-0809-0A0B0C0D0E0F");
    file::AbfFile f;
    f.protocol_path = "C:\\x\\IV steps.PRO";
    EXPECT_EQ(file::protocol_name(f), "IV steps");
    f.protocol_path = "C:/x/a.b.pro";
    EXPECT_EQ(file::protocol_name(f), std::nullopt);
}

namespace {

file::AbfOutput output_with(std::vector<file::AbfEpoch> epochs, float holding = -80.0F) {
    file::AbfOutput out;
    out.holding_level = holding;
    out.waveform_enabled = true;
    out.waveform_source = 1;
    out.epochs = std::move(epochs);
    return out;
}

file::AbfEpoch epoch(file::EpochKind kind, float level, std::int32_t duration,
                     std::int32_t duration_step = 0) {
    file::AbfEpoch e;
    e.kind = kind;
    e.kind_code = static_cast<std::int16_t>(kind);
    e.level = level;
    e.duration = duration;
    e.duration_step = duration_step;
    return e;
}

} // namespace

TEST(AbfCommand, StepsRampsAndPulsesOverAnyWindow) {
    using K = file::EpochKind;
    const auto steps = output_with({epoch(K::Step, -70, 1000), epoch(K::Step, 0, 2000)});
    const auto full = command::synthesize(steps, 0, 6400, 0, 6400);
    ASSERT_TRUE(full);
    EXPECT_EQ((*full)[99], -80);
    EXPECT_EQ((*full)[100], -70);
    EXPECT_EQ((*full)[1099], -70);
    EXPECT_EQ((*full)[1100], 0);
    EXPECT_EQ((*full)[3099], 0);
    EXPECT_EQ((*full)[3100], -80);
    // A window is the same samples as the whole sweep cut there, and costs only its length.
    const auto window = command::synthesize(steps, 0, 6400, 1095, 10);
    ASSERT_TRUE(window);
    EXPECT_EQ(*window, std::vector<double>(full->begin() + 1095, full->begin() + 1105));
    EXPECT_EQ(command::synthesize(steps, 0, 6'000'000'000ULL, 5'999'999'990ULL, 100)->size(), 10U);

    auto ramp = output_with({epoch(K::Step, 0, 10), epoch(K::Ramp, 4, 5)}, 0);
    auto r = command::synthesize(ramp, 0, 64, 11, 5);
    EXPECT_EQ(*r, (std::vector<double>{0, 1, 2, 3, 4}));
    auto pulse_epoch = epoch(K::PulseTrain, 5, 25);
    pulse_epoch.pulse_period = 10;
    pulse_epoch.pulse_width = 3;
    auto pulse = output_with({epoch(K::Step, 1, 5), pulse_epoch}, 1);
    auto p = command::synthesize(pulse, 0, 64, 6, 25);
    std::vector<double> expected(25, 1.0);
    for (int i : {0, 1, 2, 10, 11, 12})
        expected[static_cast<std::size_t>(i)] = 5.0;
    EXPECT_EQ(*p, expected);
    // Duration step −300 on 1000: sweep 4 has a zero-length epoch.
    auto shrinking = output_with({epoch(K::Step, 10, 1000, -300), epoch(K::Step, 20, 10)});
    EXPECT_EQ(command::epochs_at_sweep(shrinking.epochs, 4)[0].duration, 0);
    EXPECT_EQ((*command::synthesize(shrinking, 4, 6400, 100, 1))[0], 20);
}

TEST(AbfCommand, PlanRefusesEpochsPastTheSweepEnd) {
    using K = file::EpochKind;
    for (const std::int32_t total : {630, 631}) {
        file::AbfFile f;
        f.generation = file::Generation::Abf2;
        f.mode = file::OperationMode::Episodic;
        f.sweeps = {{0.0, 0, 640}, {0.1, 640, 640}};
        f.outputs = {output_with({epoch(K::Step, 1, total)})};
        const auto plan = command::plan_outputs(f);
        EXPECT_EQ(plan.synthesized.size(), total == 630 ? 1U : 0U);
        if (total == 631) {
            EXPECT_EQ(plan.notes.at(0), "DAC 0: its epochs run past the end of sweep 0");
        }
    }
    // The duration grows by one per sweep: sweep 10 is the first that no longer fits.
    file::AbfFile f;
    f.generation = file::Generation::Abf2;
    f.mode = file::OperationMode::Episodic;
    for (std::uint64_t i = 0; i < 1000; ++i)
        f.sweeps.push_back({std::nullopt, i * 640, 640});
    f.outputs = {output_with({epoch(K::Step, 1, 620, 1)})};
    EXPECT_EQ(command::plan_outputs(f).notes.at(0),
              "DAC 0: its epochs run past the end of sweep 11");
}

TEST(AbfOpen, HeaderFaultsAreErrorsOrFindings) {
    Bytes abf2(300);
    std::memcpy(abf2.b.data(), "ABF2", 4);
    auto r = open_bytes(abf2.b);
    ASSERT_FALSE(r);
    EXPECT_EQ(core::error::display_error(r.error()),
              "abf: corrupt file: file ends at byte 300 before the end of the section map (364)");

    // Data pointer 4: a 2048-byte header, no extended fields, no telegraph.
    auto h = abf1_header(4, 1, 4);
    h.put<std::int16_t>(2048, 1000);
    h.put<std::int16_t>(2050, -1000);
    h.put<std::int16_t>(2052, 0);
    h.put<std::int16_t>(2054, 32767);
    h.put<std::int16_t>(410 + 2, 20); // an unused entry: ignored with one channel
    auto opened = open_bytes(h.b);
    ASSERT_TRUE(opened) << core::error::display_error(opened.error());
    const auto* ds = dynamic_cast<const dataset::AbfDataset*>(opened->get());
    EXPECT_EQ(ds->file().header_length, 2048U);
    EXPECT_EQ(ds->file().data_start, 2048U);
    EXPECT_FALSE(ds->file().channels[0].telegraph);
    auto slice = ds->read_trace(0, 0, 1, 2);
    ASSERT_TRUE(slice);
    EXPECT_DOUBLE_EQ(slice->channels[0][0], -1000.0 * 10.0 / 32768.0);

    // A header that declares far more data than the file holds opens with bounded sweeps; reads
    // inside the data work and reads past it fail as truncated.
    auto big = abf1_header(2'000'000'000, 1'000'000'000, 4, 5);
    big.put<std::int16_t>(2048 + 2 * 99, 7);
    auto damaged = open_bytes(big.b);
    ASSERT_TRUE(damaged);
    const auto* dd = dynamic_cast<const dataset::AbfDataset*>(damaged->get());
    EXPECT_EQ(dd->file().sweeps.size(), 50U);
    const auto info = dd->info();
    EXPECT_EQ(info->traces[0].sweep_count, 50U);
    EXPECT_EQ(dd->read_trace(0, 49, 1, 1)->channels[0][0], 7 * 10.0 / 32768.0);
    auto report = dd->check();
    EXPECT_FALSE(report->ok);
    EXPECT_NE(messages(report->findings).find("truncated: the header declares 2000000000 samples"),
              std::string::npos);

    auto cut = abf1_header(8, 2, 4, 5);
    auto cut_open = open_bytes(cut.b);
    ASSERT_TRUE(cut_open);
    auto fail = (*cut_open)->read_trace(0, 0, 0, 4);
    ASSERT_FALSE(fail);
    EXPECT_EQ(core::error::display_error(fail.error()),
              "abf: corrupt file: sweep 0 samples 0..4 need bytes up to 2056 but the file has "
              "2048 bytes (truncated)");
}

TEST(AbfOpen, TraceRequestsOutOfRange) {
    auto h = abf1_header(10, 5, 4, 5);
    for (int i = 0; i < 10; ++i)
        h.put<std::int16_t>(2048 + 2 * i, static_cast<std::int16_t>(i));
    auto opened = open_bytes(h.b);
    ASSERT_TRUE(opened);
    const struct {
        std::uint32_t trace, sweep;
        std::uint64_t first;
        const char* message;
    } cases[] = {
        {0, 5, 0, "usage error: sweep 5 out of range (file has 5 sweeps, 0..5)"},
        {0, 0, 3, "usage error: first sample 3 is past the end of sweep 0 (2 samples)"},
        {1, 0, 0, "usage error: trace index 1 out of range (this file holds trace 0)"},
    };
    for (const auto& c : cases) {
        auto r = (*opened)->read_trace(c.trace, c.sweep, c.first, core::kNoLimit);
        ASSERT_FALSE(r);
        EXPECT_EQ(core::error::display_error(r.error()), c.message);
    }
    auto empty = (*opened)->read_trace(0, 4, 2, core::kNoLimit);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->channels[0].empty());
}

TEST(AtfParse, BuildingBlocksAndDetection) {
    EXPECT_EQ(atf::unquote("  \"Time (s)\" "), "Time (s)");
    EXPECT_EQ(atf::title_unit("Trace #1 (pA)"), "pA");
    EXPECT_EQ(atf::title_unit("Time (s) (x)"), "x");
    EXPECT_EQ(atf::title_unit("Time"), std::nullopt);
    EXPECT_EQ(atf::header_counts("+8 3"), (std::vector<std::uint64_t>{8, 3}));
    EXPECT_EQ(atf::header_counts("x 8 y 3"), (std::vector<std::uint64_t>{8, 3}));
    EXPECT_EQ(atf::header_counts("-8 3"), (std::vector<std::uint64_t>{3}));
    auto head = [](std::string_view s) {
        return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    EXPECT_TRUE(atf::detect(head("ATF\t1.0\n"), "x.txt"));
    EXPECT_EQ(atf::detect(head("ATF x\n"), "x.atf")->confidence,
              core::DetectConfidence::ExtensionOnly);
    EXPECT_FALSE(atf::detect(head("ATF\t1.0\n1\t2\n\"Type=GenePix Results 3\"\n"), "x.atf"));
}
