#include "core/source/callback_source.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace tarnwhistle::core {

std::string CallbackSource::describe() const {
    return fmt::format("CallbackSource {{ name: {:?}, size: {}, .. }}", name_, size_);
}

IoResult<std::size_t> CallbackSource::read_at(std::uint64_t offset,
                                              std::span<std::uint8_t> buffer) const {
    if (offset >= size_ || buffer.empty() || !read_ || !*read_) return 0;
    const std::size_t m = std::min<std::uint64_t>(buffer.size(), size_ - offset);
    auto count = (*read_)(offset, buffer.first(m));
    if (!count) return io_fail(std::move(count).error());
    if (*count > m)
        return io_fail(IoError::with_message(
            IoErrorKind::Other,
            fmt::format("the host read returned {} bytes for a {}-byte request", *count, m)));
    return *count;
}

} // namespace tarnwhistle::core
