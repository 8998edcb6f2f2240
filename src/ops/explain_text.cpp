#include "ops/explain_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "core/experiment/measurement_text.hpp"
#include "core/text/unicode_case.hpp"
#include "core/text/utf8_decode.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::ops::explain {

namespace {

// Fixed decimals from the exact binary value, ties to even, as printf rounds.
std::string fixed(double x, int decimals) {
    return fmt::format("{:.{}f}", x, decimals);
}

std::string strip_zeros(std::string s) {
    if (s.find('.') == std::string::npos) return s;
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

} // namespace

std::string format_number(double x) {
    return core::experiment::number_text(x);
}

std::string format_two_decimals(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    return strip_zeros(fixed(x, 2));
}

std::string group_thousands(std::uint64_t n) {
    return core::experiment::grouped_integer_text(n);
}

std::string format_duration(double s) {
    if (s == 0) return "0 s";
    const double a = std::fabs(s);
    if (a < 0.001) return format_number(s * 1'000'000) + " \u00b5s";
    if (a < 1) return format_number(s * 1000) + " ms";
    if (a < 120) return format_number(s) + " s";
    if (a < 7200) return format_number(s / 60) + " min";
    if (a < 172800) return format_number(s / 3600) + " h";
    return format_number(s / 86400) + " days";
}

std::string format_length_um(double um) {
    if (um < 0.1) return format_number(um * 1000) + " nm";
    return format_number(um) + " \u00b5m";
}

std::string short_timestamp(std::string_view t) {
    if (t.size() < 19 || t[10] != 'T') return std::string(t);
    // Byte 19 must start a character, so the cut never splits one.
    if (t.size() > 19 && (static_cast<unsigned char>(t[19]) & 0xC0) == 0x80) return std::string(t);
    return std::string(t.substr(0, 10)) + " " + std::string(t.substr(11, 8));
}

std::string count_noun(std::uint64_t n, std::string_view noun) {
    if (n == 1) {
        if (noun.starts_with("region")) return "1 " + std::string(noun);
        return "one " + std::string(noun);
    }
    std::string plural(noun);
    if (noun.ends_with("trum")) {
        plural = std::string(noun.substr(0, noun.size() - 4)) + "tra";
    } else if (noun.ends_with("interest")) {
        plural.clear();
        for (std::size_t i = 0; i < noun.size();) {
            if (noun.substr(i).starts_with("region")) {
                plural += "regions";
                i += 6;
            } else {
                plural += noun[i++];
            }
        }
    } else if (noun.ends_with("copy")) {
        plural = std::string(noun.substr(0, noun.size() - 4)) + "copies";
    } else if (noun.ends_with("s") || noun.ends_with("x")) {
        plural += "es";
    } else {
        plural += "s";
    }
    return group_thousands(n) + " " + plural;
}

std::string_view article(std::string_view phrase) {
    std::size_t at = 0;
    while (at < phrase.size()) {
        const auto cp = core::text::decode_utf8_at(phrase, at);
        if (!cp || !core::text::is_white_space(cp->code_point)) break;
        at += cp->length;
    }
    const std::string_view p = phrase.substr(at);
    if (p.empty()) return "a";
    const char c = static_cast<char>(p[0] >= 'A' && p[0] <= 'Z' ? p[0] - 'A' + 'a' : p[0]);
    if (c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u') {
        if (starts_with_ascii_ci(p, "uni") || starts_with_ascii_ci(p, "one") ||
            starts_with_ascii_ci(p, "eu"))
            return "a";
        return "an";
    }
    for (const std::string_view s : {"fcs", "nd2", "lif", "mrc"}) {
        if (starts_with_ascii_ci(p, s)) return "an";
    }
    if (p[0] == '8') return "an";
    if (p == "11" || p == "18") return "an";
    for (const std::string_view s : {"11 ", "18 ", "11-", "18-"}) {
        if (p.starts_with(s)) return "an";
    }
    return "a";
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += separator;
        out += items[i];
    }
    return out;
}

std::string join_and(const std::vector<std::string>& items) {
    if (items.empty()) return {};
    if (items.size() == 1) return items[0];
    if (items.size() == 2) return items[0] + " and " + items[1];
    const std::vector<std::string> head(items.begin(), items.end() - 1);
    return join(head, ", ") + ", and " + items.back();
}

std::string capitalize(std::string_view text) {
    if (text.empty()) return {};
    const auto cp = core::text::decode_utf8_at(text, 0);
    const std::size_t n = cp ? cp->length : 1;
    return core::text::to_upper(text.substr(0, n)) + std::string(text.substr(n));
}

std::string shell_quote(std::string_view path) {
    const bool safe = !path.empty() && std::all_of(path.begin(), path.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("/._-+,:@%=").find(c) != std::string_view::npos;
    });
    if (safe) return std::string(path);
    std::string out = "'";
    for (const char c : path) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

void dedup_keep_first(std::vector<std::string>& list) {
    std::unordered_set<std::string> seen;
    std::vector<std::string> kept;
    kept.reserve(list.size());
    for (std::string& s : list) {
        if (seen.insert(s).second) kept.push_back(std::move(s));
    }
    list = std::move(kept);
}

std::string collapse_whitespace(std::string_view text) {
    std::string out;
    bool pending = false;
    for (std::size_t at = 0; at < text.size();) {
        const auto cp = core::text::decode_utf8_at(text, at);
        const std::size_t n = cp ? cp->length : 1;
        if (cp && core::text::is_white_space(cp->code_point)) {
            pending = !out.empty();
        } else {
            if (pending) out += ' ';
            pending = false;
            out.append(text.substr(at, n));
        }
        at += n;
    }
    return out;
}

std::string command_safe(std::string_view text) {
    std::string blanked;
    blanked.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto cp = core::text::decode_utf8_at(text, at);
        const std::size_t n = cp ? cp->length : 1;
        const char32_t c = cp ? cp->code_point : U'\uFFFD';
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029)
            blanked += ' ';
        else if (!cp)
            blanked += "\uFFFD";
        else
            blanked.append(text.substr(at, n));
        at += n;
    }
    return collapse_whitespace(blanked);
}

bool shows_zone(std::string_view t) {
    if (t.ends_with('Z')) return true;
    if (t.size() < 20) return false;
    const char sign = t[t.size() - 6];
    return (sign == '+' || sign == '-') && t[t.size() - 3] == ':';
}

std::string whole_number(double x) {
    return fixed(x, 0);
}

std::string size_text(std::uint64_t bytes) {
    if (bytes < 1024) return fmt::format("{} bytes", bytes);
    double v = static_cast<double>(bytes) / 1024;
    static constexpr std::string_view kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    std::size_t unit = 0;
    while (v >= 1024 && unit + 1 < std::size(kUnits)) {
        v /= 1024;
        ++unit;
    }
    return fmt::format("{:.1f} {}", v, kUnits[unit]);
}

} // namespace tarnwhistle::ops::explain
