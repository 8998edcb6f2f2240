#include "mzml_writer/export.hpp"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/hash/sha1.hpp"
#include "core/parallel/pool.hpp"
#include "core/source/local_fs.hpp"
#include "mzml/format.hpp"
#include "mzml_writer/spectrum_element.hpp"
#include "mzml_writer/text.hpp"

namespace tarnwhistle::mzml_writer {
namespace {

class ScratchDir {
public:
    explicit ScratchDir(const std::string& name)
        : path_(std::filesystem::temp_directory_path() /
                ("tw_mzml_writer_" + std::to_string(::getpid()) + "_" + name)) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        std::ofstream(path_ / "input.raw") << "input";
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }
    std::string input() const { return (path_ / "input.raw").string(); }
    std::string out(const std::string& name) const { return (path_ / name).string(); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(path_))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::filesystem::path path_;
};

// Spectra made up from their index; chosen indices are refused, repeat a scan number or have
// arrays of different lengths.
struct FakeSpectra final : core::Dataset {
    std::uint64_t count = 40;
    std::set<std::uint64_t> refused;
    std::set<std::uint64_t> repeated_number; // these reuse scan number 1
    std::optional<std::uint64_t> uneven;
    bool nan_values = false;
    bool with_trace = false;

    core::Result<core::FileInfo> info() const override {
        core::FileInfo info;
        info.format.id = "fake";
        if (count > 0 || !with_trace) {
            core::SpectraInfo run;
            run.scan_count = count;
            run.ms_levels = {1, 2};
            run.instrument =
                core::InstrumentInfo{std::nullopt, "Fake 1", "acq", "2.1", std::nullopt};
            run.extra["analyzers"] = core::json::Array{"FTMS", "ITMS"};
            run.extra["ion_sources"] = core::json::Array{"ESI"};
            run.extra["acquired_at"] = "2024-03-01T10:15:30.250Z";
            info.spectra.push_back(std::move(run));
        }
        if (with_trace) {
            core::TraceInfo t;
            t.name = "UV 254";
            t.sample_count = 3;
            t.channels = {{0, "time", "s", "f64"}, {1, "intensity", "mAU", "f64"}};
            t.extra["chromatogram_type_accession"] = "MS:1000812";
            t.extra["chromatogram_type"] = "absorption chromatogram";
            info.traces.push_back(std::move(t));
        }
        return info;
    }
    core::Result<core::TraceSlice> read_trace(std::uint32_t trace, std::uint32_t, std::uint64_t,
                                              std::uint64_t) const override {
        return core::TraceSlice{trace, 0, 0, {{1.5, 3.0, 4.5}, {0.25, 8.0, 2.0}}};
    }
    core::Result<core::Spectrum> read_spectrum(std::uint32_t, std::uint64_t i,
                                               bool) const override {
        if (refused.contains(i))
            return core::fail(
                core::error::unsupported_error(fmt::format("spectrum {} kind", i), "none", "fake"));
        core::Spectrum s;
        s.index = i;
        s.scan_number = repeated_number.contains(i) ? 1 : i + 1;
        s.ms_level = i % 4 == 0 ? 1 : 2;
        s.rt_s = 1.5 * static_cast<double>(i);
        s.polarity = core::Polarity::Positive;
        if (s.ms_level == 2) {
            s.precursor_mz = 400.125 + static_cast<double>(i);
            s.precursor_charge = 2;
            s.scan_filter =
                fmt::format("FTMS + p NSI d Full ms2 {}@hcd28.5 [100.00-900.00]", *s.precursor_mz);
        }
        for (std::size_t k = 0; k < i % 7 * 3; ++k) {
            s.mz.push_back(100.0 + static_cast<double>(i) + 0.1 * static_cast<double>(k));
            s.intensity.push_back(nan_values && k == 1 ? NAN : static_cast<float>(k * 1.5 + 0.1));
        }
        if (uneven == i) s.intensity.pop_back();
        return s;
    }
    core::Result<core::JsonValue> vendor() const override { return core::JsonValue(); }
    core::ProvenanceMap provenance() const override { return {}; }
    core::Result<std::vector<core::LsEntry>> entries() const override { return {}; }
    core::Result<core::Plane> read_plane(std::uint32_t, core::PlaneIndex) const override {
        return core::Plane{};
    }
    core::Result<core::CheckReport> check() const override { return core::CheckReport{}; }
    core::Result<core::CheckReport> check_structure() const override { return core::CheckReport{}; }
    std::optional<core::Assurance> assurance() const override { return std::nullopt; }
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

core::Result<MzmlExportReport> export_with_threads(const FakeSpectra& data, const ScratchDir& dir,
                                                   const std::string& name, std::size_t threads) {
    auto pool = core::parallel::ThreadPool::create(threads, "mzmltest");
    EXPECT_TRUE(pool);
    return (*pool)->install([&] { return export_mzml(data, dir.input(), dir.out(name), {}); });
}

// The document does not depend on the number of threads; its checksum covers everything before
// the checksum text, every indexed offset starts its element, and our reader gives the arrays back.
TEST(MzmlExport, SameBytesAtAnyThreadCountAndReadsBack) {
    ScratchDir dir("threads");
    FakeSpectra data;
    data.count = 600; // three batches
    data.with_trace = true;
    auto one = export_with_threads(data, dir, "one.mzML", 1);
    ASSERT_TRUE(one) << core::error::display_error(one.error());
    auto eight = export_with_threads(data, dir, "eight.mzML", 8);
    ASSERT_TRUE(eight) << core::error::display_error(eight.error());
    const auto bytes = read_file(dir.out("one.mzML"));
    EXPECT_EQ(bytes, read_file(dir.out("eight.mzML")));
    EXPECT_EQ(one->spectra_written, 600u);
    EXPECT_EQ(one->chromatograms_written, 2u); // the stored trace, then the derived TIC
    EXPECT_EQ(one->bytes_written, bytes.size());
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"eight.mzML", "input.raw", "one.mzML"}));

    const auto mark = bytes.rfind("<fileChecksum>") + 14;
    const auto digest =
        core::hash::sha1(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), mark));
    std::string hex;
    for (auto b : digest)
        hex += fmt::format("{:02x}", b);
    EXPECT_EQ(bytes.substr(mark, 40), hex);
    EXPECT_EQ(one->sha1, hex);

    auto opened = mzml::open({dir.out("one.mzML"), core::LocalFs::shared()});
    ASSERT_TRUE(opened) << core::error::display_error(opened.error());
    auto check = (*opened)->check();
    ASSERT_TRUE(check);
    EXPECT_TRUE(check->ok);
    for (std::uint64_t i : {0u, 5u, 257u, 599u}) {
        auto got = (*opened)->read_spectrum(0, i, false);
        auto want = data.read_spectrum(0, i, false);
        ASSERT_TRUE(got) << core::error::display_error(got.error());
        EXPECT_EQ(got->mz, want->mz);
        EXPECT_EQ(got->intensity, want->intensity);
        EXPECT_EQ(got->scan_number, want->scan_number);
        EXPECT_EQ(got->ms_level, want->ms_level);
        EXPECT_EQ(got->precursor_mz, want->precursor_mz);
        EXPECT_DOUBLE_EQ(*got->rt_s, *want->rt_s);
    }
}

