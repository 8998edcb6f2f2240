#include "ometiff/pyramid.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/hash/hash_bytes.hpp"
#include "core/parallel/parallel_map.hpp"

namespace tarnwhistle::ometiff::pyramid {
namespace {

constexpr std::uint64_t kBlockBytes = 268'435'456; // 256 MiB
constexpr std::uint64_t kCanvasBytes = 1'073'741'824;

bool same_size_z(const std::optional<std::uint32_t>& a, const std::optional<std::uint32_t>& b) {
    return a == b;
}

// Region corners times level sizes can pass 64 bits.
__extension__ typedef unsigned __int128 u128;

std::uint32_t clamp_u32(u128 v, std::uint32_t limit) {
    return v > limit ? limit : static_cast<std::uint32_t>(v);
}

PlannedLevel source_candidate(const core::ResolutionLevel& c, const core::Region& r,
                              std::uint32_t W, std::uint32_t H, double dx, double dy) {
    const std::uint32_t Wc = c.size_x;
    const std::uint32_t Hc = c.size_y;
    const auto floor_div = [](u128 a, std::uint32_t b) { return b == 0 ? a : a / b; };
    const auto ceil_div = [](u128 a, std::uint32_t b) { return b == 0 ? a : (a + b - 1) / b; };
    std::uint32_t x0 = clamp_u32(floor_div(u128(r.x) * Wc, W), Wc);
    std::uint32_t y0 = clamp_u32(floor_div(u128(r.y) * Hc, H), Hc);
    std::uint32_t x2 = clamp_u32(ceil_div((u128(r.x) + r.width) * Wc, W), Wc);
    std::uint32_t y2 = clamp_u32(ceil_div((u128(r.y) + r.height) * Hc, H), Hc);
    x2 = std::min<std::uint64_t>(std::max<std::uint64_t>(x2, std::uint64_t(x0) + 1), Wc);
    y2 = std::min<std::uint64_t>(std::max<std::uint64_t>(y2, std::uint64_t(y0) + 1), Hc);
    x0 = std::min(x0, std::max<std::uint32_t>(Wc, 1) - 1);
    y0 = std::min(y0, std::max<std::uint32_t>(Hc, 1) - 1);
    const std::uint32_t w = x2 > x0 ? x2 - x0 : 1;
    const std::uint32_t h = y2 > y0 ? y2 - y0 : 1;
    constexpr double m = std::numeric_limits<double>::min();
    PlannedLevel level;
    level.kind = 1;
    level.source_level = c.level;
    level.region = {x0, y0, w, h};
    level.width = w;
    level.height = h;
    level.factor_x = c.downsample_x / std::max(dx, m);
    level.factor_y = c.downsample_y / std::max(dy, m);
    return level;
}

template <class T> T store_mean(double mean) {
    if constexpr (std::is_integral_v<T>) {
        const double r = std::round(mean); // halves away from zero
        if (!(r >= static_cast<double>(std::numeric_limits<T>::min())))
            return std::numeric_limits<T>::min();
        if (r >= static_cast<double>(std::numeric_limits<T>::max()))
            return std::numeric_limits<T>::max();
        return static_cast<T>(r);
    } else {
        return static_cast<T>(mean);
    }
}

template <class T> void mean_typed(const Block& in, Block& out, std::uint32_t s) {
    const std::uint32_t w = in.width;
    const std::uint32_t h = in.height;
    const std::uint32_t ow = out.width;
    const std::uint32_t oh = out.height;
    const auto* src = in.data.data();
    auto* dst = out.data.data();
    const auto at = [&](std::uint32_t x, std::uint32_t y, std::uint32_t i) {
        T v;
        std::memcpy(&v, src + ((static_cast<std::size_t>(y) * w + x) * s + i) * sizeof(T),
                    sizeof(T));
        return static_cast<double>(v);
    };
    // Output rows are independent: large blocks are averaged in parallel bands.
    core::parallel::parallel_for(0, oh, 16, [&](std::size_t row) {
        const auto Y = static_cast<std::uint32_t>(row);
        const std::uint32_t y0 = 2 * Y;
        const bool two_rows = y0 + 1 < h;
        for (std::uint32_t X = 0; X < ow; ++X) {
            const std::uint32_t x0 = 2 * X;
            const bool two_cols = x0 + 1 < w;
            const double m = (two_cols ? 2.0 : 1.0) * (two_rows ? 2.0 : 1.0);
            for (std::uint32_t i = 0; i < s; ++i) {
                double sum = +0.0;
                sum += at(x0, y0, i);
                if (two_cols) sum += at(x0 + 1, y0, i);
                if (two_rows) {
                    sum += at(x0, y0 + 1, i);
                    if (two_cols) sum += at(x0 + 1, y0 + 1, i);
                }
                const T v = store_mean<T>(sum / m);
                std::memcpy(dst + ((static_cast<std::size_t>(Y) * ow + X) * s + i) * sizeof(T), &v,
                            sizeof(T));
            }
        }
    });
}

core::Result<Block> read_block(const core::Dataset& dataset, std::uint32_t image,
                               core::PlaneIndex plane, std::uint32_t level, core::Region region,
                               core::PixelType type, std::uint32_t samples) {
    TW_TRY(block, dataset.read_region_level(image, plane, level, region));
    TW_CHECK(check_block(block, region.width, region.height, type, samples));
    return block;
}

} // namespace

core::Error mean_pyramid_too_large(std::string message) {
    return core::error::unsupported_error(
        std::move(message),
        "Export the source's own levels (--pyramid source), a region (--region), or from a coarser "
        "level (--level N).",
        "export");
}

core::Result<LevelPlan> check_level_region(const core::ImageInfo& image, std::uint32_t level,
                                           const std::optional<core::Region>& given,
                                           PyramidMode mode, std::optional<std::uint32_t> levels,
                                           std::uint32_t tile) {
    if (tile == 0) return tl::unexpected(core::error::usage_error("tile size must be at least 1"));
    const auto list = core::info::resolution_levels(image);
    const core::ResolutionLevel* base = nullptr;
    for (const auto& l : list) {
        if (l.level == level) {
            base = &l;
            break;
        }
    }
    if (!base) {
        return tl::unexpected(core::error::usage_error(
            fmt::format("pyramid level {} out of range for image {} (0..{})", level, image.index,
                        list.size())));
    }
    const std::uint32_t W = base->size_x;
    const std::uint32_t H = base->size_y;
    const core::Region region = given ? *given : core::Region{0, 0, W, H};
    if (region.width == 0 || region.height == 0) {
        return tl::unexpected(core::error::usage_error(fmt::format(
            "region {} is empty; width and height must be at least 1", core::region_text(region))));
    }
    if (std::uint64_t(region.x) + region.width > W || std::uint64_t(region.y) + region.height > H) {
        return tl::unexpected(core::error::usage_error(fmt::format(
            "region {} extends past image {} level {}, which is {} x {} pixels; regions are in the "
            "pixel coordinates of the level read (`info` → images[].resolution_levels lists each "
            "level's size)",
            core::region_text(region), image.index, level, W, H)));
    }
    LevelPlan plan;
    plan.region = region;
    plan.bytes_per_pixel = std::uint64_t(std::max<std::uint32_t>(image.samples_per_pixel, 1)) *
                           core::pixel_type_size(image.pixel_type);
    plan.image = image.index;
    plan.base_level = level;
    plan.tile = tile;
    plan.mode = mode == PyramidMode::Auto ? PyramidMode::None : mode;
    PlannedLevel first;
    first.kind = 1;
    first.source_level = level;
    first.region = region;
    first.width = region.width;
    first.height = region.height;
    plan.levels.push_back(first);
    if (plan.mode == PyramidMode::Source) {
        const std::size_t limit = levels ? std::max<std::uint32_t>(*levels, 1) : SIZE_MAX;
        for (const auto& c : list) {
            if (c.level <= level) continue;
            if (!same_size_z(c.size_z, base->size_z)) break;
            if (plan.levels.size() >= limit) break;
            plan.levels.push_back(
                source_candidate(c, region, W, H, base->downsample_x, base->downsample_y));
        }
    } else if (plan.mode == PyramidMode::Mean) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes = {
            {std::max<std::uint32_t>(region.width, 1), std::max<std::uint32_t>(region.height, 1)}};
        const auto halve = [&] {
            const auto [w, h] = sizes.back();
            sizes.emplace_back(w - w / 2, h - h / 2);
        };
        if (levels) {
            if (*levels >= 2 && !(region.width <= 1 && region.height <= 1)) {
                while (sizes.size() < *levels &&
                       !(sizes.back().first <= 1 && sizes.back().second <= 1)) {
                    halve();
                }
            }
        } else if (sizes[0].first > 1024 || sizes[0].second > 1024) {
            while (sizes.back().first > 1024 || sizes.back().second > 1024)
                halve();
        }
        for (std::size_t k = 1; k < sizes.size(); ++k) {
            PlannedLevel l;
            l.kind = 0;
            l.width = sizes[k].first;
            l.height = sizes[k].second;
            l.factor_x = l.factor_y =
                std::ldexp(1.0, static_cast<int>(std::min<std::size_t>(k, 31)));
            plan.levels.push_back(l);
        }
    }
    const std::uint64_t p = plan.bytes_per_pixel;
    const std::uint64_t T = tile;
    if (plan.mode == PyramidMode::Mean && plan.levels.size() >= 2) {
        const std::uint64_t n = plan.levels.size();
        std::optional<std::uint64_t> stop;
        for (std::uint64_t j = 1; j < n; ++j) {
            const u128 edge = u128(T) << j;
            if (edge > 65536 || edge * edge * p > kBlockBytes) {
                stop = j;
                break;
            }
        }
        plan.streamed_levels = stop ? *stop - 1 : n - 1;
        if (stop) {
            const auto& lk = plan.levels[plan.streamed_levels];
            const u128 bytes = u128(lk.width) * lk.height * p;
            if (bytes > kCanvasBytes) {
                return tl::unexpected(mean_pyramid_too_large(
                    fmt::format("a mean pyramid of a {} x {} image (level {} alone is {:.1f} GiB)",
                                region.width, region.height, plan.streamed_levels,
                                static_cast<double>(bytes) / 1073741824.0)));
            }
        }
        plan.block = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(T << plan.streamed_levels, 4'294'967'295ull));
    } else {
        std::uint64_t B = T;
        while (B < 4097 && (2 * B) * (2 * B) * p <= kBlockBytes)
            B *= 2;
        plan.block = static_cast<std::uint32_t>(std::min<std::uint64_t>(B, 4'294'967'295ull));
        plan.streamed_levels = 0;
    }
    return plan;
}

core::ImageInfo export_image_info(const core::ImageInfo& image, const LevelPlan& plan) {
    core::ImageInfo out = image;
    out.size_x = plan.region.width;
    out.size_y = plan.region.height;
    if (plan.base_level != 0) {
        double fx = 1.0;
        double fy = 1.0;
        for (const auto& l : image.resolution_levels) {
            if (l.level == plan.base_level) {
                fx = l.downsample_x;
                fy = l.downsample_y;
                break;
            }
        }
        if (out.physical_size.x) *out.physical_size.x *= fx;
        if (out.physical_size.y) *out.physical_size.y *= fy;
    }
    out.mosaic.reset();
    out.pyramid_levels = static_cast<std::uint32_t>(plan.levels.size());
    out.resolution_levels.clear();
    return out;
}

core::Result<void> check_block(const Block& block, std::uint32_t width, std::uint32_t height,
                               core::PixelType type, std::uint32_t samples) {
    const std::uint32_t bs = std::max<std::uint32_t>(block.samples_per_pixel, 1);
    const std::uint32_t rs = std::max<std::uint32_t>(samples, 1);
    const std::uint64_t want =
        std::uint64_t(block.width) * block.height * bs * core::pixel_type_size(block.pixel_type);
    if (block.width == width && block.height == height && block.pixel_type == type && bs == rs &&
        block.data.size() == want) {
        return {};
    }
    return tl::unexpected(core::error::corrupt_error(
        "export",
        fmt::format("the source returned a {}x{} {} x{} block ({} bytes) where {}x{} {} x{} was "
                    "asked for",
                    block.width, block.height, core::pixel_type_name(block.pixel_type),
                    block.samples_per_pixel, block.data.size(), width, height,
                    core::pixel_type_name(type), samples)));
}

Block downsample_mean(const Block& block) {
    Block out;
    out.width = block.width - block.width / 2;
    out.height = block.height - block.height / 2;
    out.pixel_type = block.pixel_type;
    out.samples_per_pixel = block.samples_per_pixel;
    const std::uint32_t s = std::max<std::uint32_t>(block.samples_per_pixel, 1);
    using core::PixelType;
    const bool wide =
        block.pixel_type == PixelType::Int64 || block.pixel_type == PixelType::Uint64 ||
        block.pixel_type == PixelType::Complex || block.pixel_type == PixelType::DoubleComplex;
    if (block.width == 0 || block.height == 0 || wide) return out;
    const std::size_t n =
        std::size_t(out.width) * out.height * s * core::pixel_type_size(block.pixel_type);
    auto zeroed = core::Bytes::zeroed(n);
    if (!zeroed) return out; // the block check that follows reports the missing bytes
    out.data = std::move(*zeroed);
    switch (block.pixel_type) {
    case PixelType::Int8:
        mean_typed<std::int8_t>(block, out, s);
        break;
    case PixelType::Int16:
        mean_typed<std::int16_t>(block, out, s);
        break;
    case PixelType::Int32:
        mean_typed<std::int32_t>(block, out, s);
        break;
    case PixelType::Uint8:
        mean_typed<std::uint8_t>(block, out, s);
        break;
    case PixelType::Uint16:
        mean_typed<std::uint16_t>(block, out, s);
        break;
    case PixelType::Uint32:
        mean_typed<std::uint32_t>(block, out, s);
        break;
    case PixelType::Float:
        mean_typed<float>(block, out, s);
        break;
    case PixelType::Double:
        mean_typed<double>(block, out, s);
        break;
    default:
        break;
    }
    return out;
}

core::Result<std::vector<PlanePiece>>
write_plane_levels(const core::Dataset& dataset, const LevelPlan& plan, core::PlaneIndex plane,
                   core::PixelType type, std::uint32_t samples, const TileSink& sink) {
    std::vector<PlanePiece> pieces;
    const auto record = [&](std::uint64_t level, std::uint32_t x, std::uint32_t y,
                            const Block& b) -> core::Result<void> {
        TW_CHECK(sink(level, x, y, b));
        pieces.push_back({core::hash::hash_bytes(b.data.span()), level, x, y, b.width, b.height});
        return {};
    };
    const std::uint64_t n = plan.levels.size();
    const std::uint64_t B = plan.block;
    if (plan.mode == PyramidMode::Mean && n >= 2) {
        const std::uint64_t k = plan.streamed_levels;
        const std::uint32_t W0 = plan.levels[0].width;
        const std::uint32_t H0 = plan.levels[0].height;
        const std::uint32_t Wk = plan.levels[k].width;
        const std::uint32_t Hk = plan.levels[k].height;
        std::optional<Block> canvas;
        if (k + 1 < n) {
            canvas.emplace();
            canvas->width = Wk;
            canvas->height = Hk;
            canvas->pixel_type = type;
            canvas->samples_per_pixel = samples;
            auto zeroed = core::Bytes::zeroed(std::size_t(Wk) * Hk * plan.bytes_per_pixel);
            if (!zeroed) {
                return tl::unexpected(
                    core::error::other_error("out of memory for a pyramid level"));
            }
            canvas->data = std::move(*zeroed);
        }
        for (std::uint64_t y0 = 0; y0 < H0; y0 += B) {
            for (std::uint64_t x0 = 0; x0 < W0; x0 += B) {
                const core::Region r{
                    static_cast<std::uint32_t>(plan.region.x + x0),
                    static_cast<std::uint32_t>(plan.region.y + y0),
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(B, W0 - x0)),
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(B, H0 - y0))};
                TW_TRY(block,
                       read_block(dataset, plan.image, plane, plan.base_level, r, type, samples));
                TW_CHECK(record(0, static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                                block));
                for (std::uint64_t j = 1; j <= k; ++j) {
                    block = downsample_mean(block);
                    TW_CHECK(record(j, static_cast<std::uint32_t>(x0 >> j),
                                    static_cast<std::uint32_t>(y0 >> j), block));
                }
                if (canvas) {
                    const std::uint64_t cx = x0 >> k;
                    const std::uint64_t cy = y0 >> k;
                    const std::uint64_t p = plan.bytes_per_pixel;
                    for (std::uint32_t row = 0; row < block.height && cy + row < Hk; ++row) {
                        const std::uint64_t cols = std::min<std::uint64_t>(block.width, Wk - cx);
                        std::memcpy(canvas->data.data() + ((cy + row) * Wk + cx) * p,
                                    block.data.data() + std::uint64_t(row) * block.width * p,
                                    cols * p);
                    }
                }
            }
        }
        if (canvas) {
            Block block = std::move(*canvas);
            for (std::uint64_t j = k + 1; j < n; ++j) {
                block = downsample_mean(block);
                TW_CHECK(record(j, 0, 0, block));
            }
        }
        return pieces;
    }
    for (std::uint64_t i = 0; i < n; ++i) {
        const auto& level = plan.levels[i];
        const std::uint32_t source = level.kind == 1 ? level.source_level : plan.base_level;
        const core::Region region = level.kind == 1 ? level.region : plan.region;
        if (region.width == 0 || region.height == 0) continue;
        for (std::uint64_t y0 = 0; y0 < region.height; y0 += B) {
            for (std::uint64_t x0 = 0; x0 < region.width; x0 += B) {
                const core::Region r{
                    static_cast<std::uint32_t>(region.x + x0),
                    static_cast<std::uint32_t>(region.y + y0),
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(B, region.width - x0)),
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(B, region.height - y0))};
                TW_TRY(block, read_block(dataset, plan.image, plane, source, r, type, samples));
                TW_CHECK(record(i, static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                                block));
            }
        }
    }
    return pieces;
}

} // namespace tarnwhistle::ometiff::pyramid
