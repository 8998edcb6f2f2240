#pragma once
// Small helpers shared by the fuzz targets: views of the input and a Source over it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/bytes.hpp"
#include "core/source/mem_source.hpp"

namespace tarnwhistle::fuzz {

inline std::span<const std::uint8_t> as_span(const std::uint8_t* data, std::size_t size) {
    return {data, size};
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A copy of the input in its own heap block, so reads past its end are caught by the sanitizer.
inline core::Bytes copy_bytes(std::span<const std::uint8_t> bytes) {
    auto copy = core::Bytes::copy_of(bytes);
    return copy ? std::move(*copy) : core::Bytes{};
}

inline std::shared_ptr<core::MemSource> mem_source(std::string name,
                                                   std::span<const std::uint8_t> bytes) {
    return core::MemSource::from_bytes(std::move(name), copy_bytes(bytes));
}

} // namespace tarnwhistle::fuzz
