#pragma once
// The two quantitation requests, read from the options of an analysis: which chromatograms from
// which scans (shared by both), then what each tool adds. Every field is kept as given; defaults
// and checks belong to the resolution and the analyses.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwhistle::quant {

namespace extract {
enum class Polarity : std::uint8_t { Positive, Negative };
std::string_view polarity_name(Polarity polarity);
} // namespace extract

namespace targets {

// One compound of a targeted method: an XIC, a transition or a detector trace.
struct Compound {
    std::string name{};
    std::optional<double> mz{};
    std::optional<double> q1{};
    std::optional<double> q3{};
    std::optional<double> rt_min{};
    std::optional<double> rt_window_min{};
    std::optional<double> ppm{};
    std::optional<double> da{};
    std::optional<extract::Polarity> polarity{};
    std::optional<std::uint32_t> ms_level{};
    std::optional<double> precursor_mz{};
    std::optional<std::uint32_t> trace{};
    std::optional<std::uint32_t> channel{};
};

} // namespace targets

namespace api {

using Pair = std::pair<double, double>;

struct ChromatogramSelection {
    bool tic = false;
    bool bpc = false;
    std::vector<double> mz{};
    std::optional<double> ppm{};
    std::optional<double> da{};
    std::vector<std::string> transitions{};
    std::optional<double> transition_tol{};
    std::vector<std::uint32_t> traces{};
    std::optional<std::uint32_t> channel{};
    std::optional<std::uint32_t> sweep{};
    std::uint32_t run = 0;
    std::optional<std::uint32_t> ms_level{};
    std::optional<std::string> polarity{};
    std::optional<std::string> scan_filter{};
    std::optional<double> precursor{};
    std::optional<double> precursor_tol{};
    std::optional<Pair> rt_range{};
    std::optional<Pair> mz_range{};
    bool profile = false;
    std::optional<std::string> aggregate{};
};

struct ChromatogramQuery {
    ChromatogramSelection selection{};
    std::optional<std::uint64_t> max_points{};
};

struct PeaksQuery {
    ChromatogramSelection selection{};
    std::optional<std::uint32_t> smooth{};
    std::optional<double> min_snr{};
    std::optional<double> min_height{};
    std::optional<double> min_width{};
    std::optional<std::string> baseline{};
    bool area_seconds = false;
    std::optional<double> rt{};
    std::optional<double> window{};
    std::optional<std::string> pick{};
    std::vector<Pair> integrate{};
    std::vector<Pair> x_range{};
    std::vector<targets::Compound> compounds{};
    bool summary_only = false;
};

} // namespace api

} // namespace tarnwhistle::quant
