#include "core/trace/trace_keys.hpp"

#include <array>
#include <climits>
#include <cmath>
#include <utility>

#include "core/text/ascii.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::core::trace {

namespace {

constexpr std::array<std::pair<std::string_view, double>, 20> kTimeUnits{{
    {"s", 1.0},
    {"sec", 1.0},
    {"secs", 1.0},
    {"second", 1.0},
    {"seconds", 1.0},
    {"ms", 0.001},
    {"msec", 0.001},
    {"millisecond", 0.001},
    {"milliseconds", 0.001},
    {"us", 0.000001},
    {"\xC2\xB5s", 0.000001}, // the micro sign U+00B5
    {"microsecond", 0.000001},
    {"microseconds", 0.000001},
    {"min", 60.0},
    {"mins", 60.0},
    {"minute", 60.0},
    {"minutes", 60.0},
    {"h", 3600.0},
    {"hour", 3600.0},
    {"hours", 3600.0},
}};

const json::Array* array_entry(const ExtraMap& extra, std::string_view key) {
    const auto it = extra.find(key);
    return it == extra.end() ? nullptr : it->second.as_array();
}

// 10^n by repeated squaring; a negative n gives the reciprocal.
double power_of_ten(int n) {
    double result = 1.0;
    double base = 10.0;
    unsigned k =
        n < 0 ? static_cast<unsigned>(-static_cast<long long>(n)) : static_cast<unsigned>(n);
    while (k != 0) {
        if ((k & 1u) != 0) result *= base;
        k >>= 1;
        if (k != 0) base *= base;
    }
    return n < 0 ? 1.0 / result : result;
}

} // namespace

std::optional<double> parse_time_unit(std::string_view word) {
    const std::string lower = text::to_ascii_lower(text::trim_white_space(word));
    for (const auto& [name, factor] : kTimeUnits)
        if (name == lower) return factor;
    return std::nullopt;
}

std::uint64_t sweep_fields(const TraceInfo& trace, std::uint32_t sweep) {
    if (const json::Array* counts = array_entry(trace.extra, "sweep_sample_counts")) {
        std::uint64_t count = 0;
        if (sweep < counts->size() && (*counts)[sweep].get_u64(count)) return count;
    }
    return trace.sample_count;
}

std::optional<double> sweep_start_s(const TraceInfo& trace, std::uint32_t sweep) {
    if (trace.sweep_count < 2) return trace.start_s;
    if (const json::Array* starts = array_entry(trace.extra, "sweep_starts_s")) {
        double start = 0.0;
        if (sweep < starts->size() && (*starts)[sweep].get_f64(start)) return start;
    }
    return std::nullopt;
}

const JsonValue* axis_entry(const ExtraMap& extra) {
    const auto it = extra.find("axis");
    return it == extra.end() ? nullptr : &it->second;
}

double decimal_exponent(std::optional<double> value) {
    if (!value) return 0.0;
    const double x = *value;
    if (x == 0.0 || !std::isfinite(x)) return x;
    const double e_real = std::floor(std::log10(std::fabs(x)));
    const int e = e_real < INT_MIN   ? INT_MIN
                  : e_real > INT_MAX ? INT_MAX
                                     : static_cast<int>(e_real);
    if (e < -289 || e > 311) return x;
    const double p = power_of_ten(11 - e);
    const double y = x * p;
    const double rounded = std::trunc(y + std::copysign(0.49999999999999994, y)) / p;
    return std::isfinite(rounded) ? rounded : x;
}

} // namespace tarnwhistle::core::trace
