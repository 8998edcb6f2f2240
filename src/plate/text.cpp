#include "plate/text.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/number_parse.hpp"
#include "core/source/lossy_utf8.hpp"
#include "core/text/ascii.hpp"
#include "core/text/single_byte.hpp"
#include "core/text/utf16.hpp"
#include "core/text/utf8_decode.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::plate::text {

using sheet::Delimiter;
using sheet::SheetCell;
using sheet::SheetRow;
using sheet::TextEncoding;

namespace {

std::string_view as_chars(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The input ends inside a multi-byte character that is well formed so far.
bool is_cut_character(std::string_view rest) {
    const auto lead = static_cast<std::uint8_t>(rest[0]);
    std::size_t need = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        need = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        need = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        need = 4;
    if (need == 0 || rest.size() >= need) return false;
    for (std::size_t i = 1; i < rest.size(); ++i) {
        if ((static_cast<std::uint8_t>(rest[i]) & 0xC0) != 0x80) return false;
    }
    return true;
}

// The next line from `pos`: CR, LF and CR LF each end one line.
std::string_view next_line(std::string_view text, std::size_t& pos) {
    const std::size_t start = pos;
    const std::size_t brk = text.find_first_of("\r\n", start);
    if (brk == std::string_view::npos) {
        pos = text.size();
        return text.substr(start);
    }
    pos = brk + 1;
    if (text[brk] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
    return text.substr(start, brk - start);
}

Delimiter choose_delimiter(std::string_view text) {
    std::size_t tabs = 0, commas = 0, semicolons = 0, pos = 0;
    for (int n = 0; n < 200 && pos < text.size(); ++n) {
        const std::string_view line = next_line(text, pos);
        tabs += line.find('\t') != std::string_view::npos;
        commas += line.find(',') != std::string_view::npos;
        semicolons += line.find(';') != std::string_view::npos;
    }
    if (tabs > 0 && 2 * tabs >= commas) return Delimiter::Tab;
    if (semicolons > commas) return Delimiter::Semicolon;
    return Delimiter::Comma;
}

SheetCell field_cell(std::string field) {
    if (field.empty()) return sheet::EmptyCell{};
    return sheet::TextCell{std::move(field)};
}

std::size_t count_char(std::string_view line, char c) {
    std::size_t n = 0;
    for (const char x : line)
        n += x == c;
    return n;
}

// Fields of one line with double-quote quoting; a field never continues on the next line.
void split_quoted(std::string_view line, char delimiter, SheetRow& row) {
    std::size_t i = 0;
    while (true) {
        std::string field;
        if (i < line.size() && line[i] == '"') {
            // A quoted section: "" is one quote, a lone quote ends it, the rest is kept as is.
            ++i;
            while (i < line.size()) {
                const std::size_t quote = line.find('"', i);
                if (quote == std::string_view::npos) {
                    field.append(line.substr(i));
                    i = line.size();
                    break;
                }
                field.append(line.substr(i, quote - i));
                if (quote + 1 < line.size() && line[quote + 1] == '"') {
                    field += '"';
                    i = quote + 2;
                } else {
                    i = quote + 1;
                    break;
                }
            }
        }
        // Up to the next delimiter, quotes included as they are.
        const std::size_t end = std::min(line.find(delimiter, i), line.size());
        field.append(line.substr(i, end - i));
        row.push_back(field_cell(std::move(field)));
        if (end >= line.size()) return;
        i = end + 1;
    }
}

core::Error too_many_cells() {
    return core::error::unsupported_error(
        fmt::format("a text export of more than {} cells", kMaxTextCells),
        "Plate-reader exports hold a few thousand cells; this file is probably not one.", "plate");
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

std::string key_of(std::string_view key) {
    while (!key.empty() && key.back() == ':')
        key.remove_suffix(1);
    return std::string(trim(key));
}

} // namespace

DecodedText decode_text(std::span<const std::uint8_t> bytes) {
    const std::size_t n = bytes.size();
    if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        return {core::source::lossy_utf8(as_chars(bytes.subspan(3))), TextEncoding::Utf8Bom};
    }
    if (n >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        return {core::text::decode_utf16(bytes.subspan(2), false), TextEncoding::Utf16Le};
    }
    if (n >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        return {core::text::decode_utf16(bytes.subspan(2), true), TextEncoding::Utf16Be};
    }
    if (n >= 8) {
        const std::size_t pairs = std::min<std::size_t>(n, 4096) / 2;
        std::size_t even = 0, odd = 0;
        for (std::size_t i = 0; i < pairs; ++i) {
            even += bytes[2 * i] == 0;
            odd += bytes[2 * i + 1] == 0;
        }
        if (10 * odd > 4 * pairs && 10 * even < pairs) {
            return {core::text::decode_utf16(bytes, false), TextEncoding::Utf16Le};
        }
        if (10 * even > 4 * pairs && 10 * odd < pairs) {
            return {core::text::decode_utf16(bytes, true), TextEncoding::Utf16Be};
        }
    }
    const std::string_view chars = as_chars(bytes);
    std::size_t pos = 0;
    while (pos < chars.size()) {
        const auto decoded = core::text::decode_utf8_at(chars, pos);
        if (decoded) {
            pos += decoded->length;
            continue;
        }
        if (is_cut_character(chars.substr(pos))) {
            return {std::string(chars.substr(0, pos)), TextEncoding::Utf8};
        }
        return {core::text::cp1252_to_string(bytes), TextEncoding::Windows1252};
    }
    return {std::string(chars), TextEncoding::Utf8};
}

core::Result<sheet::SheetSet> parse_delimited(std::span<const std::uint8_t> bytes) {
    DecodedText decoded = decode_text(bytes);
    const std::string_view text = decoded.text;
    const Delimiter delimiter = choose_delimiter(text);
    const char d = delimiter == Delimiter::Tab ? '\t' : delimiter == Delimiter::Comma ? ',' : ';';
    sheet::Sheet sheet;
    std::uint64_t cells = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::string_view line = next_line(text, pos);
        // Rows are sized to their fields, so no cell is allocated twice or left unused.
        const std::size_t fields = count_char(line, d) + 1;
        cells += fields;
        if (cells > kMaxTextCells) return tl::unexpected(too_many_cells());
        SheetRow row;
        row.reserve(fields);
        if (delimiter == Delimiter::Tab) {
            std::size_t start = 0;
            while (true) {
                const std::size_t tab = line.find('\t', start);
                const std::string_view field =
                    line.substr(start, tab == std::string_view::npos ? line.npos : tab - start);
                row.push_back(field_cell(std::string(field)));
                if (tab == std::string_view::npos) break;
                start = tab + 1;
            }
        } else {
            split_quoted(line, d, row);
            row.shrink_to_fit();
        }
        sheet.rows.push_back(std::move(row));
    }
    sheet::SheetSet set;
    set.sheets.push_back(std::move(sheet));
    set.origin = sheet::TextOrigin{decoded.encoding, delimiter};
    return set;
}

std::string_view strip_bom(std::string_view text) {
    while (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    return text;
}

std::string_view trim_start(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto decoded = core::text::decode_utf8_at(text, begin);
        if (!decoded || !core::text::is_white_space(decoded->code_point)) break;
        begin += decoded->length;
    }
    return text.substr(begin);
}

std::string_view trim(std::string_view text) {
    return core::text::trim_white_space(text);
}

std::vector<std::string_view> lines(std::string_view text, std::size_t limit) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (out.size() < limit && pos < text.size()) {
        const std::size_t lf = text.find('\n', pos);
        std::string_view line = text.substr(pos, lf == text.npos ? text.npos : lf - pos);
        if (line.ends_with('\r') && lf != text.npos) line.remove_suffix(1);
        out.push_back(line);
        if (lf == text.npos) break;
        pos = lf + 1;
    }
    return out;
}

