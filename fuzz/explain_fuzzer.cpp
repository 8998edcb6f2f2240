// Explain reports of random file descriptions: whatever the names, notes and numbers, the report
// is well-formed UTF-8 JSON and no suggested command spans two lines outside its quotes.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "core/json/parse.hpp"
#include "core/text/utf8_decode.hpp"
#include "lib/explain_output.hpp"
#include "ops/explain.hpp"

namespace ex = tarnwhistle::ops::explain;
namespace core = tarnwhistle::core;

namespace {

std::optional<std::string> maybe_text(FuzzedDataProvider& in) {
    if (!in.ConsumeBool()) return std::nullopt;
    return in.ConsumeRandomLengthString(40);
}

core::FileInfo random_info(FuzzedDataProvider& in) {
    core::FileInfo info;
    info.path = in.ConsumeRandomLengthString(40);
    info.size_bytes = in.ConsumeIntegral<std::uint64_t>();
    info.format.name = in.ConsumeRandomLengthString(20);
    info.format.family = in.PickValueInArray(
        {"flow-cytometry", "microscopy", "nmr", "qpcr", "electrophysiology", "chromatography", ""});
    info.format_version = maybe_text(in);
    info.notes.push_back(in.ConsumeRandomLengthString(30));
    for (int i = in.ConsumeIntegralInRange(0, 3); i > 0; --i) {
        core::ImageInfo im;
        im.index = in.ConsumeIntegral<std::uint32_t>();
        im.name = maybe_text(in);
        im.size_x = in.ConsumeIntegral<std::uint32_t>();
        im.size_y = in.ConsumeIntegralInRange<std::uint32_t>(0, 3);
        im.size_z = in.ConsumeIntegralInRange<std::uint32_t>(0, 5);
        im.size_c = in.ConsumeIntegralInRange<std::uint32_t>(0, 5);
        im.size_t = in.ConsumeIntegralInRange<std::uint32_t>(0, 5);
        im.samples_per_pixel = in.ConsumeIntegralInRange<std::uint32_t>(0, 4);
        im.pixel_type = static_cast<core::PixelType>(in.ConsumeIntegralInRange(0, 11));
        if (in.ConsumeBool()) im.physical_size.x = in.ConsumeFloatingPoint<double>();
        im.acquired_at = maybe_text(in);
        for (int c = in.ConsumeIntegralInRange(0, 3); c > 0; --c) {
            core::ChannelInfo ch;
            ch.name = maybe_text(in);
            ch.fluorophore = maybe_text(in);
            if (in.ConsumeBool()) ch.emission_nm = in.ConsumeFloatingPoint<double>();
            ch.color = maybe_text(in);
            im.channels.push_back(ch);
        }
        if (in.ConsumeBool())
            im.objective =
                core::ObjectiveInfo{maybe_text(in), std::nullopt, std::nullopt, maybe_text(in)};
        info.images.push_back(im);
    }
    for (int i = in.ConsumeIntegralInRange(0, 2); i > 0; --i) {
        core::TableInfo t;
        t.name = maybe_text(in);
        t.row_count = in.ConsumeIntegral<std::uint64_t>();
        for (int c = in.ConsumeIntegralInRange(0, 4); c > 0; --c)
            t.columns.push_back(core::ColumnInfo{
                0, in.ConsumeRandomLengthString(10), maybe_text(in), "float32", {}, {}, {}});
        t.extra["acquisition_start"] = core::json::Value(in.ConsumeRandomLengthString(25));
        info.tables.push_back(t);
    }
    for (int i = in.ConsumeIntegralInRange(0, 2); i > 0; --i) {
        core::TraceInfo t;
        t.name = maybe_text(in);
        t.sample_rate_hz = in.ConsumeFloatingPoint<double>();
        t.sample_count = in.ConsumeIntegral<std::uint64_t>();
        t.sweep_count = in.ConsumeIntegral<std::uint32_t>();
        t.channels.push_back(core::SignalChannelInfo{
            0, in.ConsumeRandomLengthString(10), maybe_text(in), "int16", 1, 0, {}});
        info.traces.push_back(t);
    }
    return info;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const core::FileInfo info = random_info(in);
    core::Experiment e;
    if (in.ConsumeBool())
        e.sample = core::Sample{maybe_text(in), maybe_text(in), maybe_text(in),
                                maybe_text(in), maybe_text(in), maybe_text(in)};
    if (in.ConsumeBool()) {
        e.acquisition = core::Acquisition{};
        e.acquisition->started_at = maybe_text(in);
        e.acquisition->operator_ = maybe_text(in);
        e.acquisition->comment = maybe_text(in);
    }
    ex::ExplainReport report = ex::explain(info);
    bool tables = false;
    for (const auto topic : ex::question_topics(in.ConsumeRandomLengthString(30), tables))
        report.answers.push_back(ex::describe_experiment(e, info, tables, topic));
    for (const auto topic : {"channels", "ms_levels", "acquired", "instrument", "comment"})
        report.answers.push_back(ex::describe_experiment(e, info, tables, topic));
    const std::string text = tarnwhistle::native::explain_output::report_text(report);
    if (!core::text::is_valid_utf8(text) || !core::json::parse(text)) std::abort();
    return 0;
}
