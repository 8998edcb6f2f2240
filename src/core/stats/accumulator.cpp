#include "core/stats/accumulator.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <type_traits>

namespace tarnwhistle::core::stats {

namespace {

template <class T> T read_le(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
        using U =
            std::conditional_t<sizeof(T) == 2, std::uint16_t,
                               std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>;
        U u;
        std::memcpy(&u, &v, sizeof u);
        if constexpr (sizeof(U) == 2)
            u = static_cast<U>(__builtin_bswap16(u));
        else if constexpr (sizeof(U) == 4)
            u = __builtin_bswap32(u);
        else
            u = __builtin_bswap64(u);
        std::memcpy(&v, &u, sizeof v);
    }
    return v;
}

bool uses_table(PixelType type) {
    return type == PixelType::Int8 || type == PixelType::Int16 || type == PixelType::Uint8 ||
           type == PixelType::Uint16;
}

// Offset that turns a table sample into its bin.
std::int64_t bin_bias(PixelType type) {
    return type == PixelType::Int8 ? 128 : type == PixelType::Int16 ? 32768 : 0;
}

// The value of a sample of a table type, as an index-compatible integer.
template <class T>
void count_samples(std::vector<std::uint64_t>& bins, std::span<const std::uint8_t> data,
                   std::uint64_t first, std::uint64_t step, std::uint64_t n, std::int64_t bias) {
    const std::uint8_t* p = data.data();
    for (std::uint64_t i = first; i < n; i += step) {
        const auto v = static_cast<std::int64_t>(read_le<T>(p + i * sizeof(T)));
        ++bins[static_cast<std::size_t>(v + bias)];
    }
}

bool is_non_finite(double x) {
    // Exponent bits all set: NaN or an infinity.
    return (std::bit_cast<std::uint64_t>(x) & 0x7FF0000000000000ULL) == 0x7FF0000000000000ULL;
}

// A sample as a double: integers converted (64-bit ones rounded to nearest), floats widened,
// complex samples as their magnitude.
template <class T> double value_at(const std::uint8_t* p) {
    if constexpr (std::is_same_v<T, std::complex<float>>) {
        return std::hypot(double{read_le<float>(p)}, double{read_le<float>(p + 4)});
    } else if constexpr (std::is_same_v<T, std::complex<double>>) {
        return std::hypot(read_le<double>(p), read_le<double>(p + 8));
    } else {
        return static_cast<double>(read_le<T>(p));
    }
}

} // namespace

double sample_as_f64(PixelType type, std::span<const std::uint8_t> data, std::uint64_t i) {
    const std::uint8_t* p = data.data() + i * pixel_type_size(type);
    switch (type) {
    case PixelType::Int8:
        return value_at<std::int8_t>(p);
    case PixelType::Int16:
        return value_at<std::int16_t>(p);
    case PixelType::Int32:
        return value_at<std::int32_t>(p);
    case PixelType::Uint8:
        return value_at<std::uint8_t>(p);
    case PixelType::Uint16:
        return value_at<std::uint16_t>(p);
    case PixelType::Uint32:
        return value_at<std::uint32_t>(p);
    case PixelType::Float:
        return value_at<float>(p);
    case PixelType::Double:
        return value_at<double>(p);
    case PixelType::Int64:
        return value_at<std::int64_t>(p);
    case PixelType::Uint64:
        return value_at<std::uint64_t>(p);
    case PixelType::Complex:
        return value_at<std::complex<float>>(p);
    case PixelType::DoubleComplex:
        return value_at<std::complex<double>>(p);
    }
    return 0.0;
}

SampleAccumulator saturation(PixelType type, const std::optional<DeclaredLevel>& declared,
                             std::uint64_t component, std::uint64_t component_count) {
    SampleAccumulator a;
    a.template_summary = empty_summary(type, declared);
    a.offset = component;
    a.step = component_count == 0 ? 1 : component_count;
    a.type = type;
    if (uses_table(type)) {
        a.bins.assign(pixel_type_size(type) == 1 ? 256 : 65536, 0);
    } else {
        a.running = empty_summary(type, declared);
    }
    return a;
}

