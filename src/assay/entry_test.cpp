// The assay entry: long-form candidates, files opened through the registry, the entry layout from
// a layout file, layout text, well flags and standards.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "assay/data.hpp"
#include "core/error.hpp"
#include "core/source/temp_dir_for_tests.hpp"
#include "plate/format.hpp"

namespace tarnwhistle::assay {
namespace {

using request::AssayRequest;

core::FormatRegistry registry() {
    return core::FormatRegistry(false).with_format(plate::plate_format());
}

void write(const std::string& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

core::Result<AssayReport> run(const std::string& path, const AssayRequest& r = {}) {
    return data::run_assay(registry(), path, r, data::head_only_analysis);
}

std::string message(const core::Result<AssayReport>& r) {
    return r ? "accepted" : core::error::display_error(r.error());
}

const std::string kSample =
    std::string(TW_SAMPLES_DIR) + "/plate/absorbance_endpoint_single_plate_example_01.csv";

TEST(AssayEntry, LongFormCandidates) {
    core::testing::TempDir dir;
    const std::string upper = dir / "wells.CSV";
    write(upper, "well,value\nA1,1\nA2,2\n");
    auto r = run(upper);
    ASSERT_TRUE(r) << message(r);
    EXPECT_EQ(r->format, "long-csv");
    EXPECT_EQ(r->path, upper);
    EXPECT_EQ(r->read.wells_measured, 2u);
    EXPECT_EQ(r->notes, std::vector<std::string>{"the `wells` analysis is not built yet: this "
                                                 "answer holds the read, the layout and the roles "
                                                 "only"});
    // The same text under another extension goes through the registry, which does not know it.
    const std::string dat = dir / "wells.dat";
    write(dat, "well,value\nA1,1\nA2,2\n");
    EXPECT_FALSE(run(dat));
    // A long table without rows fails as a long table and is not offered to the registry.
    const std::string empty = dir / "empty.tsv";
    write(empty, "well\tvalue\n");
    EXPECT_EQ(message(run(empty)), "usage error: " + empty + ": no rows");
    // A missing candidate is an I/O error on its path.
    EXPECT_TRUE(
        message(run(dir / "missing.csv")).starts_with("I/O error on " + dir / "missing.csv"));
    // A FIFO named like a long table is never read as one (it could block forever).
    const std::string fifo = dir / "pipe.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(run(fifo));
}

TEST(AssayEntry, PlateExports) {
    auto r = run(kSample);
    ASSERT_TRUE(r) << message(r);
    EXPECT_EQ(r->format, "plate");
    EXPECT_EQ(r->read.wells_measured, 96u);
    EXPECT_FALSE(r->read.kinetic);
    AssayRequest far;
    far.table = 3;
    EXPECT_EQ(message(run(kSample, far)),
              "usage error: table 3 does not exist (the file has 1 table(s): 0..0); see "
              "`tarnwhistle info`");
}

TEST(AssayEntry, EntryLayout) {
    AssayRequest r;
    r.standards = "A1,A2=100; B1:B2 = 50;";
    r.blank_wells = "H1";
    r.empty_wells = "H1";
    r.layout_text = "Well,Sample\nC1,Drug A\nC2,Drug A";
    auto report = run(kSample, r);
    ASSERT_TRUE(report) << message(report);
    EXPECT_EQ(report->layout.sources, (std::vector<std::string>{"layout_text", "--blank-wells",
                                                                "--empty-wells", "--standard"}));
    EXPECT_EQ(report->layout.roles.at("standard"), 4u);
    EXPECT_EQ(report->layout.roles.at("empty"), 1u);
    EXPECT_EQ(report->layout.roles.at("sample"), 2u);
    EXPECT_FALSE(report->layout.roles.contains("blank"));

    const struct {
        void (*set)(AssayRequest&);
        const char* message;
    } refusals[] = {
        {[](AssayRequest& q) { q.standards = "A1"; },
         "usage error: --standard: `A1` is not WELLS=CONCENTRATION (e.g. A1,A2=100)"},
        {[](AssayRequest& q) { q.standards = "A1=1e3x"; },
         "usage error: --standard: `1e3x` is not a number"},
        {[](AssayRequest& q) { q.standards = "Q=1"; },
         "usage error: --standard: `Q` is not a well name"},
        {[](AssayRequest& q) { q.negative_wells = "A1:"; },
         "usage error: --negative-wells: `` is not a well name"},
        // Every list is within its cap; together they name too many wells.
        {[](AssayRequest& q) {
             q.blank_wells = "A1:ZZ1000";
             q.standards = "A1:ZZ1000=1";
         },
         "usage error: --standard: the well lists of the request name more than 1048576 wells"},
        {[](AssayRequest& q) { q.layout_text = "notes"; },
         "usage error: layout_text: no plate-map block (a header of column numbers 1 2 3 …) and "
         "no `well` column found"},
    };
    for (const auto& c : refusals) {
        AssayRequest q;
        c.set(q);
        EXPECT_EQ(message(run(kSample, q)), c.message);
    }
}

TEST(AssayEntry, LayoutFiles) {
    core::testing::TempDir dir;
    const std::string file = dir / "layout.csv";
    write(file, "Role,1,2\nA,Blank,Blank\n");
    AssayRequest r;
    r.layout = file;
    auto report = run(kSample, r);
    ASSERT_TRUE(report) << message(report);
    EXPECT_EQ(report->layout.sources, std::vector<std::string>{file});
    EXPECT_EQ(report->layout.roles.at("blank"), 2u);

    r.layout = dir / "missing.csv";
    EXPECT_TRUE(message(run(kSample, r)).starts_with("I/O error on " + dir / "missing.csv"));
    // A layout file is read only when it is a regular file of at most 64 MiB.
    const std::string fifo = dir / "layout.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    r.layout = fifo;
    EXPECT_EQ(message(run(kSample, r)), "usage error: layout `" + fifo + "` is not a regular file");
    const std::string big = dir / "big.csv";
    {
        std::ofstream out(big, std::ios::binary);
        out.seekp((64ll << 20));
        out.put('x');
    }
    r.layout = big;
    EXPECT_EQ(message(run(kSample, r)),
              "usage error: layout `" + big + "` is larger than 64 MiB (67108864 bytes)");
}

} // namespace
} // namespace tarnwhistle::assay
