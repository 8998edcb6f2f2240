#include "core/bytes.hpp"

#include <algorithm>
#include <cstring>

namespace tarnwhistle::core {

std::optional<Bytes> Bytes::zeroed(std::size_t n) {
    if (n == 0) return Bytes();
    auto* p = static_cast<std::uint8_t*>(std::calloc(n, 1));
    if (p == nullptr) return std::nullopt;
    return Bytes(p, n);
}

std::optional<Bytes> Bytes::for_overwrite(std::size_t n) {
    if (n == 0) return Bytes();
    auto* p = static_cast<std::uint8_t*>(std::malloc(n));
    if (p == nullptr) return std::nullopt;
    return Bytes(p, n);
}

std::optional<Bytes> Bytes::copy_of(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return Bytes();
    auto* p = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
    if (p == nullptr) return std::nullopt;
    std::memcpy(p, bytes.data(), bytes.size());
    return Bytes(p, bytes.size());
}

SharedBytes::SharedBytes(std::shared_ptr<const ByteOwner> owner, std::uint64_t start,
                         std::uint64_t end)
    : owner_(std::move(owner)) {
    const std::uint64_t len = owner_ ? owner_->bytes().size() : 0;
    end_ = std::min(end, len);
    start_ = std::min(start, end_);
}

SharedBytes::SharedBytes(Bytes bytes) {
    const std::uint64_t n = bytes.size();
    owner_ = std::make_shared<OwnedBytes>(std::move(bytes));
    start_ = 0;
    end_ = n;
}

std::span<const std::uint8_t> SharedBytes::span() const {
    if (!owner_) return {};
    return owner_->bytes().subspan(static_cast<std::size_t>(start_), size());
}

SharedBytes SharedBytes::slice(std::uint64_t offset, std::uint64_t length) const {
    const std::uint64_t s = start_ + std::min(offset, end_ - start_);
    const std::uint64_t room = end_ - s;
    return SharedBytes(owner_, s, s + std::min(length, room));
}

} // namespace tarnwhistle::core
