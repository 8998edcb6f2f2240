#include "core/io_error.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace tarnwhistle::core {

namespace {

IoErrorKind kind_of_errno(int e) {
    switch (e) {
    case ENOENT: return IoErrorKind::NotFound;
    case EACCES:
    case EPERM: return IoErrorKind::PermissionDenied;
    case EEXIST: return IoErrorKind::AlreadyExists;
    case EISDIR: return IoErrorKind::IsADirectory;
    case ENOTDIR: return IoErrorKind::NotADirectory;
    case EINTR: return IoErrorKind::Interrupted;
    case EINVAL: return IoErrorKind::InvalidInput;
    default: return IoErrorKind::Other;
    }
}

// strerror_r exists in two shapes (GNU returns a pointer, XSI fills the buffer); both overloads
// let either compile.
[[maybe_unused]] const char* strerror_text(int result, const char* buffer) {
    return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* strerror_text(const char* result, const char*) { return result; }

} // namespace

IoError IoError::from_os(int error_number) {
    return IoError{kind_of_errno(error_number), error_number, {}};
}

IoError IoError::with_message(IoErrorKind kind, std::string message) {
    return IoError{kind, 0, std::move(message)};
}

std::string IoError::text() const {
    if (os_error == 0) return message;
    char buffer[256] = {};
    const char* description = strerror_text(strerror_r(os_error, buffer, sizeof buffer), buffer);
    return fmt::format("{} (os error {})", description, os_error);
}

} // namespace tarnwhistle::core
