#include <cstring>
#include <filesystem>
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "blackrock/dataset.hpp"
#include "core/source/local_fs.hpp"
#include "core/source/mem_fs.hpp"
#include "core/source/temp_dir_for_tests.hpp"
#include "core/testing/python_fixtures.hpp"

using namespace tarnwhistle;
using namespace tarnwhistle::blackrock;

namespace {

struct Writer {
    std::vector<std::uint8_t> b;
    template <class T> void put(std::size_t at, T v) {
        if (b.size() < at + sizeof v) b.resize(at + sizeof v);
        std::memcpy(b.data() + at, &v, sizeof v);
    }
    void text(std::size_t at, std::string_view s) {
        if (b.size() < at + s.size()) b.resize(at + s.size());
        std::memcpy(b.data() + at, s.data(), s.size());
    }
    std::string str() const { return {b.begin(), b.end()}; }
};

// An NSx 2.3 header of `channels` channels scaled 1:1.
Writer nsx_header(std::uint32_t channels, std::uint32_t resolution = 30000,
                  std::string_view id = "NEURALCD") {
    Writer w;
    w.text(0, id);
    w.put<std::uint8_t>(8, id == "NEURALCD" ? 2 : 3);
    w.put<std::uint32_t>(10, 314 + 66 * channels);
    w.put<std::uint32_t>(286, 1);
    w.put<std::uint32_t>(290, resolution);
    w.put<std::uint32_t>(310, channels);
    for (std::uint32_t i = 0; i < channels; ++i) {
        const std::size_t r = 314 + 66 * i;
        w.text(r, "CC");
        w.put<std::uint16_t>(r + 2, static_cast<std::uint16_t>(i + 1));
        w.put<std::int16_t>(r + 22, -100);
        w.put<std::int16_t>(r + 24, 100);
        w.put<std::int16_t>(r + 26, -100);
        w.put<std::int16_t>(r + 28, 100);
        w.text(r + 30, "uV");
        w.put<std::uint16_t>(r + 64, 0);
    }
    return w;
}

core::OpenRequest mem_request(const std::string& name, const std::string& bytes) {
    std::vector<std::uint8_t> v(bytes.begin(), bytes.end());
    auto fs = std::make_shared<core::MemFs>(
        std::map<std::string, core::SourcePtr>{{name, core::testing::source_of(v, name)}});
    return {name, fs};
}

std::string codes(const std::vector<core::Finding>& findings) {
    std::string out;
    for (const auto& f : findings)
        out += f.code + ":" + f.message + "\n";
    return out;
}

std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

} // namespace

TEST(BlackrockNsx, PacketsBecomeSweepsAndDamageBecomesFindings) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> packets; // (declared, stored) frames
        std::uint8_t second_byte;
        std::size_t sweeps;
        const char* finding;
    };
    const Case cases[] = {
        {"two packets", {{3, 3}, {2, 2}}, 1, 2, ""},
        {"cut last packet",
         {{3, 3}, {100, 40}},
         1,
         2,
         "declares 100 samples but the file holds 40 (60.0% missing)"},
        {"bad second header byte", {{3, 3}, {2, 2}}, 2, 1, "starts with 0x02, not 0x01"},
    };
    for (const Case& c : cases) {
        Writer w = nsx_header(2);
        std::size_t at = w.b.size();
        bool first = true;
        for (const auto& [declared, stored] : c.packets) {
            w.put<std::uint8_t>(at, first ? 1 : c.second_byte);
            w.put<std::uint32_t>(at + 1, first ? 0 : 90);
            w.put<std::uint32_t>(at + 5, declared);
            at += 9;
            for (std::uint32_t k = 0; k < stored * 2; ++k, at += 2)
                w.put<std::int16_t>(at, static_cast<std::int16_t>(k));
            first = false;
        }
        if (std::string(c.what) == "cut last packet") w.put<std::uint8_t>(at, 7); // stray byte
        auto r = dataset::blackrock_format()->open(mem_request("x.ns5", w.str()));
        ASSERT_TRUE(r) << c.what;
        const auto* ds = dynamic_cast<const dataset::NsxDataset*>(r->get());
        EXPECT_EQ(ds->file().sweeps.size(), c.sweeps) << c.what;
        EXPECT_NE(codes(ds->file().findings).find(c.finding), std::string::npos)
            << c.what << "\n"
            << codes(ds->file().findings);
        auto slice = ds->read_trace(0, c.sweeps - 1, 0, core::kNoLimit);
        ASSERT_TRUE(slice) << core::error::display_error(slice.error());
        EXPECT_DOUBLE_EQ(slice->channels[1][0], 1.0);
    }
}

