#pragma once
// Reads the values of request fields from a strict JSON reader, with the messages of a request
// fault: "invalid type: {found}, expected {what}", "invalid value: {found}, expected {what}",
// "EOF while parsing a value", "recursion limit exceeded", "trailing characters" and the other
// faults of the reader, each placed at a line and column.
//
// A fault is placed where the reader stopped: the column is that of the last byte read on its
// line (0 before the first), except where a token was found in the wrong place, whose first
// byte is named.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/reader.hpp"
#include "core/json/value.hpp"

namespace tarnwhistle::native::json {

using core::json::ParseError;
using core::json::ParseResult;
using core::json::Token;
using core::json::TokenKind;

class ValueReader {
public:
    explicit ValueReader(std::string_view text) : reader_(text) {}

    // The next token; a fault of the text in the request's words.
    [[nodiscard]] ParseResult<Token> next();

    // Each reads the value that begins with `first`, a token just taken from next().
    [[nodiscard]] ParseResult<void> read(const Token& first, std::string& out);
    [[nodiscard]] ParseResult<void> read(const Token& first, std::optional<std::string>& out);
    [[nodiscard]] ParseResult<void> read(const Token& first, std::vector<std::string>& out);
    [[nodiscard]] ParseResult<void> read(const Token& first, bool& out);
    [[nodiscard]] ParseResult<void> read(const Token& first, std::uint32_t& out);
    [[nodiscard]] ParseResult<void> read(const Token& first, std::optional<std::uint32_t>& out);
    [[nodiscard]] ParseResult<void> read(const Token& first, std::uint64_t& out);
    [[nodiscard]] ParseResult<void> read(const Token& first, std::optional<std::uint64_t>& out);
    [[nodiscard]] ParseResult<void> read(const Token& first, std::vector<std::uint32_t>& out);
    [[nodiscard]] ParseResult<void> read(const Token& first, core::json::Object& out);
    [[nodiscard]] ParseResult<void> read(const Token& first, std::optional<double>& out);
    [[nodiscard]] ParseResult<void> read(const Token& first, std::optional<std::int32_t>& out);
    // Skips the value that begins with `first`, however deeply nested.
    [[nodiscard]] ParseResult<void> skip(const Token& first);

    // "invalid type: {found}, expected {expected}" where the reader stopped.
    ParseError invalid_type(const Token& found, std::string_view expected) const;
    // A fault with this message where the reader stopped.
    ParseError fault(std::string message) const;
    // A fault with this message at the first byte of a token.
    ParseError fault_at(const Token& token, std::string message) const;

private:
    ParseError invalid_value(const Token& found, std::string_view expected) const;
    template <class U>
    ParseResult<void> read_unsigned(const Token& first, U& out, std::string_view expected);
    // null resets `out`; anything else is read into it.
    template <class T>
    [[nodiscard]] ParseResult<void> read_optional(const Token& first, std::optional<T>& out);
    // A sequence of values read one by one into `out`.
    template <class T>
    [[nodiscard]] ParseResult<void> read_sequence(const Token& first, std::vector<T>& out);

    core::json::Reader reader_;
};

// How a fault names the value it found: `string "x"`, `integer `5``, `floating point `1.5``,
// `boolean `true``, `null`, `sequence`, `map`.
std::string describe_token(const Token& token);

} // namespace tarnwhistle::native::json
