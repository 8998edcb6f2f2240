#include "omezarr/pixels.hpp"

#include <algorithm>
#include <cstring>

#include "core/parallel/parallel_map.hpp"

namespace tarnwhistle::omezarr::pixels {
namespace {

constexpr std::size_t kPiece = 65536; // pixels (or samples) per pool job

core::Bytes zeroed_or_empty(std::size_t n) {
    auto b = core::Bytes::zeroed(n);
    return b ? std::move(*b) : core::Bytes{};
}

template <class T> ChannelRange range_of(const std::uint8_t* data, std::size_t count) {
    const std::size_t pieces = (count + kPiece - 1) / kPiece;
    auto parts = core::parallel::parallel_map(pieces, [&](std::size_t p) {
        ChannelRange r;
        const std::size_t end = std::min(count, (p + 1) * kPiece);
        for (std::size_t i = p * kPiece; i < end; ++i) {
            T v;
            std::memcpy(&v, data + i * sizeof(T), sizeof(T));
            const double d = static_cast<double>(v);
            if (d < r.min) r.min = d;
            if (d > r.max) r.max = d;
        }
        return r;
    });
    ChannelRange out;
    for (const auto& r : parts)
        merge_range(out, r);
    return out;
}

} // namespace

void merge_range(ChannelRange& into, const ChannelRange& from) {
    if (from.min < into.min) into.min = from.min;
    if (from.max > into.max) into.max = from.max;
}

std::vector<core::Bytes> split_samples(std::span<const std::uint8_t> plane, std::uint32_t samples,
                                       std::size_t sample_size) {
    std::vector<core::Bytes> out;
    if (samples < 2) {
        auto copy = core::Bytes::copy_of(plane);
        out.push_back(copy ? std::move(*copy) : core::Bytes{});
        return out;
    }
    const std::size_t s = std::max<std::size_t>(sample_size, 1);
    const std::size_t stride = s * samples;
    const std::size_t pixels = plane.size() / stride;
    const std::size_t pieces = (pixels + kPiece - 1) / kPiece;
    for (std::uint32_t k = 0; k < samples; ++k) {
        core::Bytes buf = zeroed_or_empty(s * pixels);
        if (buf.size() != s * pixels) {
            out.push_back(std::move(buf));
            continue;
        }
        std::uint8_t* dst = buf.data();
        core::parallel::parallel_for(0, pieces, 1, [&](std::size_t p) {
            const std::size_t end = std::min(pixels, (p + 1) * kPiece);
            const std::uint8_t* src = plane.data() + k * s;
            if (s == 1) {
                for (std::size_t i = p * kPiece; i < end; ++i)
                    dst[i] = src[i * stride];
            } else {
                for (std::size_t i = p * kPiece; i < end; ++i)
                    std::memcpy(dst + i * s, src + i * stride, s);
            }
        });
        out.push_back(std::move(buf));
    }
    return out;
}

core::Bytes join_samples(std::span<const core::Bytes> planes, std::size_t sample_size) {
    if (planes.empty()) return {};
    if (planes.size() == 1) {
        auto copy = core::Bytes::copy_of(planes[0].span());
        return copy ? std::move(*copy) : core::Bytes{};
    }
    const std::size_t n = planes.size();
    const std::size_t s = std::max<std::size_t>(sample_size, 1);
    std::size_t pixels = SIZE_MAX;
    for (const auto& p : planes)
        pixels = std::min(pixels, p.size() / s);
    core::Bytes out = zeroed_or_empty(pixels * n * s);
    if (out.size() != pixels * n * s) return out;
    const std::size_t pieces = (pixels + kPiece - 1) / kPiece;
    core::parallel::parallel_for(0, pieces, 1, [&](std::size_t p) {
        const std::size_t end = std::min(pixels, (p + 1) * kPiece);
        for (std::size_t q = p * kPiece; q < end; ++q)
            for (std::size_t k = 0; k < n; ++k)
                std::memcpy(out.data() + (q * n + k) * s, planes[k].data() + q * s, s);
    });
    return out;
}

ChannelRange sample_range(std::span<const std::uint8_t> plane, core::PixelType type) {
    using core::PixelType;
    const std::size_t size = core::pixel_type_size(type);
    const std::size_t count = plane.size() / size;
    switch (type) {
    case PixelType::Int8:
        return range_of<std::int8_t>(plane.data(), count);
    case PixelType::Int16:
        return range_of<std::int16_t>(plane.data(), count);
    case PixelType::Int32:
        return range_of<std::int32_t>(plane.data(), count);
    case PixelType::Uint8:
        return range_of<std::uint8_t>(plane.data(), count);
    case PixelType::Uint16:
        return range_of<std::uint16_t>(plane.data(), count);
    case PixelType::Uint32:
        return range_of<std::uint32_t>(plane.data(), count);
    case PixelType::Float:
        return range_of<float>(plane.data(), count);
    case PixelType::Double:
        return range_of<double>(plane.data(), count);
    default:
        return {};
    }
}

} // namespace tarnwhistle::omezarr::pixels
