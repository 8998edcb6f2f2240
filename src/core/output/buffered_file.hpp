#pragma once
// A write buffer over an open file descriptor that counts the bytes written, so a writer knows
// every offset it hands out, and can patch a few bytes already written (links, counts).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace tarnwhistle::core::output {

class BufferedFile {
public:
    // `path` names the file in error messages; the descriptor stays the caller's.
    BufferedFile(int fd, std::string path, std::size_t buffer_bytes);

    std::uint64_t position() const { return position_; }
    [[nodiscard]] Result<void> write(std::span<const std::uint8_t> bytes);
    [[nodiscard]] Result<void> write_zeros(std::uint64_t count);
    // Writes zero bytes until the position is a multiple of `alignment`.
    [[nodiscard]] Result<void> align(std::uint64_t alignment);
    // Overwrites bytes at an earlier offset (flushing first).
    [[nodiscard]] Result<void> patch(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    [[nodiscard]] Result<void> flush();

private:
    [[nodiscard]] Result<void> write_through(std::span<const std::uint8_t> bytes);

    int fd_;
    std::string path_;
    std::vector<std::uint8_t> buffer_{};
    std::size_t capacity_;
    std::uint64_t position_ = 0;
};

} // namespace tarnwhistle::core::output