// What the entry refuses, and that a refusal leaves no file behind.
TEST(MzmlExport, RefusalsWriteNothing) {
    ScratchDir dir("refusals");
    std::ofstream(dir.path() / "taken.mzML") << "old";
    const struct {
        const char* label;
        std::function<void(FakeSpectra&)> setup;
        std::string output;
        MzmlExportRequest request;
        std::string message;
    } cases[] = {
        {"output is the input", [](FakeSpectra&) {}, "input.raw", {}, "must differ from the input"},
        {"output exists", [](FakeSpectra&) {}, "taken.mzML", {}, "exists; pass --overwrite"},
        {"no such run",
         [](FakeSpectra&) {},
         "a.mzML",
         {2, std::nullopt, false, false},
         "run 2 does not exist (1 spectra runs in this file)"},
        {"range outside the run",
         [](FakeSpectra&) {},
         "a.mzML",
         {0, std::pair{5u, 50u}, false, false},
         "spectrum range 5..=50 is outside 0..40"},
        {"nothing to write",
         [](FakeSpectra& d) { d.count = 0; },
         "a.mzML",
         {},
         "the run has no spectra and no chromatograms"},
        {"every spectrum refused",
         [](FakeSpectra& d) {
             d.count = 3;
             d.refused = {0, 1, 2};
         },
         "a.mzML",
         {},
         "spectrum 0 kind"},
        {"arrays of different lengths",
         [](FakeSpectra& d) { d.uneven = 9; },
         "a.mzML",
         {},
         "spectrum 9: m/z array has 6 values, intensity array 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakeSpectra data;
        c.setup(data);
        auto r = export_mzml(data, dir.input(), dir.out(c.output), c.request);
        ASSERT_FALSE(r);
        EXPECT_NE(core::error::display_error(r.error()).find(c.message), std::string::npos)
            << core::error::display_error(r.error());
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"input.raw", "taken.mzML"}));
        EXPECT_EQ(read_file(dir.out("taken.mzML")), "old");
    }
}

