#include "fcs/keywords.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/number_parse.hpp"
#include "core/text/quoted.hpp"
#include "core/text/single_byte.hpp"
#include "core/text/utf8_decode.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::fcs::keywords {

namespace {

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// UTF-8 when it is, else Latin-1 (counted).
std::string decode_text(std::span<const std::uint8_t> bytes, std::uint64_t& non_utf8) {
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (core::text::is_valid_utf8(view)) return std::string(view);
    ++non_utf8;
    return core::text::latin1_to_string(bytes);
}

using Token = std::span<const std::uint8_t>;

// Splits at the delimiter; a doubled delimiter inside a token is one literal delimiter when a
// byte follows the pair. Tokens with escapes are copied into `owned`.
std::vector<std::vector<std::uint8_t>> split_tokens(std::span<const std::uint8_t> b,
                                                    std::size_t pos, std::uint8_t d) {
    std::vector<std::vector<std::uint8_t>> tokens;
    const std::size_t len = b.size();
    while (pos < len) {
        if (b[pos] == d) {
            tokens.emplace_back();
            ++pos;
            continue;
        }
        std::vector<std::uint8_t> token;
        bool ended = false;
        while (pos < len) {
            if (b[pos] != d) {
                token.push_back(b[pos++]);
                continue;
            }
            if (pos + 1 < len && b[pos + 1] == d && pos + 2 < len) {
                token.push_back(d);
                pos += 2;
                continue;
            }
            ++pos;
            ended = true;
            break;
        }
        tokens.push_back(std::move(token));
        if (!ended) break;
    }
    return tokens;
}

} // namespace

KeywordList KeywordList::parse(std::span<const std::uint8_t> bytes, std::uint8_t d) {
    KeywordList list;
    const std::size_t start = (!bytes.empty() && bytes[0] == d) ? 1 : 0;
    std::size_t len = bytes.size();
    if (d != 0x00 && d != 0x20) {
        while (len > start && (bytes[len - 1] == 0x00 || bytes[len - 1] == 0x20))
            --len;
    }
    const auto b = bytes.first(len);
    list.unterminated = len <= start || b[len - 1] != d;
    auto tokens = split_tokens(b, start, d);
    std::optional<std::vector<std::uint8_t>> dangling;
    if (tokens.size() % 2 == 1) {
        dangling = std::move(tokens.back());
        tokens.pop_back();
    }
    list.entries_.reserve(tokens.size() / 2);
    for (std::size_t i = 0; i + 1 < tokens.size(); i += 2) {
        const auto& key = tokens[i];
        const auto& value = tokens[i + 1];
        if (key.empty()) {
            ++list.empty_count;
            continue;
        }
        if (value.empty()) ++list.empty_count;
        if (std::any_of(key.begin(), key.end(),
                        [](std::uint8_t c) { return c < 0x20 || c > 0x7E; })) {
            ++list.nonprintable_count;
        }
        Entry entry{decode_text(key, list.non_utf8_count), decode_text(value, list.non_utf8_count)};
        auto upper = upper_ascii(entry.key);
        if (list.index_.count(upper) != 0) list.repeated.push_back(entry.key);
        list.index_[std::move(upper)] = list.entries_.size();
        list.entries_.push_back(std::move(entry));
    }
    if (dangling && !dangling->empty()) {
        list.dangling = decode_text(*dangling, list.non_utf8_count);
    }
    return list;
}

std::optional<std::string_view> KeywordList::get(std::string_view name) const {
    const auto it = index_.find(upper_ascii(name));
    if (it == index_.end()) return std::nullopt;
    return std::string_view(entries_[it->second].value);
}

bool KeywordList::contains(std::string_view name) const {
    return index_.count(upper_ascii(name)) != 0;
}

void push_segment_findings(std::vector<core::Finding>& findings, const KeywordList& list,
                           std::string_view label, std::uint64_t offset) {
    using core::Severity;
    auto push = [&](Severity severity, const char* code, std::string message) {
        findings.push_back({severity, code, std::move(message), offset});
    };
    if (list.unterminated) {
        push(Severity::Warning, "text_unterminated",
             fmt::format("{} does not end with the delimiter", label));
    }
    if (list.dangling) {
        push(Severity::Warning, "dangling_keyword",
             fmt::format("{} ends with keyword {} that has no value", label,
                         core::text::quoted(*list.dangling)));
    }
    if (list.empty_count > 0) {
        push(Severity::Warning, "empty_value",
             fmt::format("{} has {} zero-length keywords or values (not permitted by FCS 3.1 "
                         "\u00A73.2.9)",
                         label, list.empty_count));
    }
    if (list.nonprintable_count > 0) {
        push(Severity::Warning, "nonprintable_keyword",
             fmt::format("{} has {} keywords with bytes outside printable ASCII", label,
                         list.nonprintable_count));
    }
    if (list.non_utf8_count > 0) {
        push(Severity::Info, "non_utf8_value",
             fmt::format("{} has {} values that are not UTF-8; read as Latin-1", label,
                         list.non_utf8_count));
    }
    if (!list.repeated.empty()) {
        std::vector<std::string_view> keys;
        for (const auto& key : list.repeated) {
            if (keys.empty() || keys.back() != key) keys.push_back(key);
        }
        push(
            Severity::Warning, "duplicate_keyword",
            fmt::format("{} repeats keywords (last value wins): {}", label, fmt::join(keys, ", ")));
    }
}

