#include "arrow/source.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "arrow/c_export.hpp"
#include "core/json/parse.hpp"

namespace tarnwhistle::arrow::source {
namespace {

namespace cj = core::json;
using col::TypeId;

// Serves tables, traces and spectra from values set by each test.
class ColumnsDataset final : public core::Dataset {
public:
    std::vector<std::vector<double>> table;   // by column
    std::vector<std::vector<double>> trace;   // by channel, one sweep's samples
    std::vector<std::size_t> spectrum_points; // points of each spectrum
    std::size_t short_channels = 0;           // drop this many channels on reads
    mutable std::vector<std::pair<std::uint64_t, std::uint64_t>> reads;

    core::Result<core::FileInfo> info() const override { return core::FileInfo{}; }
    core::Result<core::JsonValue> vendor() const override { return core::JsonValue(); }
    core::ProvenanceMap provenance() const override { return {}; }
    core::Result<std::vector<core::LsEntry>> entries() const override {
        return std::vector<core::LsEntry>();
    }
    core::Result<core::Plane> read_plane(std::uint32_t, core::PlaneIndex) const override {
        return core::Plane{};
    }
    core::Result<core::CheckReport> check() const override { return core::CheckReport{}; }
    core::Result<core::CheckReport> check_structure() const override { return check(); }
    std::optional<core::Assurance> assurance() const override { return std::nullopt; }
    core::Result<core::TableSlice> read_table(std::uint32_t t, std::uint64_t first,
                                              std::uint64_t n) const override {
        reads.emplace_back(first, n);
        core::TableSlice s{t, first, {}};
        for (const auto& c : table) {
            const auto end = std::min<std::uint64_t>(c.size(), first + n);
            s.columns.emplace_back(c.begin() + static_cast<std::ptrdiff_t>(first),
                                   c.begin() + static_cast<std::ptrdiff_t>(end));
        }
        return s;
    }
    core::Result<core::TraceSlice> read_trace(std::uint32_t t, std::uint32_t sweep,
                                              std::uint64_t first, std::uint64_t n) const override {
        reads.emplace_back(first, n);
        core::TraceSlice s{t, sweep, first, {}};
        for (std::size_t c = 0; c + short_channels < trace.size(); ++c) {
            std::vector<double> v;
            for (std::uint64_t i = first; i < first + n; ++i)
                v.push_back(trace[c][i % trace[c].size()] + sweep * 1000.0);
            s.channels.push_back(std::move(v));
        }
        return s;
    }
    core::Result<core::Spectrum> read_spectrum(std::uint32_t, std::uint64_t index,
                                               bool) const override {
        core::Spectrum s;
        s.index = index;
        s.scan_number = index + 1;
        if (index % 2 == 0) s.rt_s = static_cast<double>(index);
        if (index == 1) s.native_id = "";
        s.mz.assign(spectrum_points[index], 100.0);
        s.intensity.assign(spectrum_points[index], 1.0F);
        return s;
    }
};

ExportFacts facts_with(core::InfoOutput info) {
    ExportFacts f;
    f.info = std::move(info);
    f.file_name = "x.bin";
    f.version = "0.3.0";
    return f;
}

core::TableInfo one_column_table(std::string dtype, std::uint64_t rows) {
    core::TableInfo t;
    t.row_count = rows;
    t.columns.push_back(core::ColumnInfo{0, "v", std::nullopt, std::move(dtype), {}, {}, {}});
    return t;
}

std::string message(const core::Error& e) {
    return core::error::display_error(e);
}

TEST(ArrowTable, ConversionIsLosslessOrRefusedWithTheValue) {
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    const struct {
        TypeId type;
        double value;
        const char* error; // nullptr: converts
    } cases[] = {
        {TypeId::Int32, 3.5,
         "column v: value 3.5 is not a int32; the column cannot be written losslessly"},
        {TypeId::Int32, nan, nullptr},
        {TypeId::Int32, -0.0, nullptr},
        {TypeId::Int64, 9223372036854775808.0,
         "column v: value 9223372036854776000 is not a int64"},
        {TypeId::Int64, 9223372036854774784.0, nullptr},
        {TypeId::UInt8, -1, "value -1 is not a uint8"},
        {TypeId::UInt8, 256, "value 256 is not a uint8"},
        {TypeId::UInt8, inf, "value inf is not a uint8"},
        {TypeId::Float32, 0.1, "value 0.1 is not a float32"},
        {TypeId::Float32, 0.5, nullptr},
        {TypeId::Float32, inf, nullptr},
        {TypeId::Float32, nan, nullptr},
        {TypeId::UInt64, 18446744073709549568.0, nullptr},
        {TypeId::UInt64, 1e21, "value 1000000000000000000000 is not a uint64"},
    };
    for (const auto& c : cases) {
        TableSource::ColumnKind kind;
        kind.type = c.type;
        auto r = convert_table_column({c.value}, kind, "v");
        if (c.error == nullptr) {
            ASSERT_TRUE(r) << c.value << " " << message(r.error());
            EXPECT_EQ((*r)->null_count, std::isnan(c.value) && c.type != TypeId::Float32 ? 1 : 0);
        } else {
            ASSERT_FALSE(r) << c.value;
            EXPECT_NE(message(r.error()).find(c.error), std::string::npos) << message(r.error());
        }
    }
    TableSource::ColumnKind i32;
    i32.type = TypeId::Int32;
    auto zero = convert_table_column({-0.0}, i32, "v");
    ASSERT_TRUE(zero);
    EXPECT_EQ((*zero)->values->as<std::int32_t>()[0], 0);
}

TEST(ArrowTable, CategoriesBecomeADictionaryAndNamesStayUnique) {
    core::TableInfo t = one_column_table("int32", 3);
    t.columns[0].extra["categories"] =
        cj::Value(cj::Array{cj::Value(1), cj::Value(true), cj::Value(nullptr), cj::Value("x")});
    t.columns.push_back(
        core::ColumnInfo{1, "v", std::nullopt, "Int32", {}, std::pair{0.0, 10.0}, {}});
    core::InfoOutput info;
    info.tables.push_back(t);
    TableSource source(facts_with(info), t, 0, 3);
    const auto& fields = source.schema()->fields;
    EXPECT_EQ(fields[0].type, TypeId::Dictionary);
    EXPECT_EQ(fields[1].type, TypeId::Float64); // dtypes compare exactly
    EXPECT_EQ(fields[1].name, "v_1");
    EXPECT_EQ(*col::find_metadata(fields[1].metadata, "tarnwhistle.extra"),
              R"({"range":[0.0,10.0]})");
    EXPECT_EQ(col::find_metadata(fields[0].metadata, "label"), nullptr);

    ColumnsDataset d;
    d.table = {{1, std::nan(""), 4}, {0, 0, 0}};
    auto refused = source.next_batch(d);
    ASSERT_FALSE(refused);
    EXPECT_NE(
        message(refused.error()).find("column v: value 4 indexes no entry of extra.categories"),
        std::string::npos);
    TableSource again(facts_with(info), t, 0, 3);
    d.table[0][2] = 3;
    auto batch = again.next_batch(d);
    ASSERT_TRUE(batch && *batch);
    const col::Array& keys = *(*batch)->columns[0];
    EXPECT_EQ(keys.null_count, 1);
    EXPECT_EQ(keys.values->as<std::int32_t>()[0], 1);
    const col::Array& dict = *keys.dictionary;
    const auto* offsets = dict.values->as<std::int32_t>();
    const std::string texts(reinterpret_cast<const char*>(dict.data->data()),
                            static_cast<std::size_t>(offsets[4]));
    EXPECT_EQ(texts, "1truenullx");
}

TEST(ArrowTable, BatchesFollowTheRangeAndTheReaderIsChecked) {
    core::TableInfo t = one_column_table("float64", 150'000);
    core::InfoOutput info;
    info.tables.push_back(t);
    ColumnsDataset d;
    d.table = {std::vector<double>(150'000, 1.0)};
    TableSource source(facts_with(info), t, 0, 150'000);
    EXPECT_EQ(source.total_rows(), 150'000u);
    std::vector<std::int64_t> sizes;
    for (;;) {
        auto b = source.next_batch(d);
        ASSERT_TRUE(b);
        if (!*b) break;
        sizes.push_back((*b)->rows);
    }
    EXPECT_EQ(sizes, (std::vector<std::int64_t>{65'536, 65'536, 18'928}));

    d.table[0].resize(10); // the reader answers fewer rows than asked
    TableSource short_source(facts_with(info), t, 0, 150'000);
    auto r = short_source.next_batch(d);
    ASSERT_FALSE(r);
    EXPECT_NE(
        message(r.error()).find("reader returned 10 rows x 1 columns for a request of 65536 x 1"),
        std::string::npos);

    // A wide table gets fewer rows per batch, at least one.
    core::TableInfo wide = one_column_table("float64", 10);
    wide.columns.resize(20'000, wide.columns[0]);
    ColumnsDataset wd;
    wd.table.assign(20'000, std::vector<double>(10, 0.0));
    TableSource ws(facts_with(info), wide, 0, 10);
    auto wb = ws.next_batch(wd);
    ASSERT_TRUE(wb && *wb);
    EXPECT_EQ((*wb)->rows, 10);
}

TEST(ArrowTrace, RunsFollowSweepsAndRanges) {
    core::TraceInfo tr;
    tr.index = 4;
    tr.sample_rate_hz = 1000;
    tr.sample_count = 10;
    tr.sweep_count = 2;
    tr.start_s = 2.5;
    tr.extra["sweep_sample_counts"] = cj::Value(cj::Array{cj::Value(5), cj::Value(10)});
    tr.channels.push_back(
        core::SignalChannelInfo{0, "sweep", "mV", "int16", 0.0030517578125, -10, {}});
    core::InfoOutput info;
    info.traces.push_back(tr);
    auto s = TraceSource::create(facts_with(info), tr, std::nullopt, 8, std::nullopt);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->runs().size(), 2u);
    EXPECT_EQ(s->runs()[0].first, 5u);
    EXPECT_EQ(s->runs()[0].end, 5u);
    EXPECT_EQ(s->runs()[1].first, 8u);
    EXPECT_EQ(s->runs()[1].end, 10u);
    EXPECT_EQ(s->total_rows(), 2u);
    const auto& f = s->schema()->fields;
    EXPECT_EQ(f[1].name, "time_s");
    EXPECT_EQ(f[2].name, "sweep_1");
    EXPECT_EQ(*col::find_metadata(f[2].metadata, "tarnwhistle.scaling"), "[0.0030517578125,-10.0]");

    ColumnsDataset d;
    d.trace = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
    auto b = s->next_batch(d);
    ASSERT_TRUE(b && *b);
    EXPECT_EQ((*b)->rows, 2);
    // Two sweeps: every sweep's time starts at 0, whatever start_s says.
    EXPECT_DOUBLE_EQ((*b)->columns[1]->values->as<double>()[0], 0.008);
    EXPECT_EQ((*b)->columns[0]->values->as<std::uint32_t>()[0], 1u);
    auto end = s->next_batch(d);
    ASSERT_TRUE(end);
    EXPECT_FALSE(*end);

    auto out = TraceSource::create(facts_with(info), tr, 2u, 0, std::nullopt);
    ASSERT_FALSE(out);
    EXPECT_EQ(message(out.error()), "usage error: --sweep 2 out of range (trace 4 has 2 sweeps)");

    d.short_channels = 1;
    auto shape = TraceSource::create(facts_with(info), tr, 1u, 0, std::nullopt);
    auto bad = shape->next_batch(d);
    ASSERT_FALSE(bad);
    EXPECT_NE(
        message(bad.error()).find("reader returned 0 samples x 0 channels for a request of 10 x 1"),
        std::string::npos);
}

TEST(ArrowTrace, DeclaredAxisNamesTheAbscissa) {
    core::TraceInfo tr;
    tr.sample_count = 3;
    tr.sweep_count = 1;
    tr.extra["axis"] =
        cj::parse(R"({"quantity":"wavelength","unit":"nm","first":400,"step":0.5})").value();
    core::InfoOutput info;
    auto s = TraceSource::create(facts_with(info), tr, std::nullopt, 0, std::nullopt);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->schema()->fields[1].name, "wavelength_nm");
    ColumnsDataset d;
    auto b = s->next_batch(d);
    ASSERT_TRUE(b && *b);
    EXPECT_DOUBLE_EQ((*b)->columns[1]->values->as<double>()[1], 400.5);

    tr.extra.clear();
    tr.sample_rate_hz = 0;
    auto by_index = TraceSource::create(facts_with(info), tr, std::nullopt, 1, std::nullopt);
    EXPECT_EQ(by_index->schema()->fields[1].type, TypeId::UInt64);
    auto bi = by_index->next_batch(d);
    EXPECT_EQ((*bi)->columns[1]->values->as<std::uint64_t>()[0], 1u);
}

TEST(ArrowSpectra, BatchesHoldWholeSpectraAndScansOneRowEach) {
    core::SpectraInfo run;
    run.scan_count = 3;
    core::InfoOutput info;
    info.spectra.push_back(run);
    ColumnsDataset d;
    d.spectrum_points = {100'000, 100'000, 100'000};
    SpectraSource s(facts_with(info), run, false);
    auto b = s.next_batch(d);
    ASSERT_TRUE(b && *b);
    EXPECT_EQ((*b)->rows, 300'000);
    EXPECT_FALSE(*s.next_batch(d));

    run.scan_count = 5;
    d.spectrum_points = std::vector<std::size_t>(5, 300'000);
    SpectraSource big(facts_with(info), run, true);
    int batches = 0;
    while (auto next = big.next_batch(d)) {
        if (!*next) break;
        ++batches;
    }
    EXPECT_EQ(batches, 5);
    auto scans = build_record_batch(big);
    ASSERT_TRUE(scans);
    EXPECT_EQ(scans->rows, 5);
    EXPECT_EQ(scans->columns.size(), 22u);
    EXPECT_EQ(scans->columns[2]->null_count, 4); // native_id: only spectrum 1 has one (empty)
    EXPECT_EQ(scans->columns[4]->null_count, 2); // rt_s of the odd spectra

    // A schema that does not match the columns is refused with the batch error.
    auto short_schema = std::make_shared<col::Schema>(*big.scans_schema());
    short_schema->fields.pop_back();
    auto refused = build_record_batch(short_schema, big.scan_columns());
    ASSERT_FALSE(refused);
    EXPECT_EQ(message(refused.error()).rfind("building an Arrow batch: ", 0), 0u);
}

TEST(ArrowSelect, ChoiceAndRefusals) {
    core::InfoOutput info;
    info.format.name = "Thing";
    core::TableInfo t1 = one_column_table("float64", 4);
    t1.index = 1;
    core::TableInfo t2 = t1;
    t2.index = 2;
    info.tables = {t1, t2};
    ExportRequest r;
    r.kind = ExportRequest::Kind::Table;
    r.index = 0;
    auto out = select_export(facts_with(info), r);
    ASSERT_FALSE(out);
    EXPECT_EQ(message(out.error()), "usage error: --table 0 out of range (file has 2 tables)");
    r.index = 2;
    ASSERT_TRUE(select_export(facts_with(info), r));

    core::InfoOutput images;
    images.format.name = "Thing";
    images.images.resize(1);
    auto refused = select_export(facts_with(images), ExportRequest{});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), core::ErrorKind::Unsupported);
    EXPECT_NE(message(refused.error()).find("Parquet/Arrow export of a Thing file"),
              std::string::npos);
    EXPECT_EQ(export_file_name("/data/run7/sample.raw"), "sample.raw");
    EXPECT_EQ(export_file_name("/data/run7/"), "run7");
    EXPECT_EQ(export_file_name("/"), "/");
}

TEST(ArrowMeta, UniqueNamesAndColumnProvenance) {
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> names = {
        {{"a", "a", "a"}, {"a", "a_1", "a_2"}},
        {{"a", "a", "a_1"}, {"a", "a_1", "a_1_1"}},
        {{"a", "a_1", "a"}, {"a", "a_1", "a_2"}},
        {{"sweep", "time_s", "sweep", "sweep", "x"},
         {"sweep", "time_s", "sweep_1", "sweep_2", "x"}},
    };
    for (auto [in, want] : names) {
        meta::unique_field_names(in);
        EXPECT_EQ(in, want);
    }
    core::ProvenanceMap p{{"tables[0].columns[1].unit", core::EvidenceKind::VendorImpl},
                          {"tables[0].name", core::EvidenceKind::Spec},
                          {"tables[1].columns[0].unit", core::EvidenceKind::Inferred},
                          {"tables[].columns[].dtype", core::EvidenceKind::Spec},
                          {"traces[kind=processed].extra.axis", core::EvidenceKind::Spec},
                          {"traces[01].start_s", core::EvidenceKind::Spec},
                          {"traces[0", core::EvidenceKind::Spec}};
    static constexpr std::string_view kColumns[] = {".columns"};
    EXPECT_EQ(meta::column_provenance(p, {"tables", std::nullopt, 0}, kColumns).value_or(""),
              R"({"tables[0].columns[1].unit":"vendor-impl","tables[].columns[].dtype":"spec"})");
    static constexpr std::string_view kAxis[] = {".extra.axis", ".start_s"};
    EXPECT_EQ(
        meta::column_provenance(p, {"traces", std::string("processed"), 0}, kAxis).value_or(""),
        R"({"traces[kind=processed].extra.axis":"spec"})");
    EXPECT_EQ(meta::column_provenance(p, {"traces", std::nullopt, 1}, kAxis).value_or(""),
              R"({"traces[01].start_s":"spec"})");
    EXPECT_FALSE(meta::column_provenance(p, {"spectra", std::nullopt, 0}, kAxis));
    EXPECT_EQ(meta::scaling_text(std::numeric_limits<double>::infinity(), std::nan("")),
              "[null,null]");
}

// Reads an exported batch the way a C consumer does, then releases it: under the sanitizers a
// double release or a leak of any child or buffer shows.
TEST(ArrowCExport, ConsumerSeesTheBuffersAndReleasesOnce) {
    auto schema = std::make_shared<col::Schema>();
    schema->fields = {{"n", TypeId::Int32, true, {{"unit", "s"}}},
                      {"t", TypeId::Utf8, true, {}},
                      {"b", TypeId::Boolean, false, {}}};
    schema->metadata = {{"k", "v"}};
    col::PrimitiveBuilder<std::int32_t> n(TypeId::Int32, 3);
    n.set(0, 7);
    n.set_null(1);
    n.set(2, 9);
    auto texts = col::utf8_array({std::string("ab"), std::nullopt, std::string("")});
    auto batch = col::make_record_batch(
        schema, {n.finish(), *texts, col::boolean_array({true, false, true})});
    ASSERT_TRUE(batch);

    ArrowSchema cs{};
    c_export::export_schema(*schema, &cs);
    ASSERT_EQ(cs.n_children, 3);
    EXPECT_STREQ(cs.format, "+s");
    EXPECT_STREQ(cs.children[0]->format, "i");
    EXPECT_EQ(cs.children[0]->flags, ARROW_FLAG_NULLABLE);
    EXPECT_EQ(cs.children[2]->flags, 0);
    const std::string encoded = c_export::encode_metadata(schema->metadata);
    EXPECT_EQ(std::string(cs.metadata, encoded.size()), encoded);

    ArrowArrayStream stream{};
    c_export::export_stream(*batch, &stream);
    batch = tl::unexpected(std::string("dropped")); // the stream keeps what it needs
    ArrowArray ca{};
    ASSERT_EQ(stream.get_next(&stream, &ca), 0);
    ASSERT_NE(ca.release, nullptr);
    ASSERT_EQ(ca.n_children, 3);
    const ArrowArray& ints = *ca.children[0];
    EXPECT_EQ(ints.null_count, 1);
    EXPECT_EQ(static_cast<const std::int32_t*>(ints.buffers[1])[2], 9);
    const ArrowArray& strs = *ca.children[1];
    ASSERT_EQ(strs.n_buffers, 3);
    EXPECT_EQ(static_cast<const std::int32_t*>(strs.buffers[1])[3], 2);
    EXPECT_EQ(std::string(static_cast<const char*>(strs.buffers[2]), 2), "ab");
    // A consumer may move a child out and release it apart from its parent.
    ArrowArray moved = *ca.children[2];
    ca.children[2]->release = nullptr;
    moved.release(&moved);
    EXPECT_EQ(moved.release, nullptr);
    ca.release(&ca);
    EXPECT_EQ(ca.release, nullptr);
    ArrowArray end{};
    ASSERT_EQ(stream.get_next(&stream, &end), 0);
    EXPECT_EQ(end.release, nullptr);
    stream.release(&stream);
    cs.release(&cs);
    EXPECT_EQ(cs.release, nullptr);
}

} // namespace
} // namespace tarnwhistle::arrow::source
