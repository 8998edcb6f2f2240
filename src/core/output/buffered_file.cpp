#include "core/output/buffered_file.hpp"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "core/error.hpp"

namespace tarnwhistle::core::output {

BufferedFile::BufferedFile(int fd, std::string path, std::size_t buffer_bytes)
    : fd_(fd), path_(std::move(path)), capacity_(std::max<std::size_t>(buffer_bytes, 1)) {
    buffer_.reserve(capacity_);
}

Result<void> BufferedFile::write_through(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return tl::unexpected(error::io_error(path_, IoError::from_os(errno)));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

Result<void> BufferedFile::flush() {
    if (buffer_.empty()) {
        return {};
    }
    auto done = write_through(buffer_);
    buffer_.clear();
    return done;
}

Result<void> BufferedFile::write(std::span<const std::uint8_t> bytes) {
    position_ += bytes.size();
    if (buffer_.size() + bytes.size() <= capacity_) {
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        return {};
    }
    TW_CHECK(flush());
    if (bytes.size() >= capacity_) {
        return write_through(bytes);
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return {};
}

Result<void> BufferedFile::write_zeros(std::uint64_t count) {
    static constexpr std::uint8_t kZeros[64] = {};
    while (count > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof kZeros));
        TW_CHECK(write(std::span(kZeros, n)));
        count -= n;
    }
    return {};
}

Result<void> BufferedFile::align(std::uint64_t alignment) {
    const std::uint64_t rest = position_ % alignment;
    return rest == 0 ? Result<void>{} : write_zeros(alignment - rest);
}

Result<void> BufferedFile::patch(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    TW_CHECK(flush());
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return tl::unexpected(error::io_error(path_, IoError::from_os(errno)));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

} // namespace tarnwhistle::core::output
