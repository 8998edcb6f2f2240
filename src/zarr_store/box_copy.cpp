#include "zarr_store/box_copy.hpp"

#include <cstring>
#include <vector>

namespace tarnwhistle::zarr_store {

void copy_box(const std::uint8_t* src, std::span<const std::uint64_t> src_shape,
              std::span<const std::uint64_t> src_at, std::uint8_t* dst,
              std::span<const std::uint64_t> dst_shape, std::span<const std::uint64_t> dst_at,
              std::span<const std::uint64_t> extent, std::size_t element_size) {
    const std::size_t n = extent.size();
    if (n == 0) {
        std::memcpy(dst, src, element_size);
        return;
    }
    for (const auto e : extent)
        if (e == 0) return;
    // Element strides of both arrays.
    std::vector<std::uint64_t> ss(n), ds(n);
    ss[n - 1] = 1;
    ds[n - 1] = 1;
    for (std::size_t d = n - 1; d > 0; --d) {
        ss[d - 1] = ss[d] * src_shape[d];
        ds[d - 1] = ds[d] * dst_shape[d];
    }
    const std::size_t row = static_cast<std::size_t>(extent[n - 1]) * element_size;
    std::vector<std::uint64_t> at(n, 0); // position inside the box, last dimension unused
    while (true) {
        std::uint64_t so = 0, d_o = 0;
        for (std::size_t d = 0; d < n; ++d) {
            so += (src_at[d] + at[d]) * ss[d];
            d_o += (dst_at[d] + at[d]) * ds[d];
        }
        std::memcpy(dst + d_o * element_size, src + so * element_size, row);
        std::size_t d = n - 1;
        while (true) {
            if (d == 0) return;
            --d;
            if (++at[d] < extent[d]) break;
            at[d] = 0;
        }
    }
}

} // namespace tarnwhistle::zarr_store
