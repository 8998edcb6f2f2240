#pragma once
// How a core Error reaches Python: the exception class of tarnwhistle._errors, its code,
// exit_code, hint and filename, and the message with the hint appended. Python-free, so the
// choice of hint is testable in C++.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace tarnwhistle::native::errors {

// The built-in exception raised when the package's own classes cannot be used.
enum class FallbackKind { ValueError, OSError, RuntimeError };

struct ErrorPresentation {
    std::string class_name; // the class looked up in tarnwhistle._errors
    std::string code;
    int exit_code = 1;
    std::optional<std::string> hint;
    std::string message; // "{display} (hint: {hint})", or the display text alone without a hint
    std::optional<std::string> filename;
    FallbackKind fallback = FallbackKind::RuntimeError;
};

ErrorPresentation present_error(const core::Error& error);

// The hint sentence for an error, when it has one.
std::optional<std::string> hint_for(const core::Error& error);

// The last ordinary component of a path (no root, "." or ".."); trailing separators and "."
// components are ignored.
std::optional<std::string_view> last_path_component(std::string_view path);

} // namespace tarnwhistle::native::errors
