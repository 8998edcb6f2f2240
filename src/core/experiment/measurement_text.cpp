#include "core/experiment/measurement_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/text/ascii.hpp"

namespace tarnwhistle::core::experiment {

std::string number_text(double x) {
    if (x == 0 || !std::isfinite(x)) return "0";
    const double magnitude = std::floor(std::log10(std::fabs(x)));
    const int decimals = static_cast<int>(std::clamp(2.0 - magnitude, 0.0, 6.0));
    char buffer[400];
    // glibc prints the exact binary value correctly rounded, ties to even.
    const int n = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, x);
    std::string out(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (out.find('.') != std::string::npos) {
        while (!out.empty() && out.back() == '0')
            out.pop_back();
        if (!out.empty() && out.back() == '.') out.pop_back();
    }
    return out;
}

std::string grouped_integer_text(std::uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string count_text(std::uint64_t n, std::string_view singular, std::string_view plural) {
    if (n == 1) return "1 " + std::string(singular);
    return grouped_integer_text(n) + " " + std::string(plural);
}

std::string length_text(double um) {
    if (um < 0.001) return number_text(um * 10000) + " \u00C5";
    if (um < 0.1) return number_text(um * 1000) + " nm";
    return number_text(um) + " \u00B5m";
}

std::string duration_text(double seconds) {
    if (seconds < 1) return number_text(seconds * 1000) + " ms";
    if (seconds < 120) return number_text(seconds) + " s";
    if (seconds < 7200) return number_text(seconds / 60) + " min";
    return number_text(seconds / 3600) + " h";
}

std::string frequency_text(double hz) {
    if (hz >= 1'000'000) return number_text(hz / 1'000'000) + " MHz";
    if (hz >= 1000) return number_text(hz / 1000) + " kHz";
    return number_text(hz) + " Hz";
}

std::vector<std::string> present_texts(const std::vector<std::optional<std::string_view>>& texts) {
    std::vector<std::string> out;
    for (const auto& t : texts)
        if (t) out.emplace_back(*t);
    return out;
}

std::vector<std::string> first_texts(const std::vector<std::string>& texts, std::size_t n) {
    return {texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(std::min(n, texts.size()))};
}

std::vector<std::string> lowercase_texts(const std::vector<JsonValue>& values) {
    std::vector<std::string> out;
    for (const JsonValue& v : values)
        if (const std::string* s = v.as_string()) out.push_back(text::to_ascii_lower(*s));
    return out;
}

} // namespace tarnwhistle::core::experiment
