#include "core/json/reader.hpp"

#include <array>
#include <charconv>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "core/text/utf16.hpp"
#include "core/text/utf8_decode.hpp"

namespace tarnwhistle::core::json {
namespace {

constexpr char kEndOfInput[] = "unexpected end of input";
constexpr char kInvalidNumber[] = "invalid number";

// Byte classes inside a string.
enum : std::uint8_t { kPlain, kQuote, kBackslash, kControl, kNonAscii };

constexpr std::array<std::uint8_t, 256> make_string_classes() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 0x20; ++c)
        t[static_cast<std::size_t>(c)] = kControl;
    for (int c = 0x80; c < 0x100; ++c)
        t[static_cast<std::size_t>(c)] = kNonAscii;
    t['"'] = kQuote;
    t['\\'] = kBackslash;
    return t;
}
constexpr std::array<std::uint8_t, 256> kStringClass = make_string_classes();

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Four hexadecimal digits at p: their value, -1 when one is no hex digit, -2 when the input ends.
int read_hex4(const char* p, const char* end) {
    int v = 0;
    for (int i = 0; i < 4; ++i, ++p) {
        if (p == end) return -2;
        const char c = *p;
        int d = 0;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return -1;
        v = v * 16 + d;
    }
    return v;
}

// Whether a float literal that from_chars found out of range is too large (rather than too
// small): the decimal exponent of its first significant digit is then positive.
bool literal_overflows(const char* int_begin, const char* int_end, const char* end) {
    std::int64_t lead = 0;
    const char* p = int_begin;
    if (int_end - int_begin > 1 || *int_begin != '0') {
        lead = int_end - int_begin - 1;
        p = int_end;
    } else {
        p = int_end;
        if (p < end && *p == '.') ++p;
        std::int64_t zeros = 0;
        while (p < end && *p == '0')
            ++zeros, ++p;
        lead = -zeros - 1;
    }
    while (p < end && *p != 'e' && *p != 'E')
        ++p;
    std::int64_t exp = 0;
    if (p < end) {
        ++p;
        const bool neg = *p == '-';
        if (*p == '-' || *p == '+') ++p;
        for (; p < end; ++p)
            exp = std::min<std::int64_t>(exp * 10 + (*p - '0'), 1'000'000'000);
        if (neg) exp = -exp;
    }
    return lead + exp >= 0;
}

} // namespace

std::string ParseError::text() const {
    return fmt::format("{} at line {} column {}", message, position.line, position.column);
}

Position Reader::position_at(std::size_t offset) const {
    return Position{line_, offset - line_start_ + 1};
}

ParseError Reader::error_at(Position where, std::string message) const {
    return ParseError{std::move(message), where};
}

tl::unexpected<ParseError> Reader::fail_at(std::size_t offset, std::string_view message) {
    failed_ = true;
    error_ = ParseError{std::string(message), position_at(offset)};
    return tl::unexpected<ParseError>(error_);
}

bool Reader::bad(const char* at, const char* message) {
    bad_at_ = static_cast<std::size_t>(at - input_.data());
    bad_message_ = message;
    return false;
}

void Reader::skip_whitespace() {
    const std::size_t n = input_.size();
    while (pos_ < n) {
        const char c = input_[pos_];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++pos_;
        } else if (c == '\n') {
            ++pos_;
            ++line_;
            line_start_ = pos_;
        } else {
            break;
        }
    }
}

void Reader::after_value() {
    if (depth_ == 0) {
        expect_ = Expect::Done;
        return;
    }
    const std::size_t top = depth_ - 1;
    const bool object = (object_bits_[top / 64] >> (top % 64)) & 1u;
    expect_ = object ? Expect::CommaOrEndObject : Expect::CommaOrEndArray;
}

ParseResult<Token> Reader::push(Token& t, bool object) {
    if (depth_ == kMaxDepth) return fail_at(pos_, fmt::format("nesting deeper than {}", kMaxDepth));
    ++pos_;
    const std::size_t level = depth_++;
    const std::uint64_t bit = std::uint64_t{1} << (level % 64);
    if (object)
        object_bits_[level / 64] |= bit;
    else
        object_bits_[level / 64] &= ~bit;
    t.kind = object ? TokenKind::BeginObject : TokenKind::BeginArray;
    expect_ = object ? Expect::KeyOrEndObject : Expect::ValueOrEndArray;
    return t;
}

ParseResult<Token> Reader::pop(Token& t) {
    t.position = position_at(pos_);
    ++pos_;
    --depth_;
    after_value();
    return t;
}

