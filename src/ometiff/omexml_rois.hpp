#pragma once
// Regions of interest that readers leave in an image's extra map ("rois"), as OME ROI shapes.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/extra_map.hpp"

namespace tarnwhistle::ometiff::omexml {

struct RoiRecord {
    std::string id{};
    std::optional<std::string> name{};
    std::optional<std::uint32_t> color{};
    std::string shape{};
    std::vector<std::pair<std::string, std::string>> attributes{};
};

std::vector<RoiRecord> collect_rois(const core::ExtraMap& extra, std::uint32_t image);
std::optional<RoiRecord> convert_roi(const core::JsonValue& region, std::uint32_t image,
                                     std::uint64_t& count);
std::vector<std::pair<double, double>> base_points(const core::json::Array& points);
std::string format_points(const std::vector<std::pair<double, double>>& points);

} // namespace tarnwhistle::ometiff::omexml
