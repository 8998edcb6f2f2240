#include "lib/analyze.hpp"

#include <fmt/format.h>

#include <array>

#include "assay/analysis.hpp"
#include "assay/data.hpp"
#include "assay/plot.hpp"
#include "core/json/writer.hpp"
#include "core/text/quoted.hpp"
#include "lib/analyze_gate.hpp"
#include "lib/json/requests/assay_request_reader.hpp"

namespace tarnwhistle::native::analyze {

namespace {

namespace cj = core::json;

constexpr std::array<std::string_view, 8> kKinds = {
    "peaks", "chromatogram", "nmr-peaks", "ephys-features", "spikes", "qpcr", "assay", "gate"};

std::string compact(const cj::Value& value) {
    std::string out;
    cj::Writer w(out);
    w.value(value);
    return out;
}

// Removes a member keeping the order of the others (the order shows in the option messages).
std::optional<cj::Value> take(cj::Object& object, std::string_view key) {
    cj::Object rest;
    rest.reserve(object.size());
    std::optional<cj::Value> taken;
    for (cj::Member& m : object) {
        if (!taken && m.key == key)
            taken = std::move(m.value);
        else
            rest.push_back(std::move(m.key), std::move(m.value));
    }
    object = std::move(rest);
    return taken;
}

core::Error not_built(AnalysisKind kind) {
    return core::error::unsupported_error(
        fmt::format("the `{}` analysis", kind_name(kind)),
        "This build does not run it yet; the assay and gate analyses are available.", "batch");
}

core::Result<AnalysisResult> run_assay_kind(const core::FormatRegistry& registry,
                                            const std::string& path, const cj::Value& options) {
    const cj::Object* object = options.as_object();
    if (object == nullptr)
        return core::fail(core::error::usage_error(fmt::format(
            "`assay` options: invalid type: {}, expected a map", json::describe_value(options))));
    TW_TRY(split, split_assay_options(*object));
    TW_TRY(request, json::read_assay_options("assay", split.options));
    TW_TRY(report, assay::data::run_assay(registry, path, request, assay::assay::run));
    std::optional<std::vector<std::uint8_t>> png;
    if (split.plot) {
        TW_TRY(plot, assay::plot::render_assay_plot(report));
        if (plot) {
            // What the picture leaves out is said in the answer it belongs to.
            for (std::string& note : plot->notes)
                report.notes.push_back(std::move(note));
            png = std::move(plot->png);
        }
    }
    return AnalysisResult{std::move(report), std::move(png)};
}

} // namespace

std::string_view kind_name(AnalysisKind kind) {
    return kKinds[static_cast<std::size_t>(kind)];
}

core::Result<AnalysisKind> parse_kind(std::string_view text) {
    for (std::size_t i = 0; i < kKinds.size(); ++i)
        if (kKinds[i] == text) return static_cast<AnalysisKind>(i);
    return core::fail(core::error::usage_error(
        fmt::format("unknown analysis kind {}: one of peaks, chromatogram, nmr-peaks, "
                    "ephys-features, spikes, qpcr, assay, gate",
                    core::text::quoted(text))));
}

cj::ParseResult<cj::Value> parse_options(std::string_view text) {
    return cj::parse(text);
}

core::Result<AssayOptions> split_assay_options(const cj::Object& options) {
    AssayOptions out{options, false};
    if (auto plate = take(out.options, "plate_options"); plate && !plate->is_null()) {
        cj::Object* lifted = plate->as_object();
        if (lifted == nullptr)
            return core::fail(core::error::usage_error(
                fmt::format("`plate_options` must be an object, got {}", compact(*plate))));
        for (cj::Member& m : *lifted) {
            if (out.options.contains(m.key))
                return core::fail(core::error::usage_error(fmt::format(
                    "`{}` is given twice, at the top level and in plate_options", m.key)));
            out.options.push_back(std::move(m.key), std::move(m.value));
        }
    }
    if (auto plot = take(out.options, "plot")) {
        const bool* flag = plot->as_bool();
        if (flag == nullptr)
            return core::fail(core::error::usage_error(
                fmt::format("`plot` must be true or false, got {}", compact(*plot))));
        out.plot = *flag;
    }
    return out;
}

core::Result<AnalysisResult> analyze_file(const core::FormatRegistry& registry,
                                          const std::string& path, AnalysisKind kind,
                                          const cj::Value& options) {
    if (kind == AnalysisKind::Assay) return run_assay_kind(registry, path, options);
    if (kind == AnalysisKind::Gate) {
        TW_TRY(report, run_gate_kind(path, options));
        return AnalysisResult{std::move(report), std::nullopt};
    }
    return core::fail(not_built(kind));
}

core::Result<AnalysisOutput> analyze_dataset(AnalysisKind kind, const cj::Value&,
                                             const core::Dataset&, const core::FileInfo&) {
    if (kind == AnalysisKind::Qpcr || kind == AnalysisKind::Assay || kind == AnalysisKind::Gate)
        return core::fail(core::error::usage_error(
            fmt::format("analysis {} opens its file itself: give it a path",
                        core::text::quoted(kind_name(kind)))));
    return core::fail(not_built(kind));
}

} // namespace tarnwhistle::native::analyze
