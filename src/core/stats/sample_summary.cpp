#include "core/stats/sample_summary.hpp"

#include <algorithm>
#include <bit>

namespace tarnwhistle::core::stats {

namespace {

// Adds (key >> shift, count) pairs of a sorted list to a sorted list in one pass. Shifting keeps
// the order (it is monotone), so equal shifted keys are adjacent.
Distribution merged(const Distribution& a, const Distribution& b, int b_shift) {
    Distribution out;
    out.reserve(a.size() + b.size());
    auto push = [&out](std::int64_t key, std::uint64_t count) {
        if (!out.empty() && out.back().first == key) {
            out.back().second += count;
        } else {
            out.emplace_back(key, count);
        }
    };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() || j < b.size()) {
        const bool take_b = i == a.size() || (j < b.size() && (b[j].first >> b_shift) < a[i].first);
        if (take_b) {
            push(b[j].first >> b_shift, b[j].second);
            ++j;
        } else {
            push(a[i].first, a[i].second);
            ++i;
        }
    }
    return out;
}

} // namespace

std::int64_t value_key(double value) {
    if (value == 0.0) return 0;
    const auto bits = std::bit_cast<std::int64_t>(value);
    return bits < 0 ? bits ^ INT64_MAX : bits;
}

std::optional<double> full_scale(PixelType type) {
    switch (type) {
    case PixelType::Int8:
        return 127.0;
    case PixelType::Int16:
        return 32767.0;
    case PixelType::Int32:
        return 2147483647.0;
    case PixelType::Uint8:
        return 255.0;
    case PixelType::Uint16:
        return 65535.0;
    case PixelType::Uint32:
        return 4294967295.0;
    case PixelType::Int64:
        return 9223372036854775808.0; // 2^63, the double nearest the top
    case PixelType::Uint64:
        return 18446744073709551616.0; // 2^64
    case PixelType::Float:
    case PixelType::Double:
    case PixelType::Complex:
    case PixelType::DoubleComplex:
        return std::nullopt;
    }
    return std::nullopt;
}

bool is_integer_type(PixelType type) {
    return full_scale(type).has_value();
}

SampleSummary empty_summary(PixelType type, const std::optional<DeclaredLevel>& declared) {
    SampleSummary s;
    s.full_scale = full_scale(type);
    s.integer = is_integer_type(type);
    if (declared && s.full_scale && *s.full_scale > declared->level) s.declared = declared;
    return s;
}

void to_buckets(SampleSummary& summary) {
    summary.distribution = merged({}, summary.distribution, kCoarseShift);
    summary.exact = false;
}

void merge_summary(SampleSummary& into, const SampleSummary& other) {
    into.non_finite += other.non_finite;
    if (other.count > 0) {
        if (into.count == 0 && !into.conflict && !into.declared) into.declared = other.declared;
        const bool one_sided = into.declared.has_value() != other.declared.has_value();
        const bool differ =
            into.declared && other.declared && !(into.declared->level == other.declared->level);
        if (other.conflict || one_sided || differ) into.conflict = true;
        into.declared_count += other.declared_count;
        into.zero_count += other.zero_count;
        into.full_scale_count += other.full_scale_count;
        const auto na = static_cast<double>(into.count);
        const auto nb = static_cast<double>(other.count);
        const std::uint64_t n = into.count + other.count;
        const double nd = static_cast<double>(n);
        const double delta = other.mean - into.mean;
        into.mean = into.mean + delta * nb / nd;
        into.m2 = other.m2 + delta * delta * na * nb / nd + into.m2;
        into.count = n;
        into.min = std::min(into.min, other.min);
        into.max = std::max(into.max, other.max);
    }
    if (!other.exact && into.exact) to_buckets(into);
    if (other.distribution.empty()) return;
    const int shift = !into.exact && other.exact ? kCoarseShift : 0;
    into.distribution = merged(into.distribution, other.distribution, shift);
    if (into.exact && into.distribution.size() > kMaxExactKeys) to_buckets(into);
}

} // namespace tarnwhistle::core::stats