// Refused spectra are left out in a second pass; repeated ids are made unique and reported.
TEST(MzmlExport, LeavesOutRefusedSpectraAndRenamesRepeatedIds) {
    ScratchDir dir("partial");
    FakeSpectra data;
    data.refused = {3, 17};
    data.repeated_number = {4, 9};
    data.nan_values = true; // written as they are, and verified bit for bit
    auto r = export_mzml(data, dir.input(), dir.out("a.mzML"), {});
    ASSERT_TRUE(r) << core::error::display_error(r.error());
    EXPECT_EQ(r->spectra_written, 38u);
    EXPECT_EQ(r->spectra_skipped, 2u);
    ASSERT_EQ(r->warnings.size(), 2u);
    EXPECT_NE(r->warnings[0].find("Left out 2 spectra that the reader refused. The first:"),
              std::string::npos);
    EXPECT_NE(r->warnings[1].find("Made 2 repeated spectrum ids unique"), std::string::npos);
    const auto text = read_file(dir.out("a.mzML"));
    EXPECT_NE(text.find(R"(<spectrumList count="38")"), std::string::npos);
    EXPECT_NE(text.find(R"(id="scan=1 duplicate=2")"), std::string::npos);
    EXPECT_NE(text.find(R"(id="scan=1 duplicate=3")"), std::string::npos);
    const auto json = report_json(*r);
    EXPECT_NE(json.find(R"("spectra_skipped":2,"warnings":[)"), std::string::npos) << json;
}

