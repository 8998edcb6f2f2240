#include "core/stats/accumulator.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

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

// Folds exact keys into coarse ones once the map passes the exact limit.
void coarsen_keys(std::unordered_map<std::int64_t, std::uint64_t>& keys) {
    std::unordered_map<std::int64_t, std::uint64_t> coarse;
    for (const auto& [key, count] : keys)
        coarse[key >> kCoarseShift] += count;
    keys = std::move(coarse);
}

} // namespace

double sample_as_f64(PixelType type, std::span<const std::uint8_t> data, std::uint64_t i) {
    const std::uint8_t* p = data.data() + i * pixel_type_size(type);
    switch (type) {
    case PixelType::Int8:
        return read_le<std::int8_t>(p);
    case PixelType::Int16:
        return read_le<std::int16_t>(p);
    case PixelType::Int32:
        return read_le<std::int32_t>(p);
    case PixelType::Uint8:
        return read_le<std::uint8_t>(p);
    case PixelType::Uint16:
        return read_le<std::uint16_t>(p);
    case PixelType::Uint32:
        return read_le<std::uint32_t>(p);
    case PixelType::Float:
        return read_le<float>(p);
    case PixelType::Double:
        return read_le<double>(p);
    case PixelType::Int64:
        return static_cast<double>(read_le<std::int64_t>(p));
    case PixelType::Uint64:
        return static_cast<double>(read_le<std::uint64_t>(p));
    case PixelType::Complex:
        return std::hypot(double{read_le<float>(p)}, double{read_le<float>(p + 4)});
    case PixelType::DoubleComplex:
        return std::hypot(read_le<double>(p), read_le<double>(p + 8));
    }
    return 0.0;
}

SampleAccumulator saturation(PixelType type, const std::optional<DeclaredSaturation>& declared,
                             std::uint64_t component, std::uint64_t component_count) {
    SampleAccumulator a;
    a.template_ = empty_summary(type, declared);
    a.component_ = component;
    a.step_ = component_count == 0 ? 1 : component_count;
    a.type_ = type;
    if (uses_table(type)) {
        a.bins_.assign(pixel_type_size(type) == 1 ? 256 : 65536, 0);
    } else {
        a.running_ = empty_summary(type, declared);
    }
    return a;
}

void accumulate_plane(SampleAccumulator& a, std::span<const std::uint8_t> data) {
    const std::uint64_t size = pixel_type_size(a.type_);
    const std::uint64_t n = data.size() / size;
    switch (a.type_) {
    case PixelType::Int8:
        return count_samples<std::int8_t>(a.bins_, data, a.component_, a.step_, n, 128);
    case PixelType::Int16:
        return count_samples<std::int16_t>(a.bins_, data, a.component_, a.step_, n, 32768);
    case PixelType::Uint8:
        return count_samples<std::uint8_t>(a.bins_, data, a.component_, a.step_, n, 0);
    case PixelType::Uint16:
        return count_samples<std::uint16_t>(a.bins_, data, a.component_, a.step_, n, 0);
    default:
        break;
    }
    SampleSummary& s = a.running_;
    // Plain values in the hot loop; NaN never equals a sample.
    const double saturated_at = s.type_level.value_or(std::numeric_limits<double>::quiet_NaN());
    const double declared_at =
        s.declared ? s.declared->level : std::numeric_limits<double>::quiet_NaN();
    for (std::uint64_t i = a.component_; i < n; i += a.step_) {
        const double x = sample_as_f64(a.type_, data, i);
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
        if (x == saturated_at) ++s.saturated_count;
        if (x == declared_at) ++s.declared_count;
        const std::int64_t key = value_key(x);
        ++a.keys_[a.exact_ ? key : key >> kCoarseShift];
        if (a.exact_ && a.keys_.size() > kMaxExactKeys) {
            coarsen_keys(a.keys_);
            a.exact_ = false;
        }
    }
}

SampleSummary finish_accumulator(SampleAccumulator&& a) {
    SampleSummary taken = a.template_;
    if (!a.bins_.empty()) {
        const std::int64_t bias = bin_bias(a.type_);
        double sum = 0.0;
        for (std::size_t b = 0; b < a.bins_.size(); ++b) {
            const std::uint64_t c = a.bins_[b];
            if (c == 0) continue;
            const double v = static_cast<double>(static_cast<std::int64_t>(b) - bias);
            if (taken.count == 0) taken.min = v;
            taken.max = v;
            taken.count += c;
            sum += v * static_cast<double>(c);
            if (v == 0.0) taken.zero_count += c;
            if (taken.type_level && *taken.type_level == v) taken.saturated_count += c;
            if (taken.declared && taken.declared->level == v) taken.declared_count += c;
            taken.distribution.emplace_back(value_key(v), c);
        }
        if (taken.count == 0) return std::move(a.template_);
        taken.mean = sum / static_cast<double>(taken.count);
        for (std::size_t b = 0; b < a.bins_.size(); ++b) {
            if (a.bins_[b] == 0) continue;
            const double dv = static_cast<double>(static_cast<std::int64_t>(b) - bias) - taken.mean;
            taken.m2 += static_cast<double>(a.bins_[b]) * dv * dv;
        }
    } else {
        taken = std::move(a.running_);
        taken.distribution.assign(a.keys_.begin(), a.keys_.end());
        std::sort(taken.distribution.begin(), taken.distribution.end());
        taken.exact = a.exact_;
    }
    SampleSummary out = std::move(a.template_);
    merge_summary(out, taken);
    return out;
}

} // namespace tarnwhistle::core::stats
