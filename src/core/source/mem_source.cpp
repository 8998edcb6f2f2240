#include "core/source/mem_source.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "core/checked_math.hpp"

namespace tarnwhistle::core {

std::shared_ptr<MemSource> MemSource::from_bytes(std::string name, Bytes bytes) {
    return std::make_shared<MemSource>(std::move(name),
                                       std::make_shared<OwnedBytes>(std::move(bytes)));
}

std::string MemSource::describe() const {
    return fmt::format("MemSource {{ name: {:?}, len: {}, .. }}", name_, bytes().size());
}

IoResult<std::size_t> MemSource::read_at(std::uint64_t offset,
                                         std::span<std::uint8_t> buffer) const {
    const auto data = bytes();
    if (offset >= data.size()) return 0;
    const std::size_t n = std::min<std::uint64_t>(buffer.size(), data.size() - offset);
    std::memcpy(buffer.data(), data.data() + offset, n);
    return n;
}

IoResult<SharedBytes> MemSource::read_bytes(std::uint64_t offset, std::uint64_t length) const {
    const std::uint64_t size = bytes().size();
    const std::uint64_t start = std::min(offset, size);
    const std::uint64_t end = std::min(saturating_add(start, length), size);
    return SharedBytes(data_, start, end);
}

} // namespace tarnwhistle::core