ParseResult<Token> Reader::next() {
    if (failed_) return tl::unexpected<ParseError>(error_);
    Token t;
    skip_whitespace();
    const bool at_end = pos_ == input_.size();
    const char c = at_end ? '\0' : input_[pos_];
    switch (expect_) {
    case Expect::Value:
        return read_value(t);
    case Expect::ValueOrEndArray:
        if (c == ']') {
            t.kind = TokenKind::EndArray;
            return pop(t);
        }
        return read_value(t);
    case Expect::CommaOrEndArray:
        if (c == ',' && !at_end) {
            ++pos_;
            skip_whitespace();
            return read_value(t);
        }
        if (c == ']' && !at_end) {
            t.kind = TokenKind::EndArray;
            return pop(t);
        }
        return fail_at(pos_, at_end ? kEndOfInput : "expected ',' or ']'");
    case Expect::KeyOrEndObject:
        if (c == '}' && !at_end) {
            t.kind = TokenKind::EndObject;
            return pop(t);
        }
        return read_key(t);
    case Expect::CommaOrEndObject:
        if (c == ',' && !at_end) {
            ++pos_;
            skip_whitespace();
            return read_key(t);
        }
        if (c == '}' && !at_end) {
            t.kind = TokenKind::EndObject;
            return pop(t);
        }
        return fail_at(pos_, at_end ? kEndOfInput : "expected ',' or '}'");
    case Expect::Done:
        if (at_end) {
            t.position = position_at(pos_);
            return t;
        }
        return fail_at(pos_, "trailing characters");
    }
    return fail_at(pos_, "expected value");
}

ParseResult<Token> Reader::read_key(Token& t) {
    if (pos_ == input_.size()) return fail_at(pos_, kEndOfInput);
    if (input_[pos_] != '"') return fail_at(pos_, "key must be a string");
    t.position = position_at(pos_);
    if (!read_string(t.text)) return fail_at(bad_at_, bad_message_);
    skip_whitespace();
    if (pos_ == input_.size()) return fail_at(pos_, kEndOfInput);
    if (input_[pos_] != ':') return fail_at(pos_, "expected ':'");
    ++pos_;
    t.kind = TokenKind::Key;
    expect_ = Expect::Value;
    return t;
}

ParseResult<Token> Reader::read_value(Token& t) {
    if (pos_ == input_.size()) return fail_at(pos_, kEndOfInput);
    t.position = position_at(pos_);
    bool ok = true;
    switch (input_[pos_]) {
    case '{':
        return push(t, true);
    case '[':
        return push(t, false);
    case '"':
        t.kind = TokenKind::String;
        ok = read_string(t.text);
        break;
    case 't':
        t.kind = TokenKind::Bool;
        t.boolean = true;
        ok = read_literal("true");
        break;
    case 'f':
        t.kind = TokenKind::Bool;
        ok = read_literal("false");
        break;
    case 'n':
        t.kind = TokenKind::Null;
        ok = read_literal("null");
        break;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        ok = read_number(t);
        break;
    default:
        return fail_at(pos_, "expected value");
    }
    if (!ok) return fail_at(bad_at_, bad_message_);
    after_value();
    return t;
}

bool Reader::read_literal(std::string_view word) {
    const char* p = input_.data() + pos_;
    const char* end = input_.data() + input_.size();
    for (char w : word) {
        if (p == end) return bad(p, kEndOfInput);
        if (*p != w) return bad(p, "invalid literal");
        ++p;
    }
    pos_ += word.size();
    return true;
}

