#include "nmr/bruker_dataset.hpp"

#include <bit>
#include <cstring>
#include <gtest/gtest.h>
#include <map>

#include "core/error.hpp"
#include "core/source/local_fs.hpp"
#include "core/source/mem_fs.hpp"
#include "core/source/mem_source.hpp"
#include "nmr/summaries.hpp"

namespace tarnwhistle::nmr::bruker {
namespace {

// An experiment tree in memory: path -> file bytes.
struct Tree {
    std::map<std::string, std::string> files;

    core::OpenRequest request(std::string path) const {
        std::map<std::string, core::SourcePtr> sources;
        for (const auto& [name, content] : files) {
            auto bytes = core::Bytes::copy_of(
                std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
            sources.emplace(name, core::MemSource::from_bytes(name, std::move(*bytes)));
        }
        return {std::move(path), std::make_shared<core::MemFs>(sources)};
    }
    std::unique_ptr<BrukerDataset> open(std::string path = "exp/1") const {
        auto e = open_experiment(request(std::move(path)));
        EXPECT_TRUE(e) << (e ? "" : core::error::display_error(e.error()));
        return std::make_unique<BrukerDataset>(std::move(*e));
    }
};

std::string params(std::initializer_list<std::pair<const char*, std::string>> values,
                   const char* title = "Parameter file, TopSpin 3.6.2") {
    std::string out = std::string("##TITLE= ") + title + "\n##JCAMPDX= 5.0\n##OWNER= alice\n";
    for (const auto& [k, v] : values)
        out += std::string("##$") + k + "= " + v + "\n";
    return out + "##END=\n";
}

template <class T> std::string encode(std::initializer_list<T> values, bool big) {
    std::string out;
    for (T v : values) {
        char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        if (big != (std::endian::native == std::endian::big)) std::reverse(b, b + sizeof(T));
        out.append(b, sizeof(T));
    }
    return out;
}

const core::TraceInfo& trace(const core::FileInfo& info, std::size_t i) {
    return info.traces.at(i);
}

TEST(BrukerLayout, SerRowsPaddingAndDeclaredCounts) {
    ParameterFile acqus = parse_parameter_file("acqus", {});
    acqus.params.emplace_back("TD", ParamValue{std::int64_t{1000}});
    ParameterFile acqu2s = parse_parameter_file("acqu2s", {});
    acqu2s.params.emplace_back("TD", ParamValue{std::int64_t{128}});
    struct Case {
        std::uint64_t len;
        std::uint64_t stride, declared, rows;
        const char* note;
    };
    const Case cases[] = {
        {128 * 4096, 4096, 128, 128, nullptr},
        {128 * 4000, 4000, 128, 128, "rows are not padded to 1024 bytes"},
        {256 * 4096, 4096, 256, 256, "(e.g. acqu3s)"},
        {100 * 4096, 4096, 128, 100, nullptr},
        {3999, 4096, 128, 0, nullptr},
    };
    for (const auto& c : cases) {
        auto layout = fid_layout(acqus, {acqu2s}, "ser", c.len);
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->row_stride, c.stride) << c.len;
        EXPECT_EQ(layout->declared_rows, c.declared) << c.len;
        EXPECT_EQ(layout->file_rows, c.rows) << c.len;
        if (c.note) {
            ASSERT_EQ(layout->notes.size(), 1u) << c.len;
            EXPECT_NE(layout->notes[0].find(c.note), std::string::npos) << layout->notes[0];
        } else {
            EXPECT_TRUE(layout->notes.empty()) << c.len;
        }
    }
    auto no_dims = fid_layout(acqus, {}, "ser", 5 * 4096);
    ASSERT_TRUE(no_dims);
    EXPECT_EQ(no_dims->declared_rows, 5u);
    EXPECT_EQ(no_dims->notes.back(), "no acqu2s: row count taken from the file size");
    // A row already a multiple of 1024 bytes is never "unpadded".
    acqus.params[0].second = ParamValue{std::int64_t{256}};
    auto aligned = fid_layout(acqus, {acqu2s}, "ser", 128 * 1024);
    ASSERT_TRUE(aligned);
    EXPECT_FALSE(aligned->unpadded);
}

TEST(BrukerLayout, RefusalsOfTimeDomainAndProcessedLayouts) {
    struct Case {
        std::initializer_list<std::pair<const char*, std::string>> values;
        const char* message;
    };
    const Case cases[] = {
        {{{"TD", "8"}, {"DTYPA", "1"}}, "unsupported feature: DTYPA = 1"},
        {{{"TD", "0"}}, "bruker-nmr: corrupt file: TD is 0"},
        {{{"DTYPA", "2"}}, "bruker-nmr: corrupt file: acqus has no valid TD"},
        {{{"TD", "4611686018427387904"}, {"DTYPA", "2"}}, "bruker-nmr: corrupt file: TD overflows"},
    };
    for (const auto& c : cases) {
        const std::string text = params(c.values);
        auto acqus = parse_parameter_file(
            "acqus", std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        auto layout = fid_layout(acqus, {}, "fid", 64);
        ASSERT_FALSE(layout);
        EXPECT_NE(core::error::display_error(layout.error()).find(c.message), std::string::npos)
            << core::error::display_error(layout.error());
    }
    // DTYPA 2.5 reads as absent: int32.
    const std::string text = params({{"TD", "8"}, {"DTYPA", "2.5"}, {"AQ_mod", "3"}});
    auto acqus = parse_parameter_file(
        "acqus", std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    auto layout = fid_layout(acqus, {}, "fid", 16);
    ASSERT_TRUE(layout);
    EXPECT_FALSE(layout->float64);
    EXPECT_EQ(layout->file_rows, 0u);

    const auto set_of = [](std::initializer_list<std::string> procs,
                           std::vector<std::pair<std::string, std::uint64_t>> present) {
        ProcessedSet set;
        set.procno = 3;
        int n = 1;
        for (const auto& p : procs) {
            set.proc_files.push_back(parse_parameter_file(
                n == 1 ? "procs" : "proc" + std::to_string(n) + "s",
                std::span(reinterpret_cast<const std::uint8_t*>(p.data()), p.size())));
            ++n;
        }
        set.present = std::move(present);
        return set;
    };
    auto missing = processed_layout(set_of({params({{"SI", "8"}})}, {{"2rr", 64}}));
    ASSERT_FALSE(missing);
    EXPECT_EQ(core::error::display_error(missing.error()),
              "bruker-nmr: corrupt file: pdata/3: proc2s is missing");
    auto untiled = processed_layout(
        set_of({params({{"SI", "1024"}, {"XDIM", "100"}}), params({{"SI", "8"}})}, {{"2rr", 64}}));
    ASSERT_FALSE(untiled);
    EXPECT_EQ(core::error::display_error(untiled.error()),
              "bruker-nmr: corrupt file: pdata/3: SI 1024 is not a multiple of XDIM 100");
    auto only_imag = processed_layout(set_of({params({{"SI", "8"}})}, {{"1i", 32}}));
    ASSERT_TRUE(only_imag);
    EXPECT_FALSE(*only_imag);
    auto xdim_zero = processed_layout(
        set_of({params({{"SI", "8"}, {"XDIM", "0"}}), params({{"SI", "4"}, {"XDIM", "9"}})},
               {{"2rr", 128}}));
    ASSERT_TRUE(xdim_zero && *xdim_zero);
    EXPECT_EQ((*xdim_zero)->xdim, (std::vector<std::uint64_t>{8, 4}));
}

Tree one_d_tree() {
    Tree t;
    t.files["exp/1/acqus"] = params({{"TD", "8"},
                                     {"AQ_mod", "3"},
                                     {"BYTORDA", "1"},
                                     {"DTYPA", "0"},
                                     {"NC", "-2"},
                                     {"SW_h", "8000"},
                                     {"SFO1", "500.13"},
                                     {"NUC1", "<1H>"},
                                     {"GRPDLY", "76.0"},
                                     {"DSPFVS", "20"},
                                     {"DATE", "1572632103"},
                                     {"USERA1", "<>"},
                                     {"USERA2", "<none>"},
                                     {"USERA3", "<S-42>"}});
    t.files["exp/1/fid"] =
        encode<std::int32_t>({1, -1, 2, -2, 3, -3, 4, -4}, true) + std::string(96, '\0');
    t.files["exp/1/pdata/1/procs"] = params({{"SI", "4"},
                                             {"NC_proc", "1"},
                                             {"OFFSET", "10"},
                                             {"SW_p", "5001.3"},
                                             {"SF", "500.13"},
                                             {"DTYPP", "0"},
                                             {"BYTORDP", "0"}});
    t.files["exp/1/pdata/1/1r"] = encode<std::int32_t>({10, 20, 30, 40}, false);
    t.files["exp/1/pdata/1/1i"] = encode<std::int32_t>({-10, -20, -30, -40}, false);
    t.files["exp/1/pdata/1/title"] = "\n  Sample   42 \nsecond\n";
    t.files["exp/1/pdata/1/outd"] = "x";
    t.files["exp/1/audita.txt"] = "audit";
    return t;
}

TEST(BrukerDataset, OneDimensionalFidAndSpectrum) {
    const auto d = one_d_tree().open();
    const auto info = d->info();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->format.id, "bruker-nmr");
    EXPECT_EQ(info->format_version, "TopSpin 3.6.2");
    ASSERT_EQ(info->traces.size(), 2u);
    const auto& fid = trace(*info, 0);
    EXPECT_EQ(fid.name, "fid");
    EXPECT_EQ(fid.sample_count, 4u);
    EXPECT_EQ(fid.sample_rate_hz, 8000.0);
    ASSERT_EQ(fid.channels.size(), 2u);
    EXPECT_EQ(fid.channels[1].scale, 0.25);
    EXPECT_EQ(*fid.extra.at("kind").as_string(), "time_domain");
    EXPECT_EQ(*fid.extra.at("quadrature").as_string(), "complex");
    EXPECT_EQ(*fid.extra.at("nucleus").as_string(), "1H");
    EXPECT_EQ(*fid.extra.at("byte_order").as_string(), "big-endian");
    EXPECT_EQ(*fid.extra.at("group_delay_points").as_float(), 76.0);
    EXPECT_EQ(*fid.extra.at("group_delay_source").as_string(), "GRPDLY");
    EXPECT_EQ(*fid.extra.at("acquired_at").as_string(), "2019-11-01T18:15:03.000Z");
    EXPECT_EQ(*fid.extra.at("axis").as_object()->find("step")->as_float(), 0.000125);
    const auto& spectrum = trace(*info, 1);
    EXPECT_EQ(spectrum.name, "pdata/1");
    EXPECT_EQ(*spectrum.extra.at("kind").as_string(), "processed_spectrum");
    const auto* axis = spectrum.extra.at("axis").as_object();
    ASSERT_NE(axis, nullptr);
    EXPECT_DOUBLE_EQ(*axis->find("step")->as_float(), -5001.3 / (500.13 * 4));

    auto re = d->read_trace(0, 0, 0, core::kNoLimit);
    ASSERT_TRUE(re);
    EXPECT_EQ(re->channels[0], (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
    EXPECT_EQ(re->channels[1], (std::vector<double>{-0.25, -0.5, -0.75, -1.0}));
    auto tail = d->read_trace(0, 0, 4, core::kNoLimit);
    ASSERT_TRUE(tail);
    EXPECT_TRUE(tail->channels[0].empty());
    auto past = d->read_trace(0, 0, 5, core::kNoLimit);
    ASSERT_FALSE(past);
    EXPECT_EQ(core::error::display_error(past.error()),
              "usage error: first sample 5 is past the end (4 samples)");
    auto spec = d->read_trace(1, 0, 1, 2);
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->channels[0], (std::vector<double>{40, 60}));
    EXPECT_EQ(spec->channels[1], (std::vector<double>{-40, -60}));
    EXPECT_FALSE(d->read_trace(2, 0, 0, 1));

    const auto report = d->check();
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->ok);
    ASSERT_FALSE(report->findings.empty());
    EXPECT_EQ(report->findings[0].code, "fid_padding");
    EXPECT_EQ(report->findings[0].message, "fid has 96 bytes after the TD values (block padding)");

    const auto facts = d->experiment_facts();
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->sample->id, "S-42");
    EXPECT_EQ(facts->sample->name, "Sample 42");
    EXPECT_EQ(facts->acquisition->operator_, "alice");

    const auto entries = d->entries();
    ASSERT_TRUE(entries);
    std::map<std::string, std::string> kinds;
    for (const auto& e : *entries)
        kinds[e.name] = e.kind;
    EXPECT_EQ(kinds["fid"], "time-domain");
    EXPECT_EQ(kinds["pdata/1/1r"], "processed-data");
    EXPECT_EQ(kinds["pdata/1/procs"], "parameters");
    EXPECT_EQ(kinds["pdata/1/outd"], "file");
    EXPECT_EQ(kinds["audita.txt"], "file");

    const auto tree = d->vendor();
    ASSERT_TRUE(tree);
    const auto* acq = tree->as_object()->find("acquisition")->as_object()->find("acqus");
    EXPECT_EQ(*acq->as_object()->find("parameters")->as_object()->find("TD")->as_int(), 8);
    EXPECT_NE(tree->as_object()->find("pdata")->as_object()->find("1"), nullptr);

    const auto features = summaries::summarize_bruker(*info);
    bool writer = false, version = false;
    for (const auto& row : features.rows) {
        writer |= row.label == "TopSpin" && row.kind == core::VariantKind::Writer;
        version |= row.label == "TopSpin 3" && row.kind == core::VariantKind::WriterVersion;
    }
    EXPECT_TRUE(writer && version);
    EXPECT_TRUE(d->assurance());
}

TEST(BrukerDataset, InputsResolveToTheSameExperiment) {
    const Tree t = one_d_tree();
    for (const char* input : {"exp/1", "exp/1/acqus", "exp/1/fid", "exp/1/pdata", "exp/1/pdata/1",
                              "exp/1/pdata/1/1r", "exp/1/pdata/1/procs"}) {
        auto e = open_experiment(t.request(input));
        ASSERT_TRUE(e) << input;
        EXPECT_EQ(e->experiment_dir, "exp/1") << input;
    }
    for (const char* input : {"exp/1/audita.txt", "exp/1/pdata/1/title", "exp/nothing"}) {
        auto e = open_experiment(t.request(input));
        ASSERT_FALSE(e) << input;
        EXPECT_EQ(e.error().kind(), core::ErrorKind::UnknownFormat) << input;
    }
    Tree many;
    for (int n : {10, 2, 1}) {
        many.files["set/" + std::to_string(n) + "/acqus"] = params({{"TD", "4"}});
        many.files["set/" + std::to_string(n) + "/fid"] = std::string(16, '\0');
    }
    auto e = open_experiment(many.request("set"));
    ASSERT_FALSE(e);
    EXPECT_EQ(core::error::display_error(e.error()),
              "usage error: set is a Bruker data set holding 3 experiments (1, 2, 10); pass one "
              "experiment directory, e.g. set/1");
    const auto format = bruker_nmr_format();
    const auto match = format->detect({}, many.request("set"));
    ASSERT_TRUE(match);
    EXPECT_EQ(match->confidence, core::DetectConfidence::Likely);
    EXPECT_FALSE(format->detect({}, many.request("set/1/nothing")));
    EXPECT_FALSE(format->sniff({}, "set/2/fid")); // a name alone never shows a directory
    EXPECT_EQ(format->detect({}, many.request("set/2/fid"))->confidence,
              core::DetectConfidence::Definite);
}

TEST(BrukerDataset, TwoDimensionalTilingAndTruncatedSer) {
    Tree t;
    t.files["exp/1/acqus"] =
        params({{"TD", "4"}, {"DTYPA", "2"}, {"AQ_mod", "1"}, {"SW_h", "100"}});
    t.files["exp/1/acqu2s"] = params({{"TD", "3"}, {"FnMODE", "6"}});
    // Two float64 complex rows of 2 points, padded to 1024 bytes; the third row is missing.
    std::string ser = encode<double>({1, 2, 3, 4}, false) + std::string(1024 - 32, '\0') +
                      encode<double>({5, 6, 7, 8}, false);
    t.files["exp/1/ser"] = ser;
    t.files["exp/1/pdata/1/procs"] = params({{"SI", "8"}, {"XDIM", "4"}});
    t.files["exp/1/pdata/1/proc2s"] = params({{"SI", "4"}, {"XDIM", "2"}});
    std::string rr;
    for (int i = 0; i < 32; ++i)
        rr += encode<std::int32_t>({i}, false);
    t.files["exp/1/pdata/1/2rr"] = rr;
    const auto d = t.open();
    const auto info = d->info();
    ASSERT_TRUE(info);
    const auto& fid = trace(*info, 0);
    EXPECT_EQ(fid.sweep_count, 3u);
    EXPECT_EQ(*fid.extra.at("row_stride_bytes").as_uint(), 1024u);
    const auto* dims = fid.extra.at("indirect_dimensions").as_array();
    ASSERT_EQ(dims->size(), 1u);
    EXPECT_EQ(*(*dims)[0].as_object()->find("encoding")->as_string(), "Echo-Antiecho");
    auto row1 = d->read_trace(0, 1, 0, core::kNoLimit);
    ASSERT_TRUE(row1);
    EXPECT_EQ(row1->channels[0], (std::vector<double>{5, 7}));
    auto row2 = d->read_trace(0, 2, 0, core::kNoLimit);
    ASSERT_FALSE(row2);
    EXPECT_EQ(core::error::display_error(row2.error()),
              "bruker-nmr: corrupt file: ser needs bytes up to 2080 but has 1056 (truncated)");
    EXPECT_EQ(row2.error().as<core::CorruptError>()->offset, 2048u);
    const auto& spectrum = trace(*info, 1);
    EXPECT_EQ(spectrum.sweep_count, 4u);
    // Submatrices of 4 × 2: sweep 1 is samples 4-7 and 12-15, sweep 2 is 16-19 and 24-27.
    auto s1 = d->read_trace(1, 1, 0, core::kNoLimit);
    ASSERT_TRUE(s1);
    EXPECT_EQ(s1->channels[0], (std::vector<double>{4, 5, 6, 7, 12, 13, 14, 15}));
    auto s2 = d->read_trace(1, 2, 2, 4);
    ASSERT_TRUE(s2);
    EXPECT_EQ(s2->channels[0], (std::vector<double>{18, 19, 24, 25}));
    const auto report = d->check();
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->ok);
    bool truncated = false;
    for (const auto& f : report->findings)
        if (f.code == "truncated") {
            truncated = true;
            EXPECT_EQ(f.offset, 2048u);
        }
    EXPECT_TRUE(truncated);
    EXPECT_NE(std::find(info->notes.begin(), info->notes.end(),
                        "ser holds 2 of 3 rows (truncated or a stopped acquisition); run `check`"),
              info->notes.end());
}

TEST(BrukerDataset, NuslistTableAndRefusedLayoutsStayListed) {
    Tree t;
    t.files["exp/1/acqus"] =
        params({{"TD", "8"}, {"DTYPA", "1"}, {"FnTYPE", "2"}, {"NusAMOUNT", "25"}});
    t.files["exp/1/acqu2s"] = params({{"TD", "8"}, {"NusTD", "16"}});
    t.files["exp/1/ser"] = std::string(1024, '\0');
    t.files["exp/1/nuslist"] = "0\n\n3\n5 \n7\n";
    t.files["exp/1/pdata/2/procs"] = params({{"SI", "8"}, {"DTYPP", "3"}});
    t.files["exp/1/pdata/2/1r"] = std::string(32, '\0');
    const auto d = t.open();
    const auto info = d->info();
    ASSERT_TRUE(info);
    ASSERT_EQ(info->tables.size(), 1u);
    EXPECT_EQ(info->tables[0].row_count, 4u);
    auto table = d->read_table(0, 1, 2);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->columns[0], (std::vector<double>{3, 5}));
    EXPECT_FALSE(d->read_table(1, 0, 1));
    ASSERT_EQ(info->traces.size(), 2u);
    const auto* nus = info->traces[0].extra.at("non_uniform_sampling").as_object();
    EXPECT_EQ(*nus->find("nuslist_entries")->as_uint(), 4u);
    auto fid = d->read_trace(0, 0, 0, 1);
    ASSERT_FALSE(fid);
    EXPECT_EQ(fid.error().kind(), core::ErrorKind::Unsupported);
    auto spectrum = d->read_trace(1, 0, 0, 1);
    ASSERT_FALSE(spectrum);
    EXPECT_NE(std::find(info->notes.begin(), info->notes.end(),
                        "pdata/2 not readable: unsupported: DTYPP = 3"),
              info->notes.end());
    const auto report = d->check();
    std::vector<std::string> codes;
    for (const auto& f : report->findings)
        codes.push_back(f.code);
    EXPECT_NE(std::find(codes.begin(), codes.end(), "unsupported_sample_type"), codes.end());
    EXPECT_NE(std::find(codes.begin(), codes.end(), "bad_processed_data"), codes.end());

    const auto bad = parse_nuslist(std::span(reinterpret_cast<const std::uint8_t*>("1\n2 3\n"), 6));
    EXPECT_FALSE(bad.rows);
    EXPECT_EQ(bad.note, "nuslist line 2: 2 indices (other rows have 1)");
    const auto word = parse_nuslist(std::span(reinterpret_cast<const std::uint8_t*>("x1\n"), 3));
    EXPECT_EQ(word.note, "nuslist line 1: \"x1\" is not a list of indices");
}

} // namespace
} // namespace tarnwhistle::nmr::bruker
