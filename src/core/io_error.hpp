#pragma once
// The error of byte sources and file systems: a kind with an operating-system error number or a
// message. The core Error wraps it with the path it concerns.

#include <cstdint>
#include <string>

namespace tarnwhistle::core {

enum class IoErrorKind : std::uint8_t {
    NotFound,
    PermissionDenied,
    AlreadyExists,
    IsADirectory,
    NotADirectory,
    UnexpectedEof,
    Interrupted,
    InvalidInput,
    InvalidData, // the bytes read are not what their format allows (a codec fault)
    Other,
};

struct IoError {
    IoErrorKind kind = IoErrorKind::Other;
    int os_error = 0;    // the errno value when the operating system reported the failure, else 0
    std::string message; // used when os_error is 0

    // An operating-system failure; the kind follows from the number as the platform maps it.
    static IoError from_os(int error_number);
    static IoError with_message(IoErrorKind kind, std::string message);

    bool is_not_found() const { return kind == IoErrorKind::NotFound; }
    bool is_interrupted() const { return kind == IoErrorKind::Interrupted; }

    // "No such file or directory (os error 2)" for an OS error, else the message.
    std::string text() const;
};

} // namespace tarnwhistle::core