TEST(BlackrockNsx, OneSamplePacketsFormGapFreeRuns) {
    // One-sample packets 33,333 ns apart with a gap after packet 5.
    Writer w = nsx_header(1, 1'000'000'000, "BRSMPGRP");
    std::size_t at = w.b.size();
    for (std::uint64_t k = 0; k < 10; ++k) {
        const std::uint64_t t = 1000 + (k < 6 ? k : k + 2) * 33'333;
        w.put<std::uint8_t>(at, 1);
        w.put<std::uint64_t>(at + 1, t);
        w.put<std::uint32_t>(at + 9, 1);
        w.put<std::int16_t>(at + 13, static_cast<std::int16_t>(k));
        at += 15;
    }
    w.put<std::uint8_t>(at + 4, 0); // 5 stray bytes
    auto r = dataset::blackrock_format()->open(mem_request("x.ns6", w.str()));
    ASSERT_TRUE(r);
    const auto* ds = dynamic_cast<const dataset::NsxDataset*>(r->get());
    ASSERT_EQ(ds->file().sweeps.size(), 2U);
    EXPECT_EQ(ds->file().sweeps[1].first_packet, 6U);
    EXPECT_EQ(ds->file().ptp_packet_count, 10U);
    EXPECT_NE(codes(ds->file().findings).find("5 bytes after the last whole one-sample packet"),
              std::string::npos);
    auto slice = ds->read_trace(0, 1, 0, core::kNoLimit);
    ASSERT_TRUE(slice);
    EXPECT_EQ(slice->channels[0], (std::vector<double>{6, 7, 8, 9}));
    auto report = ds->check();
    ASSERT_TRUE(report);
    EXPECT_NE(codes(report->findings).find("segments:2 gap-free sweeps"), std::string::npos);
}

namespace {

Writer nev_file(std::uint32_t packet_size, std::uint32_t packets, std::uint16_t width = 0) {
    Writer w;
    w.text(0, "NEURALEV");
    w.put<std::uint8_t>(8, 2);
    w.put<std::uint8_t>(9, 3);
    w.put<std::uint32_t>(12, 336 + 32);
    w.put<std::uint32_t>(16, packet_size);
    w.put<std::uint32_t>(20, 30000);
    w.put<std::uint32_t>(332, 1);
    w.text(336, "NEUEVWAV");
    w.put<std::uint16_t>(344, 1);
    w.put<std::uint16_t>(348, 250);
    w.put<std::uint8_t>(357, 1);
    w.put<std::uint16_t>(358, width);
    for (std::uint32_t i = 0; i < packets; ++i) {
        const std::size_t p = 368 + static_cast<std::size_t>(i) * packet_size;
        w.put<std::uint32_t>(p, 10 * i);
        w.put<std::uint16_t>(p + 4, 1);
        w.put<std::int8_t>(p + 8, 4);
        w.put<std::uint8_t>(p + packet_size - 1, 0);
    }
    return w;
}

} // namespace

TEST(BlackrockNev, WaveformColumnsAreCappedWhateverThePacketSize) {
    struct Case {
        std::uint32_t packet_size;
        std::uint16_t width;
        std::size_t columns;
        bool noted;
    };
    const Case cases[] = {{104, 0, 96, false}, {104, 48, 48, false}, {1 << 20, 0, 1024, true}};
    for (const Case& c : cases) {
        auto r = dataset::blackrock_format()->open(
            mem_request("x.nev", nev_file(c.packet_size, 3, c.width).str()));
        ASSERT_TRUE(r);
        const auto info = (*r)->info();
        EXPECT_EQ(info->tables[0].columns.size(), 5 + c.columns);
        EXPECT_EQ(info->notes.size(), c.noted ? 2U : 1U);
        auto rows = (*r)->read_table(0, 0, core::kNoLimit);
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows->columns.size(), 5 + c.columns);
        EXPECT_EQ(rows->columns[0].size(), 3U);
        EXPECT_DOUBLE_EQ(rows->columns[5][1], 4 * 0.25);
        EXPECT_TRUE((*r)->check()->ok);
    }
    auto r = dataset::blackrock_format()->open(mem_request("x.nev", nev_file(7, 0).str()));
    ASSERT_FALSE(r);
    EXPECT_EQ(core::error::display_error(r.error()),
              "blackrock: corrupt file: data packet size 7 is not plausible");
}

TEST(BlackrockSession, MembersHoldNoFileOpenBetweenReads) {
    core::testing::TempDir dir;
    Writer nsx = nsx_header(1);
    std::size_t at = nsx.b.size();
    nsx.put<std::uint8_t>(at, 1);
    nsx.put<std::uint32_t>(at + 5, 2);
    nsx.put<std::int16_t>(at + 9, 5);
    nsx.put<std::int16_t>(at + 11, 6);
    for (int i = 0; i < 40; ++i)
        dir.write(fmt::format("rec{:02}.ns5", i), nsx.str());
    dir.write("rec.nev", nev_file(104, 2).str());
    dir.write("notes.txt", "session");
    const std::size_t before = open_descriptors();
    auto opened = dataset::blackrock_format()->open_path(dir.path());
    ASSERT_TRUE(opened) << core::error::display_error(opened.error());
    EXPECT_LE(open_descriptors(), before + 1);
    const auto info = (*opened)->info();
    EXPECT_EQ(info->traces.size(), 40U);
    EXPECT_EQ(info->tables.size(), 1U);
    for (std::uint32_t t = 0; t < 40; ++t) {
        auto slice = (*opened)->read_trace(t, 0, 0, core::kNoLimit);
        ASSERT_TRUE(slice);
        EXPECT_EQ(slice->channels[0], (std::vector<double>{5, 6}));
    }
    EXPECT_TRUE((*opened)->read_table(0, 0, 10));
    EXPECT_LE(open_descriptors(), before + 1);
    auto detected = dataset::blackrock_format()->detect({}, {dir.path(), core::LocalFs::shared()});
    ASSERT_TRUE(detected);
    EXPECT_EQ(detected->confidence, core::DetectConfidence::Definite);
    dir.write("picture.png", "x");
    EXPECT_FALSE(dataset::blackrock_format()->open_path(dir.path()));
}
