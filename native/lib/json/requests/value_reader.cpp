#include "lib/json/requests/value_reader.hpp"

#include <limits>

#include <fmt/format.h>

#include "core/json/parse.hpp"
#include "core/json/writer.hpp"

namespace tarnwhistle::native::json {
namespace {

constexpr std::string_view kString = "a string";
constexpr std::string_view kSequence = "a sequence";
constexpr std::string_view kBoolean = "a boolean";
constexpr std::string_view kMap = "a map";

// The reader's own words for a few faults, and the request's words for them.
constexpr std::string_view kReaderEnd = "unexpected end of input";
constexpr std::string_view kReaderDepth = "nesting deeper than";

tl::unexpected<ParseError> failure(ParseError e) {
    return tl::unexpected<ParseError>(std::move(e));
}

// A text the way a fault quotes it: between double quotes, with quote, backslash and control
// characters escaped.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
            else
                out += c;
        }
    }
    out += '"';
    return out;
}

// The reader's fault in the request's words. The reader places an early end one byte past the
// text; a fault names the last byte read instead.
ParseError translated(ParseError e) {
    if (e.message == kReaderEnd) {
        e.message = "EOF while parsing a value";
        if (e.position.column > 0) --e.position.column;
    } else if (e.message.starts_with(kReaderDepth)) {
        e.message = "recursion limit exceeded";
    }
    return e;
}

} // namespace

std::string describe_token(const Token& t) {
    switch (t.kind) {
    case TokenKind::Null:
        return "null";
    case TokenKind::Bool:
        return t.boolean ? "boolean `true`" : "boolean `false`";
    case TokenKind::Int:
        return fmt::format("integer `{}`", t.i);
    case TokenKind::UInt:
        return fmt::format("integer `{}`", t.u);
    case TokenKind::Float: {
        std::string digits;
        core::json::append_double(digits, t.f);
        return fmt::format("floating point `{}`", digits);
    }
    case TokenKind::String:
        return "string " + quoted(t.text);
    case TokenKind::BeginArray:
        return "sequence";
    case TokenKind::BeginObject:
        return "map";
    case TokenKind::Key:
        return "key " + quoted(t.text);
    case TokenKind::EndArray:
    case TokenKind::EndObject:
    case TokenKind::End:
        break;
    }
    return "end of value";
}

ParseError ValueReader::fault(std::string message) const {
    core::json::Position p = reader_.position();
    if (p.column > 0) --p.column; // the last byte read, not the next one
    return reader_.error_at(p, std::move(message));
}

ParseError ValueReader::fault_at(const Token& token, std::string message) const {
    return reader_.error_at(token.position, std::move(message));
}

ParseError ValueReader::invalid_type(const Token& found, std::string_view expected) const {
    return fault(fmt::format("invalid type: {}, expected {}", describe_token(found), expected));
}

ParseError ValueReader::invalid_value(const Token& found, std::string_view expected) const {
    return fault(fmt::format("invalid value: {}, expected {}", describe_token(found), expected));
}

ParseResult<Token> ValueReader::next() {
    auto t = reader_.next();
    if (!t) return failure(translated(std::move(t).error()));
    return t;
}

template <class T>
ParseResult<void> ValueReader::read_optional(const Token& first, std::optional<T>& out) {
    if (first.kind == TokenKind::Null) {
        out.reset();
        return {};
    }
    return read(first, out.emplace());
}

template <class T>
ParseResult<void> ValueReader::read_sequence(const Token& first, std::vector<T>& out) {
    if (first.kind != TokenKind::BeginArray) return failure(invalid_type(first, kSequence));
    out.clear();
    for (;;) {
        auto t = next();
        if (!t) return failure(std::move(t).error());
        if (t->kind == TokenKind::EndArray) return {};
        auto r = read(*t, out.emplace_back());
        if (!r) return r;
    }
}

ParseResult<void> ValueReader::read(const Token& first, std::string& out) {
    if (first.kind != TokenKind::String) return failure(invalid_type(first, kString));
    out.assign(first.text);
    return {};
}

ParseResult<void> ValueReader::read(const Token& first, std::optional<std::string>& out) {
    return read_optional(first, out);
}

ParseResult<void> ValueReader::read(const Token& first, std::vector<std::string>& out) {
    return read_sequence(first, out);
}

ParseResult<void> ValueReader::read(const Token& first, bool& out) {
    if (first.kind != TokenKind::Bool) return failure(invalid_type(first, kBoolean));
    out = first.boolean;
    return {};
}

template <class U>
ParseResult<void> ValueReader::read_unsigned(const Token& first, U& out,
                                             std::string_view expected) {
    if (first.kind == TokenKind::Int) return failure(invalid_value(first, expected));
    if (first.kind != TokenKind::UInt) return failure(invalid_type(first, expected));
    if (first.u > std::numeric_limits<U>::max()) return failure(invalid_value(first, expected));
    out = static_cast<U>(first.u);
    return {};
}

ParseResult<void> ValueReader::read(const Token& first, std::uint32_t& out) {
    return read_unsigned(first, out, "u32");
}

ParseResult<void> ValueReader::read(const Token& first, std::optional<std::uint32_t>& out) {
    return read_optional(first, out);
}

ParseResult<void> ValueReader::read(const Token& first, std::uint64_t& out) {
    return read_unsigned(first, out, "u64");
}

ParseResult<void> ValueReader::read(const Token& first, std::optional<std::uint64_t>& out) {
    return read_optional(first, out);
}

ParseResult<void> ValueReader::read(const Token& first, std::vector<std::uint32_t>& out) {
    return read_sequence(first, out);
}

ParseResult<void> ValueReader::read(const Token& first, core::json::Object& out) {
    if (first.kind != TokenKind::BeginObject) return failure(invalid_type(first, kMap));
    // The tree is built without recursion, under the reader's depth cap.
    auto v = core::json::read_value(reader_, first);
    if (!v) return failure(translated(std::move(v).error()));
    out = std::move(*v->as_object());
    return {};
}

ParseResult<void> ValueReader::read(const Token& first, std::optional<double>& out) {
    switch (first.kind) {
    case TokenKind::Null:
        out.reset();
        return {};
    case TokenKind::Int:
        out = static_cast<double>(first.i);
        return {};
    case TokenKind::UInt:
        out = static_cast<double>(first.u);
        return {};
    case TokenKind::Float:
        out = first.f;
        return {};
    default:
        return failure(invalid_type(first, "f64"));
    }
}

ParseResult<void> ValueReader::read(const Token& first, std::optional<std::int32_t>& out) {
    constexpr std::string_view kI32 = "i32";
    if (first.kind == TokenKind::Null) {
        out.reset();
        return {};
    }
    if (first.kind == TokenKind::Int) {
        if (first.i < std::numeric_limits<std::int32_t>::min())
            return failure(invalid_value(first, kI32));
        out = static_cast<std::int32_t>(first.i);
        return {};
    }
    if (first.kind != TokenKind::UInt) return failure(invalid_type(first, kI32));
    if (first.u > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return failure(invalid_value(first, kI32));
    out = static_cast<std::int32_t>(first.u);
    return {};
}

ParseResult<void> ValueReader::skip(const Token& first) {
    if (first.kind != TokenKind::BeginObject && first.kind != TokenKind::BeginArray) return {};
    const std::size_t outer = reader_.depth() - 1;
    while (reader_.depth() > outer) {
        auto t = next();
        if (!t) return failure(std::move(t).error());
    }
    return {};
}

} // namespace tarnwhistle::native::json
