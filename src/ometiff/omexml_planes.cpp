#include "ometiff/omexml_planes.hpp"

#include <algorithm>
#include <cmath>

namespace tarnwhistle::ometiff::omexml {
namespace {

std::optional<std::uint32_t> u32_of(const core::JsonValue* v) {
    std::uint64_t u = 0;
    if (v && v->is_integer() && v->get_u64(u) && u <= UINT32_MAX) {
        return static_cast<std::uint32_t>(u);
    }
    return std::nullopt;
}

std::optional<double> number_of(const core::JsonValue* v) {
    double d = 0;
    if (v && v->is_number() && v->get_f64(d)) {
        return d;
    }
    return std::nullopt;
}

std::optional<double> finite_number(const core::JsonValue* v) {
    const auto d = number_of(v);
    return d && std::isfinite(*d) ? d : std::nullopt;
}

} // namespace

std::vector<PlaneMapping> plane_mapping(const ExportedImage& image, std::uint64_t& budget) {
    std::vector<PlaneMapping> out;
    if (!image.planes.empty()) {
        out.reserve(image.planes.size());
        for (std::size_t i = 0; i < image.planes.size(); ++i) {
            const auto& source =
                i < image.source_planes.size() ? image.source_planes[i] : image.planes[i];
            out.push_back({image.planes[i], source});
        }
        return out;
    }
    const auto& info = *image.image;
    if (image.size_z != info.size_z || image.size_t != info.size_t || image.channels.empty()) {
        return out;
    }
    const std::uint64_t total =
        static_cast<std::uint64_t>(info.size_z) * info.size_t * image.channels.size();
    if (total > budget) {
        return out;
    }
    budget -= total;
    out.reserve(static_cast<std::size_t>(total));
    for (std::uint32_t t = 0; t < info.size_t; ++t) {
        for (std::uint32_t z = 0; z < info.size_z; ++z) {
            for (std::size_t k = 0; k < image.channels.size(); ++k) {
                out.push_back({{static_cast<std::uint32_t>(k), z, t}, {image.channels[k], z, t}});
            }
        }
    }
    return out;
}

PlaneMetadataIndex index_plane_metadata(const std::vector<core::JsonValue>& records) {
    PlaneMetadataIndex index;
    for (const auto& record : records) {
        const auto* object = record.as_object();
        if (!object) {
            continue;
        }
        const std::uint32_t z = u32_of(object->find("z")).value_or(0);
        const std::uint32_t t = u32_of(object->find("t")).value_or(0);
        if (const auto c = u32_of(object->find("c"))) {
            index.by_czt.emplace(std::tuple{*c, z, t}, &record);
        } else {
            index.by_zt.emplace(std::pair{z, t}, &record);
        }
    }
    return index;
}

std::vector<PlaneTiming> plane_timing(const std::vector<PlaneMapping>& mapping,
                                      const core::ImageInfo& image,
                                      const PlaneMetadataIndex& index) {
    std::vector<PlaneTiming> out;
    out.reserve(mapping.size());
    for (const auto& entry : mapping) {
        const auto& [c, z, t] = entry.source;
        const core::json::Object* record = nullptr;
        if (const auto it = index.by_czt.find({c, z, t}); it != index.by_czt.end()) {
            record = it->second->as_object();
        } else if (const auto it2 = index.by_zt.find({z, t}); it2 != index.by_zt.end()) {
            record = it2->second->as_object();
        }
        const core::ChannelInfo* channel = nullptr;
        for (const auto& ch : image.channels) {
            if (ch.index == c) {
                channel = &ch;
                break;
            }
        }
        PlaneTiming timing;
        // Time since the start.
        if (record) {
            if (const auto d = number_of(record->find("delta_t_s")); d && std::isfinite(*d)) {
                timing.delta_t_s = d;
            } else if (const auto ms = number_of(record->find("time_ms"));
                       ms && std::isfinite(*ms / 1000.0)) {
                timing.delta_t_s = *ms / 1000.0;
            }
        }
        if (!timing.delta_t_s && image.time_increment_s && std::isfinite(*image.time_increment_s) &&
            *image.time_increment_s > 0) {
            const double v = *image.time_increment_s * static_cast<double>(t);
            if (std::isfinite(v)) {
                timing.delta_t_s = v;
            }
        }
        // Exposure.
        std::optional<double> exposure_ms;
        const core::json::Array* per_channel = nullptr;
        if (record) {
            if (const auto* v = record->find("exposure_ms_per_channel")) {
                per_channel = v->as_array();
            }
        }
        if (per_channel && per_channel->size() > c && (*per_channel)[c].is_number()) {
            exposure_ms = number_of(&(*per_channel)[c]);
        } else if (channel && channel->exposure_ms) {
            exposure_ms = channel->exposure_ms;
        } else if (record && (record->contains("c") || image.size_c == 1)) {
            exposure_ms = finite_number(record->find("exposure_ms"));
        }
        if (exposure_ms && std::isfinite(*exposure_ms) && !(*exposure_ms < 0)) {
            timing.exposure_s = *exposure_ms / 1000.0;
        }
        if (record) {
            timing.position_x_um = finite_number(record->find("stage_x_um"));
            timing.position_y_um = finite_number(record->find("stage_y_um"));
            timing.position_z_um = finite_number(record->find("stage_z_um"));
        }
        out.push_back(timing);
    }
    return out;
}

bool any_plane_values(const std::vector<PlaneTiming>& timing) {
    return std::any_of(timing.begin(), timing.end(), [](const PlaneTiming& p) {
        return p.delta_t_s || p.exposure_s || p.position_x_um || p.position_y_um || p.position_z_um;
    });
}

Xyz read_xyz(const core::json::Object& object, std::string_view x, std::string_view y,
             std::string_view z) {
    return {finite_number(object.find(x)), finite_number(object.find(y)),
            finite_number(object.find(z))};
}

std::optional<Xyz> stage_position(const core::ExtraMap& extra,
                                  const std::vector<core::JsonValue>& records) {
    const auto present = [](const Xyz& p) { return p.x || p.y || p.z; };
    if (const auto it = extra.find("stage_position_um"); it != extra.end()) {
        if (const auto* object = it->second.as_object()) {
            const auto p = read_xyz(*object, "x", "y", "z");
            if (present(p)) {
                return p;
            }
        }
    }
    if (!records.empty()) {
        if (const auto* object = records.front().as_object()) {
            const auto p = read_xyz(*object, "stage_x_um", "stage_y_um", "stage_z_um");
            if (present(p)) {
                return p;
            }
        }
    }
    return std::nullopt;
}

std::vector<std::uint32_t> plane_z_indices(const std::vector<PlaneMapping>& mapping) {
    std::vector<std::uint32_t> out;
    out.reserve(mapping.size());
    for (const auto& m : mapping) {
        out.push_back(m.source.z);
    }
    return out;
}

std::vector<std::uint32_t> plane_t_indices(const std::vector<PlaneMapping>& mapping) {
    std::vector<std::uint32_t> out;
    out.reserve(mapping.size());
    for (const auto& m : mapping) {
        out.push_back(m.source.t);
    }
    return out;
}

std::pair<bool, std::uint32_t> uniform_step(std::vector<std::uint32_t> indices) {
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    if (indices.size() < 2) {
        return {true, 1};
    }
    const std::uint32_t step = indices[1] - indices[0];
    for (std::size_t i = 1; i < indices.size(); ++i) {
        if (indices[i] - indices[i - 1] != step) {
            return {false, step};
        }
    }
    return {true, step};
}

} // namespace tarnwhistle::ometiff::omexml