// Swaps the m/z texts of spectra 1 and 8 (three points each, equal encoded lengths), so the file
// stays well-formed and every offset holds: only the array digests can tell.
void swap_arrays(const std::string& p) {
    auto text = read_file(p);
    const auto text_of = [&](const char* spectrum) {
        const auto open = text.find("<binary>", text.find(spectrum)) + 8;
        return std::pair(open, text.find("</binary>", open) - open);
    };
    const auto [a, a_len] = text_of(R"(<spectrum index="1")");
    const auto [b, b_len] = text_of(R"(<spectrum index="8")");
    if (a_len != b_len) {
        ADD_FAILURE() << "the two arrays differ in length";
    }
    const auto first = text.substr(a, a_len);
    text.replace(a, a_len, text.substr(b, b_len));
    text.replace(b, b_len, first);
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

void change_an_attribute(const std::string& p) {
    auto text = read_file(p);
    text[text.find("version=\"1.1.0\"") + 9] = '2';
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

void cut_the_tail(const std::string& p) {
    std::filesystem::resize_file(p, std::filesystem::file_size(p) - 200);
}

// A file damaged before its read-back is discarded, or kept for inspection when asked.
TEST(MzmlExport, DamageBeforeReadBackDiscardsTheOutput) {
    const struct {
        const char* label;
        BeforeVerifyHook hook;
        const char* reason;
    } cases[] = {
        {"array text", swap_arrays, "spectrum 1: arrays differ after writing"},
        {"attribute", change_an_attribute, "SHA-1 checksum does not match the content"},
        {"tail", cut_the_tail, "no fileChecksum element"},
    };
    for (bool keep : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(fmt::format("{} keep={}", c.label, keep));
            ScratchDir dir("damage");
            FakeSpectra data;
            if (keep) {
                ::setenv("TARNWHISTLE_KEEP_PARTIAL", "", 1);
            }
            set_before_verify_hook(c.hook);
            auto r = export_mzml(data, dir.input(), dir.out("a.mzML"), {});
            set_before_verify_hook(nullptr);
            ::unsetenv("TARNWHISTLE_KEEP_PARTIAL");
            ASSERT_FALSE(r);
            const auto message = core::error::display_error(r.error());
            EXPECT_NE(message.find("read-back verification of the mzML failed"), std::string::npos);
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
            const auto names = dir.names();
            EXPECT_EQ(names.size(), keep ? 2u : 1u);
            if (keep) {
                EXPECT_NE(names[0].find(".a.mzML.partial-"), std::string::npos);
            }
        }
    }
}

TEST(MzmlText, NumbersIdsAndEscapes) {
    const struct {
        double value;
        const char* text;
    } numbers[] = {
        {0.1, "0.1"},   {1e-7, "0.0000001"}, {1e21, "1000000000000000000000.0"},
        {-0.0, "-0.0"}, {445, "445.0"},      {static_cast<double>(0.1f), "0.10000000149011612"},
        {NAN, "NaN"},   {-INFINITY, "-inf"},
    };
    for (const auto& n : numbers)
        EXPECT_EQ(number_text(n.value), n.text);
    EXPECT_EQ(compact_number_text(500), "500");
    EXPECT_EQ(compact_number_text(445.12), "445.12");
    EXPECT_EQ(compact_number_text(static_cast<double>(0.1f)), "0.1");
    EXPECT_EQ(xml_id("2024/03 sample"), "_2024_03_sample");
    EXPECT_EQ(xml_id("run 1"), "run_1");
    EXPECT_EQ(escape_attribute("a\"&'<>\x01\tb"), "a&quot;&amp;&apos;&lt;&gt;&#9;b");
    EXPECT_EQ(base64_encode({}), "");
    const std::vector<std::uint8_t> empty;
    auto z = zlib_compress(empty);
    ASSERT_TRUE(z);
    EXPECT_EQ(base64_encode(*z).size(), 12u);
}

// The filter string decides the spectrum kind, the scan windows and the activation.
TEST(MzmlText, SpectrumElementFromItsFilter) {
    core::Spectrum s;
    s.ms_level = 2;
    s.precursor_mz = 445.12;
    s.scan_filter = "ITMS + c NSI d Full ms3 445.12@cid35 300.00@hcd28 [80.00-610.00, 5-x]";
    s.mz = {100, 200};
    s.intensity = {3, 3};
    auto e = write_spectrum_element(s, 7, "a&b", true);
    ASSERT_TRUE(e);
    const auto& t = e->text;
    for (const char* part : {
             R"(<spectrum index="7" id="a&amp;b" defaultArrayLength="2">)",
             R"(name="MSn spectrum")",
             R"(<scan instrumentConfigurationRef="IC2">)",
             R"(name="base peak m/z" value="200.0")",
             R"(name="scan window lower limit" value="80.0")",
             R"(name="beam-type collision-induced dissociation")",
             R"(name="collision energy" value="28.0")",
         })
        EXPECT_NE(t.find(part), std::string::npos) << part;
    EXPECT_EQ(t.find("<scanWindow>", t.find("<scanWindow>") + 1), std::string::npos);
    s.scan_filter = "Q1 SRM ms2 [1-2]";
    s.activation = "CID";
    e = write_spectrum_element(s, 0, "x", false);
    ASSERT_TRUE(e);
    EXPECT_NE(e->text.find(R"(name="SRM spectrum")"), std::string::npos);
    EXPECT_NE(e->text.find(R"(name="collision-induced dissociation")"), std::string::npos);
    EXPECT_NE(e->text.find("<scan>"), std::string::npos);
}

} // namespace
} // namespace tarnwhistle::mzml_writer