bool Reader::read_number(Token& t) {
    const char* const start = input_.data() + pos_;
    const char* const end = input_.data() + input_.size();
    const char* p = start;
    const bool negative = *p == '-';
    if (negative) ++p;
    const char* const int_begin = p;
    if (p == end) return bad(p, kEndOfInput);
    if (*p == '0') {
        ++p;
        if (p < end && is_digit(*p)) return bad(p, kInvalidNumber); // leading zero
    } else if (is_digit(*p)) {
        while (p < end && is_digit(*p))
            ++p;
    } else {
        return bad(p, kInvalidNumber);
    }
    const char* const int_end = p;
    bool is_float = false;
    if (p < end && *p == '.') {
        ++p;
        if (p == end) return bad(p, kEndOfInput);
        if (!is_digit(*p)) return bad(p, kInvalidNumber);
        while (p < end && is_digit(*p))
            ++p;
        is_float = true;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-')) ++p;
        if (p == end) return bad(p, kEndOfInput);
        if (!is_digit(*p)) return bad(p, kInvalidNumber);
        while (p < end && is_digit(*p))
            ++p;
        is_float = true;
    }
    pos_ = static_cast<std::size_t>(p - input_.data());

    if (!is_float) {
        std::uint64_t magnitude = 0;
        bool overflow = false;
        for (const char* q = int_begin; q < int_end && !overflow; ++q)
            overflow =
                __builtin_mul_overflow(magnitude, 10u, &magnitude) ||
                __builtin_add_overflow(magnitude, static_cast<unsigned>(*q - '0'), &magnitude);
        constexpr std::uint64_t kMinInt64Magnitude = std::uint64_t{1} << 63;
        if (!overflow && !negative) {
            t.kind = TokenKind::UInt;
            t.u = magnitude;
            return true;
        }
        if (!overflow && magnitude <= kMinInt64Magnitude) {
            t.kind = TokenKind::Int;
            t.i = magnitude == kMinInt64Magnitude ? std::numeric_limits<std::int64_t>::min()
                                                  : -static_cast<std::int64_t>(magnitude);
            return true;
        }
        // Beyond 64 bits: read as the nearest float below.
    }
    t.kind = TokenKind::Float;
    const auto r = std::from_chars(start, p, t.f);
    if (r.ec == std::errc::result_out_of_range) {
        if (literal_overflows(int_begin, int_end, p)) return bad(start, "number out of range");
        t.f = negative ? -0.0 : 0.0;
    } else if (r.ec != std::errc() || r.ptr != p) {
        return bad(start, kInvalidNumber);
    }
    return true;
}

bool Reader::read_escape(const char*& p) {
    const char* const end = input_.data() + input_.size();
    if (end - p < 2) return bad(end, kEndOfInput);
    char simple = 0;
    switch (p[1]) {
    case '"':
        simple = '"';
        break;
    case '\\':
        simple = '\\';
        break;
    case '/':
        simple = '/';
        break;
    case 'b':
        simple = '\b';
        break;
    case 'f':
        simple = '\f';
        break;
    case 'n':
        simple = '\n';
        break;
    case 'r':
        simple = '\r';
        break;
    case 't':
        simple = '\t';
        break;
    case 'u':
        break;
    default:
        return bad(p, "invalid escape");
    }
    if (simple != 0) {
        scratch_.push_back(simple);
        p += 2;
        return true;
    }
    const int unit = read_hex4(p + 2, end);
    if (unit == -2) return bad(end, kEndOfInput);
    if (unit < 0) return bad(p, "invalid \\u escape");
    auto cp = static_cast<std::uint32_t>(unit);
    if (cp >= 0xDC00 && cp <= 0xDFFF) return bad(p, "lone surrogate in \\u escape");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        const int low = end - p >= 8 && p[6] == '\\' && p[7] == 'u' ? read_hex4(p + 8, end) : -1;
        if (low < 0xDC00 || low > 0xDFFF) return bad(p, "lone surrogate in \\u escape");
        cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
        p += 6;
    }
    text::append_utf8(scratch_, cp);
    p += 6;
    return true;
}

bool Reader::read_string(std::string_view& out) {
    const char* const end = input_.data() + input_.size();
    const char* p = input_.data() + pos_ + 1;
    const char* run = p;
    bool escaped = false;
    for (;;) {
        if (p == end) return bad(p, kEndOfInput);
        const auto cls = kStringClass[static_cast<unsigned char>(*p)];
        if (cls == kPlain) {
            ++p;
        } else if (cls == kQuote) {
            break;
        } else if (cls == kNonAscii) {
            const auto decoded =
                text::decode_utf8_at(std::string_view(p, static_cast<std::size_t>(end - p)), 0);
            if (!decoded) return bad(p, "invalid UTF-8 in string");
            p += decoded->length;
        } else if (cls == kControl) {
            return bad(p, "control character in string");
        } else {
            if (!escaped) scratch_.clear();
            escaped = true;
            scratch_.append(run, p);
            if (!read_escape(p)) return false;
            run = p;
        }
    }
    if (escaped) {
        scratch_.append(run, p);
        out = scratch_;
    } else {
        out = std::string_view(run, static_cast<std::size_t>(p - run));
    }
    pos_ = static_cast<std::size_t>(p + 1 - input_.data());
    return true;
}

ParseResult<void> Reader::skip_value() {
    auto first = next();
    if (!first) return tl::unexpected<ParseError>(first.error());
    if (first->kind != TokenKind::BeginObject && first->kind != TokenKind::BeginArray) return {};
    const std::size_t outer = depth_ - 1;
    while (depth_ > outer) {
        auto t = next();
        if (!t) return tl::unexpected<ParseError>(t.error());
    }
    return {};
}

} // namespace tarnwhistle::core::json