std::string squash_fields(const std::vector<SheetRow>& rows, std::size_t row) {
    std::string out;
    for (const std::string& t : sheet::cell_at(rows, row)) {
        if (!out.empty()) out += ' ';
        out += t;
    }
    return out;
}

std::optional<std::pair<std::string, std::string>> row_key_value(const std::vector<SheetRow>& rows,
                                                                 std::size_t row) {
    const std::vector<std::string> texts = sheet::cell_at(rows, row);
    if (texts.size() < 2) return std::nullopt;
    std::string value = texts.back();
    if (value.size() > 2 && value.starts_with("=\"") && value.ends_with('"')) {
        value = value.substr(2, value.size() - 3);
    }
    return std::pair{key_of(texts.front()), std::move(value)};
}

std::vector<std::pair<std::string, std::string>> colon_pairs(const std::vector<SheetRow>& rows,
                                                             std::size_t row) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& t : sheet::cell_at(rows, row)) {
        const std::size_t colon = t.find(':');
        if (colon == std::string::npos) continue;
        const std::string_view key = trim(std::string_view(t).substr(0, colon));
        if (key.empty() || key.size() > 64) continue;
        out.emplace_back(std::string(key),
                         std::string(trim(std::string_view(t).substr(colon + 1))));
    }
    return out;
}

std::optional<std::string>
header_value(const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view name) {
    const std::string wanted = key_of(name);
    for (const auto& [key, value] : pairs) {
        if (!core::text::equals_ignore_ascii_case(key_of(key), wanted)) continue;
        if (trim(value).empty()) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

std::optional<double> leading_number(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && !is_ascii_digit(text[start]))
        ++start;
    if (start == text.size()) return std::nullopt;
    std::size_t end = start;
    while (end < text.size() && (is_ascii_digit(text[end]) || text[end] == '.'))
        ++end;
    while (end > start && text[end - 1] == '.')
        --end;
    return core::parse_double(text.substr(start, end - start));
}

std::optional<double> is_number(std::string_view text) {
    const std::string_view t = trim(text);
    std::string_view rest = t;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    bool digit = false, exponent = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (is_ascii_digit(c)) {
            digit = true;
        } else if (c == '.' && !exponent) {
        } else if ((c == 'e' || c == 'E') && !exponent && digit) {
            exponent = true;
        } else if ((c == '+' || c == '-') && i > 0 && (rest[i - 1] == 'e' || rest[i - 1] == 'E')) {
        } else {
            return std::nullopt;
        }
    }
    if (!digit) return std::nullopt;
    const auto value = core::parse_double(t);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

} // namespace tarnwhistle::plate::text
