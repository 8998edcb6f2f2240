#include "chrom/chemstation_spectra.hpp"

#include <cmath>

#include "core/byte_cursor.hpp"

namespace tarnwhistle::chrom::chemstation_dataset {

tl::expected<std::vector<double>, std::string>
decode_uv_spectrum(std::span<const std::uint8_t> record, std::uint32_t point_count) {
    const std::uint64_t n = point_count;
    std::vector<double> out;
    if (record.size() >= 2 && core::load_u16_le(record, 0) == 70u) {
        if (record.size() < 22 + 8 * n)
            return tl::unexpected(std::string("record ends before its last value"));
        out.reserve(n);
        for (std::uint64_t j = 0; j < n; ++j) {
            const double v = *core::load<double>(record, 22 + 8 * j, core::Endian::Little);
            if (!std::isfinite(v)) return tl::unexpected(std::string("a non-finite value"));
            out.push_back(v);
        }
        return out;
    }
    // Every point takes at least two bytes, so the record bounds the reservation.
    out.reserve(std::min<std::uint64_t>(n, record.size() / 2));
    std::size_t p = 22;
    std::int64_t v = 0;
    while (out.size() < n) {
        if (p > record.size() || record.size() - p < 2)
            return tl::unexpected(std::string("record ends before its last value"));
        const std::int16_t w = *core::load<std::int16_t>(record, p, core::Endian::Little);
        if (w == -32768) {
            if (record.size() - p < 6)
                return tl::unexpected(std::string("record ends inside an absolute value"));
            v = *core::load<std::int32_t>(record, p + 2, core::Endian::Little);
            p += 6;
        } else {
            v += w;
            p += 2;
        }
        out.push_back(static_cast<double>(v));
    }
    return out;
}

tl::expected<MsScan, std::string> decode_ms_scan(std::span<const std::uint8_t> record,
                                                 std::uint32_t point_count) {
    const std::uint64_t n = point_count;
    if (record.size() < 18 + 4 * n)
        return tl::unexpected(std::string("record ends before its last pair"));
    MsScan scan;
    scan.mz.reserve(n);
    scan.intensity.reserve(n);
    for (std::uint64_t j = 0; j < n; ++j) {
        const std::uint16_t mz = *core::load_u16_be(record, 18 + 4 * j);
        const std::uint16_t packed = *core::load_u16_be(record, 20 + 4 * j);
        const unsigned exponent = packed >> 14;
        const std::uint32_t mantissa = packed & 0x3FFF;
        scan.mz.push_back(mz / 20.0);
        scan.intensity.push_back(static_cast<float>(mantissa * (1u << (3 * exponent))));
    }
    if (record.size() < 28 + 4 * n)
        return tl::unexpected(std::string("record ends inside its trailer"));
    scan.total_ion_current = *core::load_u32_be(record, 24 + 4 * n);
    return scan;
}

} // namespace tarnwhistle::chrom::chemstation_dataset
