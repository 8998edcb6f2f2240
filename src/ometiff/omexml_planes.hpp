#pragma once
// Per-plane facts of the OME-XML Plane elements (time, exposure, stage position), the image's
// stage position and the spacing of the written z sections and time points.

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "ometiff/exported_image.hpp"

namespace tarnwhistle::ometiff::omexml {

struct PlaneMapping {
    PlaneCzt output{};
    PlaneCzt source{};
};

struct PlaneMetadataIndex {
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, const core::JsonValue*>
        by_czt{};
    std::map<std::pair<std::uint32_t, std::uint32_t>, const core::JsonValue*> by_zt{};
};

struct PlaneTiming {
    std::optional<double> delta_t_s{};
    std::optional<double> exposure_s{};
    std::optional<double> position_x_um{};
    std::optional<double> position_y_um{};
    std::optional<double> position_z_um{};
};

struct Xyz {
    std::optional<double> x{};
    std::optional<double> y{};
    std::optional<double> z{};
};

// The most planes one document enumerates for images without an explicit page list, over all its
// images: a header may declare absurd sizes, and the document would otherwise grow without bound.
inline constexpr std::uint64_t kMaxEnumeratedPlanes = 1'048'576;

// `budget` is what is left of kMaxEnumeratedPlanes; an image whose enumeration would exceed it
// gets no entries (and enumerating takes its count from the budget).
std::vector<PlaneMapping> plane_mapping(const ExportedImage& image, std::uint64_t& budget);
PlaneMetadataIndex index_plane_metadata(const std::vector<core::JsonValue>& records);
std::vector<PlaneTiming> plane_timing(const std::vector<PlaneMapping>& mapping,
                                      const core::ImageInfo& image,
                                      const PlaneMetadataIndex& index);
bool any_plane_values(const std::vector<PlaneTiming>& timing);
std::optional<Xyz> stage_position(const core::ExtraMap& extra,
                                  const std::vector<core::JsonValue>& records);
Xyz read_xyz(const core::json::Object& object, std::string_view x, std::string_view y,
             std::string_view z);
std::vector<std::uint32_t> plane_z_indices(const std::vector<PlaneMapping>& mapping);
std::vector<std::uint32_t> plane_t_indices(const std::vector<PlaneMapping>& mapping);
std::pair<bool, std::uint32_t> uniform_step(std::vector<std::uint32_t> indices);

} // namespace tarnwhistle::ometiff::omexml
