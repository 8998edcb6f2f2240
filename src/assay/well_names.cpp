// Well names, row letters, name keys and the short texts messages build from them.

#include <fmt/format.h>

#include "assay/layout.hpp"
#include "assay/roles.hpp"
#include "core/number_parse.hpp"
#include "core/text/unicode_case.hpp"
#include "core/text/utf8_decode.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::assay {

namespace {

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

bool has_white_space(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        auto cp = core::text::decode_utf8_at(text, i);
        if (!cp) {
            ++i;
            continue;
        }
        if (core::text::is_white_space(cp->code_point)) return true;
        i += cp->length;
    }
    return false;
}

} // namespace

namespace layout {

std::string normalize_key(std::string_view text) {
    const std::string_view t = core::text::trim_white_space(text);
    if (t == "+" || t == "-") return std::string(t);
    std::string kept;
    kept.reserve(t.size());
    for (char c : t)
        if (c != ' ' && c != '-' && c != '.' && c != '_') kept += c;
    return core::text::to_lower(kept);
}

std::string row_letters(std::uint32_t row) {
    std::string out;
    std::uint32_t n = row + 1; // the largest row wraps to 0: no letters
    while (n > 0) {
        const std::uint32_t d = (n - 1) % 26;
        out.insert(out.begin(), static_cast<char>('A' + d));
        n = (n - 1) / 26;
    }
    return out;
}

std::string well_name(std::uint32_t row, std::uint32_t column) {
    return fmt::format("{}{}", row_letters(row), std::uint64_t{column} + 1);
}

std::optional<std::uint32_t> parse_row_letters(std::string_view text) {
    const std::string_view t = core::text::trim_white_space(text);
    if (t.empty() || t.size() > 3) return std::nullopt;
    std::uint32_t n = 0;
    for (char c : t) {
        if (!is_ascii_letter(c)) return std::nullopt;
        const char upper = c >= 'a' ? static_cast<char>(c - 32) : c;
        n = n * 26 + static_cast<std::uint32_t>(upper - 'A') + 1;
    }
    return n - 1;
}

std::optional<WellKey> parse_well_name(std::string_view text) {
    const std::string_view t = core::text::trim_white_space(text);
    std::size_t digit = 0;
    while (digit < t.size() && !is_ascii_digit(t[digit]))
        ++digit;
    if (digit == t.size()) return std::nullopt;
    const std::string_view number = t.substr(digit);
    if (number.size() > 4) return std::nullopt;
    std::uint32_t column = 0;
    for (char c : number) {
        if (!is_ascii_digit(c)) return std::nullopt;
        column = column * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (column == 0) return std::nullopt;
    auto row = parse_row_letters(t.substr(0, digit));
    if (!row) return std::nullopt;
    return WellKey{*row, column - 1};
}

std::string well_list(const std::vector<WellKey>& wells) {
    std::string out;
    const std::size_t shown = std::min<std::size_t>(wells.size(), 6);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) out += ", ";
        out += well_name(wells[i].first, wells[i].second);
    }
    if (wells.size() > 6) out += ", …";
    return out;
}

std::string role_argument(std::string_view name, std::string_view role) {
    std::string arg = fmt::format("{}={}", name, role);
    if (has_white_space(name)) return fmt::format("'{}'", arg);
    return arg;
}

} // namespace layout

namespace roles {

std::string short_well_list(const std::vector<WellKey>& wells) {
    return layout::well_list(wells);
}

std::string role_option(std::string_view name, std::string_view word) {
    return layout::role_argument(name, word);
}

} // namespace roles
} // namespace tarnwhistle::assay
