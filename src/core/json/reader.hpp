#pragma once
// A strict pull reader of RFC 8259 JSON text: one token per call, no recursion, no exceptions.
//
// Refused: anything but a single value surrounded by whitespace (space, tab, LF, CR); nesting
// deeper than 128 arrays and objects; control characters and invalid UTF-8 inside strings;
// unknown escapes; \u escapes that leave a surrogate unpaired; numbers with leading zeros or
// missing digits; floats whose magnitude exceeds the double range (floats too small for it
// read as zero).
//
// Numbers keep their lexical kind: a literal without '.', 'e' or 'E' is an integer (negative ones
// read as Int, the others as UInt); an integer literal beyond the 64-bit range reads as the
// nearest Float, the way a reader without big integers can still hold it.
//
// Positions are 1-based; a column counts bytes from the start of its line.

#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace tarnwhistle::core::json {

// Nesting limit of arrays and objects.
inline constexpr std::size_t kMaxDepth = 128;

struct Position {
    std::uint64_t line = 1;
    std::uint64_t column = 1;
    friend bool operator==(const Position&, const Position&) = default;
};

// A message such as "expected ',' or '}'" and the place where the reader stopped.
struct ParseError {
    std::string message;
    Position position;
    // "{message} at line {line} column {column}"
    std::string text() const;
};

template <class T> using ParseResult = tl::expected<T, ParseError>;

enum class TokenKind : std::uint8_t {
    Null,
    Bool,
    Int,   // negative integer literal
    UInt,  // non-negative integer literal
    Float, // literal with a fraction or exponent, or an integer beyond 64 bits
    String,
    Key, // a member name; its colon has been read
    BeginObject,
    EndObject,
    BeginArray,
    EndArray,
    End, // the value is complete and only whitespace followed
};

struct Token {
    TokenKind kind = TokenKind::End;
    Position position;    // where the token starts
    bool boolean = false; // Bool
    std::int64_t i = 0;   // Int
    std::uint64_t u = 0;  // UInt
    double f = 0;         // Float
    // String and Key: the decoded text, valid until the next call of the reader.
    std::string_view text;
};

class Reader {
public:
    explicit Reader(std::string_view input) : input_(input) {}

    // The next token. After an error, every later call answers the same error.
    [[nodiscard]] ParseResult<Token> next();

    // Skips the value that comes next (after a Key, or where an array element may start), however
    // deeply nested.
    [[nodiscard]] ParseResult<void> skip_value();

    // The current place of the reader (just after the last token read).
    Position position() const { return position_at(pos_); }
    // Nesting depth of the open arrays and objects.
    std::size_t depth() const { return depth_; }
    // An error at the given place, for callers that check values themselves.
    ParseError error_at(Position where, std::string message) const;

private:
    enum class Expect : std::uint8_t {
        Value,            // a value must come
        ValueOrEndArray,  // after '['
        CommaOrEndArray,  // after an element
        KeyOrEndObject,   // after '{'
        CommaOrEndObject, // after a member's value
        Done,             // the top value is complete
    };

    ParseResult<Token> read_value(Token& t);
    ParseResult<Token> read_key(Token& t);
    // These answer false after noting the place and message of a fault in bad_at_ / bad_message_.
    bool read_number(Token& t);
    bool read_string(std::string_view& out);
    bool read_escape(const char*& p);
    bool read_literal(std::string_view word);
    bool bad(const char* at, const char* message);
    void skip_whitespace();
    void after_value();
    ParseResult<Token> push(Token& t, bool object);
    ParseResult<Token> pop(Token& t);

    Position position_at(std::size_t offset) const;
    tl::unexpected<ParseError> fail_at(std::size_t offset, std::string_view message);

    std::string_view input_;
    std::size_t pos_ = 0;
    std::size_t line_start_ = 0;
    std::uint64_t line_ = 1;
    Expect expect_ = Expect::Value;
    std::size_t depth_ = 0;
    std::uint64_t object_bits_[kMaxDepth / 64] = {}; // bit set: the container is an object
    std::string scratch_;                            // decoded strings that held escapes
    bool failed_ = false;
    ParseError error_;
    std::size_t bad_at_ = 0;
    const char* bad_message_ = "";
};

} // namespace tarnwhistle::core::json
