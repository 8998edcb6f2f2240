#include "core/source/source.hpp"

#include <algorithm>

#include "core/checked_math.hpp"

namespace tarnwhistle::core {

IoError source_ends_inside_read() {
    return IoError::with_message(IoErrorKind::UnexpectedEof, "source ends inside the read");
}

IoResult<void> Source::read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        auto n = read_at(offset, buffer.subspan(filled));
        if (!n) {
            if (n.error().is_interrupted()) continue;
            return io_fail(std::move(n).error());
        }
        if (*n == 0) return io_fail(source_ends_inside_read());
        filled += *n;
        offset = saturating_add(offset, *n);
    }
    return {};
}

IoResult<SharedBytes> Source::read_bytes(std::uint64_t offset, std::uint64_t length) const {
    auto total = len();
    if (!total) return io_fail(std::move(total).error());
    const std::uint64_t available = offset < *total ? *total - offset : 0;
    const std::uint64_t n = std::min(length, available);
    if (n > SIZE_MAX) return io_fail(IoError::with_message(IoErrorKind::Other, "read too large"));
    auto buffer = Bytes::zeroed(static_cast<std::size_t>(n));
    if (!buffer)
        return io_fail(IoError::with_message(IoErrorKind::Other, "out of memory for a read"));
    auto ok = read_exact_at(offset, buffer->span());
    if (!ok) return io_fail(std::move(ok).error());
    return SharedBytes(std::move(*buffer));
}

} // namespace tarnwhistle::core
