#pragma once
// Copying a box of elements between two row-major arrays of the same rank.

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarnwhistle::zarr_store {

// Copies the box of `extent` elements that starts at `src_at` in `src` (of shape `src_shape`) to
// `dst_at` in `dst` (of shape `dst_shape`). The caller keeps both boxes inside their arrays.
void copy_box(const std::uint8_t* src, std::span<const std::uint64_t> src_shape,
              std::span<const std::uint64_t> src_at, std::uint8_t* dst,
              std::span<const std::uint64_t> dst_shape, std::span<const std::uint64_t> dst_at,
              std::span<const std::uint64_t> extent, std::size_t element_size);

} // namespace tarnwhistle::zarr_store
