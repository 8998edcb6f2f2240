#pragma once
// The resolved chromatogram request: the targets to produce and the scan filters of one
// extraction pass.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "quant/api.hpp"

namespace tarnwhistle::quant::extract {

struct XicTolerance {
    bool ppm = true; // false: m/z units
    double value = 10;
    bool operator==(const XicTolerance&) const = default;
};

struct Tic {
    bool operator==(const Tic&) const = default;
};
struct Bpc {
    bool operator==(const Bpc&) const = default;
};
struct Xic {
    double mz = 0;
    bool operator==(const Xic&) const = default;
};
struct Transition {
    double q1 = 0;
    double q3 = 0;
    bool operator==(const Transition&) const = default;
};
struct TraceTarget {
    std::uint32_t trace = 0;
    std::optional<std::uint32_t> channel{};
    bool operator==(const TraceTarget&) const = default;
};
using ChromatogramTarget = std::variant<Tic, Bpc, Xic, Transition, TraceTarget>;

struct ExtractionPlan {
    XicTolerance xic_tolerance{};
    std::optional<double> precursor{};
    std::optional<api::Pair> rt_range{};
    std::optional<api::Pair> mz_range{};
    std::vector<ChromatogramTarget> targets{};
    std::optional<std::string> scan_filter{};
    std::optional<std::uint32_t> ms_level{};
    double transition_tol = 0.5;
    double precursor_tol = 0.5;
    std::uint32_t run = 0;
    std::uint32_t sweep = 0;
    bool profile = false;
    bool aggregate_max = false;
    std::optional<Polarity> polarity{};
};

// Q1 and Q3 of "Q1>Q3" (or "Q1/Q3"), each side trimmed; none when either side is no number.
std::optional<Transition> parse_transition(std::string_view text);

// The plan of a selection; a transition, polarity or aggregate that does not read is a usage
// error. Values are not range-checked here.
[[nodiscard]] core::Result<ExtractionPlan>
resolve_chromatogram_query(const api::ChromatogramSelection& selection);

} // namespace tarnwhistle::quant::extract
