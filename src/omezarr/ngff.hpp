#pragma once
// The OME-NGFF 0.5 attributes of an exported image: axes, one multiscale with a scale per level,
// and the omero rendering object with a window per output channel.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/info.hpp"
#include "core/json/value.hpp"
#include "omezarr/export_options.hpp"
#include "omezarr/pixels.hpp"

namespace tarnwhistle::omezarr::ngff {

inline constexpr std::string_view kMethod = "tarnwhistle 0.3.0";
inline constexpr std::string_view kMeanDescription =
    "Each level is the previous level downsampled 2x in y and x by the mean of 2x2 pixel blocks "
    "(partial blocks at odd edges average the pixels present); z, c and t are not downsampled.";
inline constexpr std::string_view kSourceDescription =
    "The levels are the source file's own reduced resolutions (its pyramid), copied; z, c and t "
    "are not downsampled.";

core::json::Value axes(const core::ImageInfo& image);
core::json::Value space_axis(char letter, std::optional<double> size);
// Five numbers (t, c, z, y, x); non-finite ones are written null.
core::json::Value scale_array(std::span<const double, 5> scale);
// The scale of a level whose x and y factors relative to level 0 are given.
std::array<double, 5> level_scale(const core::ImageInfo& image, double factor_x, double factor_y);
// One multiscale over min(level_count, factors) levels; factors are (x, y) per level.
core::json::Value multiscale(const core::ImageInfo& image, std::size_t level_count,
                             std::span<const std::pair<double, double>> factors, PyramidMode mode);
// Appends "name" when the image has a non-empty name and the value is an object.
core::json::Value with_image_name(core::json::Value value, const core::ImageInfo& image);
// {"ome": {"version": "0.5", "multiscales": [multiscale], "omero": omero}}.
core::json::Value image_attributes(core::json::Value multiscale, core::json::Value omero);

// The omero object: channel entries (label, colour, window) per exported channel and sample,
// then the default plane and colour model.
core::json::Value omero(const core::ImageInfo& image, std::span<const std::uint32_t> channels,
                        std::span<const pixels::ChannelRange> ranges, std::uint64_t default_z);

} // namespace tarnwhistle::omezarr::ngff
