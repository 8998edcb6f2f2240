#pragma once
// The one error type of every reader and tool: six kinds, each with its own fields. The message
// text is built on demand by display_error, never stored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/io_error.hpp"

namespace tarnwhistle::core {

enum class ErrorKind : std::uint8_t { UnknownFormat, Unsupported, Corrupt, Usage, Io, Other };

struct UnknownFormatError {
    std::string path;
};
struct UnsupportedError {
    std::string what;
    std::optional<std::string> hint; // full sentences telling the user what to do next
    std::string_view format;         // static text: a format id or "core", "input", "strict"
};
struct CorruptError {
    std::optional<std::uint64_t> offset; // where the damage was found, when known
    std::string detail;
    std::string_view format; // static text
};
struct UsageError {
    std::string message;
};
struct IoFailure {
    std::string path;
    IoError source;
};
struct OtherError {
    std::string message;
};

class Error {
public:
    using Value = std::variant<UnknownFormatError, UnsupportedError, CorruptError, UsageError,
                               IoFailure, OtherError>;

    Error(UnknownFormatError e) : value_(std::move(e)) {}
    Error(UnsupportedError e) : value_(std::move(e)) {}
    Error(CorruptError e) : value_(std::move(e)) {}
    Error(UsageError e) : value_(std::move(e)) {}
    Error(IoFailure e) : value_(std::move(e)) {}
    Error(OtherError e) : value_(std::move(e)) {}

    ErrorKind kind() const { return static_cast<ErrorKind>(value_.index()); }
    const Value& value() const { return value_; }
    Value& value() { return value_; }

    template <class T>
    const T* as() const { return std::get_if<T>(&value_); }
    template <class T>
    T* as() { return std::get_if<T>(&value_); }

private:
    Value value_;
};

namespace error {

// The message text of an error (see the kinds above); never fails.
std::string display_error(const Error& error);

Error io_error(std::string_view path, IoError source);
Error usage_error(std::string_view message);
Error unsupported_error(std::string what, std::string_view hint, std::string_view format);
Error corrupt_error(std::string_view format, std::string detail,
                    std::optional<std::uint64_t> offset = std::nullopt);
Error other_error(std::string message);

} // namespace error
} // namespace tarnwhistle::core
