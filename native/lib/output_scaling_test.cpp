// The record outputs of large files grow linearly with the file: plate exports of many blocks
// and TIFF files of many pages, through the same calls and JSON writers as the module's
// entries_json, info_json and check_json.
//
// Times are compared between sizes ten times apart, never against a fixed budget: each size is
// run a few times and its best time kept, and the test fails when ten times the input costs more
// than forty times the time (linear work costs about ten, quadratic work a hundred). The time is
// the thread's CPU time, so a loaded machine that keeps the thread waiting does not count.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <time.h>

#include <fmt/format.h>

#include "core/assurance/withhold.hpp"
#include "core/session/open.hpp"
#include "core/source/mem_fs.hpp"
#include "core/source/mem_source.hpp"
#include "lib/json/records.hpp"
#include "lib/registry.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define TW_SCALING_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TW_SCALING_SANITIZED 1
#endif
#endif
#ifndef TW_SCALING_SANITIZED
#define TW_SCALING_SANITIZED 0
#endif

namespace tarnwhistle::native {
namespace {

// Under the sanitizers every step is many times slower: the largest size is left out there.
const std::vector<std::uint64_t> kSizes = TW_SCALING_SANITIZED
                                              ? std::vector<std::uint64_t>{1'000, 10'000}
                                              : std::vector<std::uint64_t>{1'000, 10'000, 100'000};
constexpr double kMostGrowth = 40;
// Below this the larger time says little about growth (cache effects dominate).
constexpr double kMeaningfulSeconds = 0.02;

// A generic plate export of `blocks` titled 2×3 matrices, each title a read of its own.
std::string plate_export(std::uint64_t blocks) {
    std::string text;
    text.reserve(blocks * 48);
    for (std::uint64_t b = 0; b < blocks; ++b)
        text += fmt::format("Absorbance 450 block {}\n,1,2,3\nA,{},0.5,1\nB,2,3,4\n\n", b, b);
    return text;
}

void put_u16(std::string& out, std::uint64_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}
void put_u32(std::string& out, std::uint64_t v) {
    put_u16(out, v & 0xffff);
    put_u16(out, (v >> 16) & 0xffff);
}

// A little-endian TIFF of `pages` grey uint8 pages two rows high, each directory followed by its
// strip. The pages are two pixels wide, or with `alternate` every odd one three: then each page
// is an image of its own.
std::string tiff_pages(std::uint64_t pages, bool alternate) {
    constexpr std::uint64_t kEntries = 9;
    constexpr std::uint64_t kPageBytes = 2 + 12 * kEntries + 4 + 6;
    std::string out = "II";
    put_u16(out, 42);
    put_u32(out, 8);
    for (std::uint64_t p = 0; p < pages; ++p) {
        const std::uint64_t at = 8 + p * kPageBytes;
        const std::uint64_t strip = at + kPageBytes - 6;
        const std::uint64_t width = alternate && p % 2 == 1 ? 3 : 2;
        const std::uint64_t entries[kEntries][3] = {
            {256, 3, width}, {257, 3, 2}, {258, 3, 8}, {259, 3, 1},        {262, 3, 1},
            {273, 4, strip}, {277, 3, 1}, {278, 3, 2}, {279, 4, 2 * width}};
        put_u16(out, kEntries);
        for (const auto& e : entries) {
            put_u16(out, e[0]);
            put_u16(out, e[1]);
            put_u32(out, 1);
            put_u32(out, e[2]);
        }
        put_u32(out, p + 1 < pages ? at + kPageBytes : 0);
        for (int i = 0; i < 6; ++i)
            out += static_cast<char>(p + i);
    }
    return out;
}

core::DatasetPtr open_text(const std::string& bytes, const std::string& name) {
    auto owned =
        core::Bytes::copy_of({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    EXPECT_TRUE(owned);
    auto source = std::make_shared<core::MemSource>(
        name, std::make_shared<core::OwnedBytes>(std::move(*owned)));
    const core::FormatRegistry registry = registry::build_registry();
    auto opened = core::session::open(registry, core::source::single_file_request(name, source));
    EXPECT_TRUE(opened) << core::error::display_error(opened.error());
    return opened ? std::move(opened->dataset) : nullptr;
}

struct Output {
    const char* name;
    std::function<std::string(const core::Dataset&)> text;
};

const std::vector<Output>& outputs() {
    static const std::vector<Output> list{
        {"entries_json",
         [](const core::Dataset& d) {
             auto entries = d.entries();
             return entries ? json::entries_text(*entries) : std::string();
         }},
        {"info_json",
         [](const core::Dataset& d) {
             auto info = d.info();
             return info ? json::info_output_text(core::assurance::withhold_unconfirmed(d, *info))
                         : std::string();
         }},
        {"check_json",
         [](const core::Dataset& d) {
             auto report = d.check();
             return report ? json::check_report_text(*report) : std::string();
         }},
    };
    return list;
}

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The best of a few runs (more for the short ones), in seconds of this thread's CPU time.
double best_time(const Output& output, const core::Dataset& d, std::uint64_t size) {
    double best = 1e300;
    int runs = size >= 100'000 ? 2 : 5;
    // Under the sanitizers one run of each is slow enough to measure and all CI can afford.
    if (TW_SCALING_SANITIZED) runs = 1;
    for (int run = 0; run < runs; ++run) {
        const double start = thread_seconds();
        const std::string text = output.text(d);
        best = std::min(best, thread_seconds() - start);
        EXPECT_FALSE(text.empty()) << output.name;
    }
    return best;
}

struct Input {
    const char* name;
    std::function<std::string(std::uint64_t)> bytes;
    const char* file_name;
    std::string format;
};

TEST(OutputScaling, RecordOutputsGrowLinearlyWithBlocksAndPages) {
    const std::vector<Input> inputs{
        {"plate export blocks", plate_export, "run.csv", "plate"},
        {"TIFF pages", [](std::uint64_t n) { return tiff_pages(n, false); }, "stack.tif", "tiff"},
        {"TIFF pages of alternating width", [](std::uint64_t n) { return tiff_pages(n, true); },
         "images.tif", "tiff"},
    };
    for (const Input& input : inputs) {
        std::vector<std::vector<double>> times(outputs().size());
        for (const std::uint64_t n : kSizes) {
            const core::DatasetPtr d = open_text(input.bytes(n), input.file_name);
            ASSERT_TRUE(d);
            ASSERT_EQ(d->info()->format.id, input.format);
            for (std::size_t o = 0; o < outputs().size(); ++o)
                times[o].push_back(best_time(outputs()[o], *d, n));
        }
        for (std::size_t o = 0; o < outputs().size(); ++o) {
            for (std::size_t k = 1; k < kSizes.size(); ++k) {
                const double before = times[o][k - 1], after = times[o][k];
                // A baseline of a few milliseconds is mostly cache and allocator noise: growth
                // is measured from at least the shortest time worth timing.
                if (after < kMeaningfulSeconds) continue;
                EXPECT_LT(after, kMostGrowth * std::max(before, kMeaningfulSeconds))
                    << outputs()[o].name << " of " << kSizes[k] << " " << input.name << " took "
                    << after << " s, of " << kSizes[k - 1] << " " << before << " s";
            }
        }
    }
}

// The generated inputs are what they claim: one read per block, one plane per page.
TEST(OutputScaling, GeneratedInputsHoldOneReadPerBlockAndOnePlanePerPage) {
    const core::DatasetPtr plate = open_text(plate_export(7), "run.csv");
    ASSERT_TRUE(plate);
    auto entries = plate->entries();
    ASSERT_TRUE(entries);
    const auto reads = std::count_if(entries->begin(), entries->end(),
                                     [](const core::LsEntry& e) { return e.kind == "read"; });
    EXPECT_EQ(reads, 7);
    for (const core::LsEntry& e : *entries) {
        if (e.kind == "read") {
            EXPECT_EQ(e.size, 6u) << e.name;
        }
    }
    const core::DatasetPtr stack = open_text(tiff_pages(7, false), "stack.tif");
    ASSERT_TRUE(stack);
    auto info = stack->info();
    ASSERT_TRUE(info);
    ASSERT_EQ(info->images.size(), 1u);
    EXPECT_EQ(info->images[0].size_z, 7u);
    auto plane = stack->read_plane(0, {0, 6, 0});
    ASSERT_TRUE(plane);
    EXPECT_EQ(plane->data.data()[3], 9);
    const core::DatasetPtr images = open_text(tiff_pages(7, true), "images.tif");
    ASSERT_TRUE(images);
    info = images->info();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->images.size(), 7u);
    EXPECT_EQ(info->images[1].size_x, 3u);
}

} // namespace
} // namespace tarnwhistle::native
