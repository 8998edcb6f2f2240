#include "tiff/ome_normalized.hpp"

#include <algorithm>
#include <cmath>

#include "core/text/white_space.hpp"
#include "core/xml/text.hpp"

namespace tarnwhistle::tiff::ome {
namespace {

constexpr std::size_t seconds_prefix = 19; // "YYYY-MM-DDThh:mm:ss"

bool contains(std::span<const std::string> list, std::string_view id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

// Whether both texts start with the same whole-character prefix of `seconds_prefix` bytes.
bool agree_to_the_second(std::string_view a, std::string_view b) {
    if (a.size() < seconds_prefix || b.size() < seconds_prefix) return false;
    const auto whole = [](std::string_view text) {
        return core::xml::complete_utf8_prefix(text.substr(0, seconds_prefix)) == seconds_prefix;
    };
    return whole(a) && whole(b) && a.substr(0, seconds_prefix) == b.substr(0, seconds_prefix);
}

template <class T>
const T* find_by_id(const std::vector<T>& items, const std::optional<std::string>& id) {
    if (id)
        for (const T& item : items)
            if (item.id == *id) return &item;
    return items.empty() ? nullptr : &items.front();
}

const OmeFilterSet* find_filter_set(const OmeInstrument& instrument, std::string_view id) {
    for (const OmeFilterSet& set : instrument.filter_sets)
        if (set.id == id) return &set;
    return nullptr;
}

const OmeFilter* find_filter(const OmeInstrument& instrument, std::string_view id) {
    for (const OmeFilter& filter : instrument.filters)
        if (filter.id == id) return &filter;
    return nullptr;
}

} // namespace

bool is_normalized_annotation(const OmeAnnotation& annotation) {
    return annotation.kind == "MapAnnotation" && annotation.namespace_ == normalized_namespace;
}

std::optional<std::string> find_normalized_map(std::span<const OmeAnnotation> annotations,
                                               std::span<const std::string> refs,
                                               std::string_view key) {
    if (annotations.empty() || refs.empty()) return std::nullopt;
    for (const OmeAnnotation& annotation : annotations) {
        if (!is_normalized_annotation(annotation) || !contains(refs, annotation.id)) continue;
        const auto* object = annotation.value.as_object();
        const auto* entry = object ? object->find(key) : nullptr;
        const std::string* text = entry ? entry->as_string() : nullptr;
        if (!text) continue;
        if (core::text::trim_white_space(*text).empty()) return std::nullopt;
        return *text;
    }
    return std::nullopt;
}

std::optional<std::string> normalized_acquisition(std::span<const OmeAnnotation> annotations,
                                                  const OmeImage& image) {
    auto stamp = find_normalized_map(annotations, image.annotation_refs, "acquired_at");
    const auto& date = image.acquisition_date;
    if (!stamp) return date;
    if (!date) return stamp;
    return agree_to_the_second(*date, *stamp) ? stamp : date;
}

const OmeInstrument* image_instrument(const OmeDocument& doc, const OmeImage& image) {
    return find_by_id(doc.instruments, image.instrument_ref);
}

const OmeObjective* image_objective(const OmeInstrument* instrument, const OmeImage& image) {
    if (!instrument) return nullptr;
    return find_by_id(instrument->objectives, image.objective_settings_ref);
}

std::pair<std::optional<core::ObjectiveInfo>, std::optional<core::InstrumentInfo>>
apply_normalized_metadata(const OmeDocument& doc, const OmeImage& image) {
    const OmeInstrument* instrument = image_instrument(doc, image);
    const OmeObjective* objective = image_objective(instrument, image);
    const auto& refs = image.annotation_refs;

    std::optional<core::ObjectiveInfo> objective_info;
    if (objective) {
        core::ObjectiveInfo info;
        info.model = objective->model;
        info.nominal_magnification = objective->nominal_magnification;
        info.lens_na = objective->lens_na;
        info.immersion = find_normalized_map(doc.annotations, refs, "objective.immersion");
        if (!info.immersion) info.immersion = objective->immersion;
        objective_info = std::move(info);
    }

    core::InstrumentInfo info;
    info.software = find_normalized_map(doc.annotations, refs, "instrument.software");
    info.software_version =
        find_normalized_map(doc.annotations, refs, "instrument.software_version");
    if (instrument) {
        info.manufacturer = instrument->microscope_manufacturer;
        info.model = instrument->microscope_model;
        if (!instrument->detectors.empty()) {
            const OmeDetector& detector = instrument->detectors.front();
            info.detector = detector.model ? detector.model : detector.type;
        }
    }
    std::optional<core::InstrumentInfo> instrument_info;
    if (info.manufacturer || info.model || info.software || info.software_version || info.detector)
        instrument_info = std::move(info);
    return {std::move(objective_info), std::move(instrument_info)};
}

std::optional<std::pair<double, double>> emission_band(const OmeInstrument* instrument,
                                                       const OmeChannel& channel) {
    if (!instrument) return std::nullopt;
    const std::vector<std::string>* ids = &channel.emission_filter_refs;
    if (ids->empty()) {
        if (!channel.filter_set_ref) return std::nullopt;
        const OmeFilterSet* set = find_filter_set(*instrument, *channel.filter_set_ref);
        if (!set || set->emission_filter_refs.empty()) return std::nullopt;
        ids = &set->emission_filter_refs;
    }
    if (instrument->filters.empty()) return std::nullopt;
    double start = -INFINITY;
    double end = INFINITY;
    for (const std::string& id : *ids) {
        const OmeFilter* filter = find_filter(*instrument, id);
        if (!filter || !filter->cut_in_nm || !filter->cut_out_nm) return std::nullopt;
        start = std::max(start, *filter->cut_in_nm);
        end = std::min(end, *filter->cut_out_nm);
    }
    if (!std::isfinite(start) || !std::isfinite(end) || !(start > 0) || !(end >= start))
        return std::nullopt;
    return std::pair{start, end};
}

} // namespace tarnwhistle::tiff::ome
