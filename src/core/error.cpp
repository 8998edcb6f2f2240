#include "core/error.hpp"

#include <fmt/format.h>

namespace tarnwhistle::core::error {

namespace {
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;
} // namespace

std::string display_error(const Error& error) {
    return std::visit(
        Overloaded{
            [](const UnknownFormatError& e) { return fmt::format("unrecognized file format: {}", e.path); },
            [](const UnsupportedError& e) {
                return fmt::format("{}: unsupported feature: {}", e.format, e.what);
            },
            [](const CorruptError& e) { return fmt::format("{}: corrupt file: {}", e.format, e.detail); },
            [](const UsageError& e) { return fmt::format("usage error: {}", e.message); },
            [](const IoFailure& e) { return fmt::format("I/O error on {}: {}", e.path, e.source.text()); },
            [](const OtherError& e) { return e.message; },
        },
        error.value());
}

Error io_error(std::string_view path, IoError source) {
    return IoFailure{std::string(path), std::move(source)};
}

Error usage_error(std::string_view message) { return UsageError{std::string(message)}; }

Error unsupported_error(std::string what, std::string_view hint, std::string_view format) {
    return UnsupportedError{std::move(what), std::string(hint), format};
}

Error corrupt_error(std::string_view format, std::string detail, std::optional<std::uint64_t> offset) {
    return CorruptError{offset, std::move(detail), format};
}

Error other_error(std::string message) { return OtherError{std::move(message)}; }

} // namespace tarnwhistle::core::error