std::string_view trim(std::string_view value) {
    return core::text::trim_white_space(value);
}

std::optional<std::uint64_t> parse_unsigned(std::string_view value) {
    return core::parse_integer<std::uint64_t>(trim(value));
}

namespace {

// A decimal number: optional sign, digits with an optional point (a digit on some side), an
// optional exponent. Nothing else.
bool is_decimal_syntax(std::string_view t) {
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9')
        ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t exp = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i, ++exp;
        if (exp == 0) return false;
    }
    return i == t.size();
}

} // namespace

std::optional<double> parse_decimal(std::string_view text, bool allow_words) {
    if (allow_words) {
        const auto value = core::parse_double(text, {.plus_sign = true, .inf_nan = true});
        if (value && !is_decimal_syntax(text)) {
            // Only the words for infinity and not-a-number pass besides decimal syntax.
            if (std::isfinite(*value)) return std::nullopt;
        }
        if (value) return value;
        if (is_decimal_syntax(text)) {
            // Beyond the largest double: an infinity of the right sign.
            return text.front() == '-' ? -HUGE_VAL : HUGE_VAL;
        }
        return std::nullopt;
    }
    if (!is_decimal_syntax(text)) return std::nullopt;
    return core::parse_double(text, {.plus_sign = true});
}

std::optional<double> parse_finite(std::string_view value) {
    const auto t = trim(value);
    if (t.empty()) return std::nullopt;
    const auto v = parse_decimal(t, false);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

std::vector<double> number_list(std::string_view value) {
    std::vector<double> out;
    std::size_t pos = 0;
    while (pos <= value.size()) {
        const auto comma = value.find(',', pos);
        const auto piece = value.substr(
            pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
        if (const auto v = parse_finite(piece)) out.push_back(*v);
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    return out;
}

std::optional<DataType> parse_datatype(std::string_view value) {
    const auto t = trim(value);
    if (t.size() != 1) return std::nullopt;
    switch (t[0]) {
    case 'I':
    case 'i':
        return DataType::I;
    case 'F':
    case 'f':
        return DataType::F;
    case 'D':
    case 'd':
        return DataType::D;
    case 'A':
    case 'a':
        return DataType::A;
    default:
        return std::nullopt;
    }
}

char datatype_letter(DataType type) {
    static constexpr char kLetters[] = {'I', 'F', 'D', 'A'};
    return kLetters[static_cast<int>(type)];
}

FieldBits parse_bits(std::optional<std::string_view> value) {
    if (!value) return {};
    const auto t = trim(*value);
    if (t == "*") return {FieldBits::Kind::Free, 0};
    if (const auto bits = core::parse_integer<std::uint32_t>(t)) {
        return {FieldBits::Kind::Bits, *bits};
    }
    return {};
}

std::optional<std::string> parameter_text(const KeywordList& list, std::uint32_t n,
                                          std::string_view suffix) {
    const auto value = list.get(fmt::format("$P{}{}", n, suffix));
    if (!value) return std::nullopt;
    const auto t = trim(*value);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

FcsParameter parameter(const KeywordList& list, std::uint32_t n) {
    FcsParameter p;
    p.index = n;
    auto raw = [&](std::string_view suffix) { return list.get(fmt::format("$P{}{}", n, suffix)); };
    auto text = [&](std::string_view suffix) { return parameter_text(list, n, suffix); };
    auto finite = [&](std::string_view suffix) -> std::optional<double> {
        const auto v = raw(suffix);
        return v ? parse_finite(*v) : std::nullopt;
    };
    p.name = text("N").value_or("");
    p.long_name = text("S");
    p.bits = parse_bits(raw("B"));
    if (const auto r = raw("R")) {
        p.range = parse_finite(*r);
        p.range_text = std::string(trim(*r));
    }
    if (const auto e = raw("E")) {
        const auto numbers = number_list(*e);
        if (numbers.size() == 2) p.amplification = std::make_pair(numbers[0], numbers[1]);
    }
    p.gain = finite("G");
    p.voltage = finite("V");
    if (const auto l = raw("L")) p.wavelengths = number_list(*l);
    p.filter = text("F");
    p.detector_type = text("T");
    p.power = finite("O");
    p.percent_emitted = finite("P");
    p.display = text("D");
    p.calibration = text("CALIBRATION");
    if (const auto t = raw("DATATYPE")) p.datatype = parse_datatype(*t);
    p.detector = text("DET");
    p.type = text("TYPE");
    p.feature = text("FEATURE");
    p.tag = text("TAG");
    p.analyte = text("ANALYTE");
    return p;
}

std::uint32_t highest_parameter_number(const KeywordList& list) {
    std::uint32_t highest = 0;
    for (const auto& entry : list.entries()) {
        const std::string_view key = entry.key;
        if (key.size() < 3 || key[0] != '$' || (key[1] != 'P' && key[1] != 'p')) continue;
        std::size_t i = 2;
        std::uint64_t n = 0;
        while (i < key.size() && key[i] >= '0' && key[i] <= '9' && n <= UINT32_MAX) {
            n = n * 10 + static_cast<std::uint64_t>(key[i] - '0');
            ++i;
        }
        if (i == 2 || i == key.size() || n > UINT32_MAX) continue;
        highest = std::max(highest, static_cast<std::uint32_t>(n));
    }
    return highest;
}

} // namespace tarnwhistle::fcs::keywords
