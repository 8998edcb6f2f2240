#include "quant/plan.hpp"

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/number_parse.hpp"
#include "core/text/ascii.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::quant::extract {

std::string_view polarity_name(Polarity polarity) {
    return polarity == Polarity::Positive ? "positive" : "negative";
}

namespace {

std::optional<double> parse_side(std::string_view text) {
    return core::parse_double(core::text::trim_white_space(text),
                              core::NumberSyntax{.plus_sign = true, .inf_nan = true});
}

} // namespace

std::optional<Transition> parse_transition(std::string_view text) {
    std::size_t sep = text.find('>');
    if (sep == std::string_view::npos) sep = text.find('/');
    if (sep == std::string_view::npos) return std::nullopt;
    const auto q1 = parse_side(text.substr(0, sep));
    const auto q3 = parse_side(text.substr(sep + 1));
    if (!q1 || !q3) return std::nullopt;
    return Transition{*q1, *q3};
}

core::Result<ExtractionPlan> resolve_chromatogram_query(const api::ChromatogramSelection& q) {
    ExtractionPlan plan;
    if (q.tic) plan.targets.emplace_back(Tic{});
    if (q.bpc) plan.targets.emplace_back(Bpc{});
    for (double mz : q.mz)
        plan.targets.emplace_back(Xic{mz});
    for (const std::string& text : q.transitions) {
        const auto t = parse_transition(text);
        if (!t)
            return core::fail(
                core::error::usage_error(fmt::format("transition {}: expected \"Q1>Q3\"", text)));
        plan.targets.emplace_back(*t);
    }
    for (std::uint32_t trace : q.traces)
        plan.targets.emplace_back(TraceTarget{trace, q.channel});
    if (q.traces.empty() && q.channel) plan.targets.emplace_back(TraceTarget{0, q.channel});

    if (q.da)
        plan.xic_tolerance = {false, *q.da};
    else if (q.ppm)
        plan.xic_tolerance = {true, *q.ppm};
    plan.transition_tol = q.transition_tol.value_or(0.5);
    plan.precursor_tol = q.precursor_tol.value_or(0.5);
    plan.precursor = q.precursor;
    plan.rt_range = q.rt_range;
    plan.mz_range = q.mz_range;
    plan.ms_level = q.ms_level;
    plan.run = q.run;
    plan.scan_filter = q.scan_filter;
    plan.profile = q.profile;
    plan.sweep = q.sweep.value_or(0);

    if (q.polarity) {
        const std::string p = core::text::to_ascii_lower(*q.polarity);
        if (p == "+" || p == "pos" || p == "positive")
            plan.polarity = Polarity::Positive;
        else if (p == "-" || p == "neg" || p == "negative")
            plan.polarity = Polarity::Negative;
        else
            return core::fail(core::error::usage_error(
                fmt::format("unknown polarity `{}`: use positive or negative", *q.polarity)));
    }
    if (q.aggregate && *q.aggregate != "sum") {
        if (*q.aggregate != "max")
            return core::fail(core::error::usage_error(
                fmt::format("aggregate {}: use sum or max", *q.aggregate)));
        plan.aggregate_max = true;
    }
    return plan;
}

} // namespace tarnwhistle::quant::extract