template <class T>
void accumulate_values(SampleAccumulator& a, std::span<const std::uint8_t> data, std::uint64_t n) {
    SampleSummary& s = a.running;
    // Plain values in the hot loop; NaN never equals a sample.
    const double saturated_at = s.full_scale.value_or(std::numeric_limits<double>::quiet_NaN());
    const double declared_at =
        s.declared ? s.declared->level : std::numeric_limits<double>::quiet_NaN();
    const std::uint8_t* p = data.data();
    for (std::uint64_t i = a.offset; i < n; i += a.step) {
        const double x = value_at<T>(p + i * sizeof(T));
        if (is_non_finite(x)) {
            ++s.non_finite;
            continue;
        }
        ++s.count;
        const double d = x - s.mean;
        s.mean += d / static_cast<double>(s.count);
        s.m2 += (x - s.mean) * d;
        s.min = std::min(s.min, x);
        s.max = std::max(s.max, x);
        if (x == 0.0) ++s.zero_count;
        if (x == saturated_at) ++s.full_scale_count;
        if (x == declared_at) ++s.declared_count;
        const std::int64_t key = value_key(x);
        a.keys.add(a.exact ? key : key >> kCoarseShift);
        if (a.exact && a.keys.size() > kMaxExactKeys) {
            a.keys.shift_keys(kCoarseShift);
            a.exact = false;
        }
    }
}

void accumulate_plane(SampleAccumulator& a, std::span<const std::uint8_t> data) {
    const std::uint64_t size = pixel_type_size(a.type);
    const std::uint64_t n = data.size() / size;
    switch (a.type) {
    case PixelType::Int8:
        return count_samples<std::int8_t>(a.bins, data, a.offset, a.step, n, 128);
    case PixelType::Int16:
        return count_samples<std::int16_t>(a.bins, data, a.offset, a.step, n, 32768);
    case PixelType::Uint8:
        return count_samples<std::uint8_t>(a.bins, data, a.offset, a.step, n, 0);
    case PixelType::Uint16:
        return count_samples<std::uint16_t>(a.bins, data, a.offset, a.step, n, 0);
    default:
        break;
    }
    switch (a.type) {
    case PixelType::Int32:
        return accumulate_values<std::int32_t>(a, data, n);
    case PixelType::Uint32:
        return accumulate_values<std::uint32_t>(a, data, n);
    case PixelType::Float:
        return accumulate_values<float>(a, data, n);
    case PixelType::Double:
        return accumulate_values<double>(a, data, n);
    case PixelType::Int64:
        return accumulate_values<std::int64_t>(a, data, n);
    case PixelType::Uint64:
        return accumulate_values<std::uint64_t>(a, data, n);
    case PixelType::Complex:
        return accumulate_values<std::complex<float>>(a, data, n);
    case PixelType::DoubleComplex:
        return accumulate_values<std::complex<double>>(a, data, n);
    default:
        return;
    }
}

SampleSummary into_summary(SampleAccumulator&& a) {
    SampleSummary taken = a.template_summary;
    if (!a.bins.empty()) {
        const std::int64_t bias = bin_bias(a.type);
        double sum = 0.0;
        for (std::size_t b = 0; b < a.bins.size(); ++b) {
            const std::uint64_t c = a.bins[b];
            if (c == 0) continue;
            const double v = static_cast<double>(static_cast<std::int64_t>(b) - bias);
            if (taken.count == 0) taken.min = v;
            taken.max = v;
            taken.count += c;
            sum += v * static_cast<double>(c);
            if (v == 0.0) taken.zero_count += c;
            if (taken.full_scale && *taken.full_scale == v) taken.full_scale_count += c;
            if (taken.declared && taken.declared->level == v) taken.declared_count += c;
            taken.distribution.emplace_back(value_key(v), c);
        }
        if (taken.count == 0) return std::move(a.template_summary);
        taken.mean = sum / static_cast<double>(taken.count);
        for (std::size_t b = 0; b < a.bins.size(); ++b) {
            if (a.bins[b] == 0) continue;
            const double dv = static_cast<double>(static_cast<std::int64_t>(b) - bias) - taken.mean;
            taken.m2 += static_cast<double>(a.bins[b]) * dv * dv;
        }
    } else {
        taken = std::move(a.running);
        taken.distribution = a.keys.sorted();
        taken.exact = a.exact;
    }
    SampleSummary out = std::move(a.template_summary);
    merge_summary(out, taken);
    return out;
}

} // namespace tarnwhistle::core::stats
