#include "tiff/ome_normalized.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/text/white_space.hpp"
#include "core/xml/text.hpp"

namespace tarnwhistle::tiff::ome {
namespace {

constexpr std::size_t seconds_prefix = 19; // "YYYY-MM-DDThh:mm:ss"

// Whether both texts start with the same whole-character prefix of `seconds_prefix` bytes.
bool agree_to_the_second(std::string_view a, std::string_view b) {
    if (a.size() < seconds_prefix || b.size() < seconds_prefix) return false;
    const auto whole = [](std::string_view text) {
        return core::xml::complete_utf8_prefix(text.substr(0, seconds_prefix)) == seconds_prefix;
    };
    return whole(a) && whole(b) && a.substr(0, seconds_prefix) == b.substr(0, seconds_prefix);
}

std::optional<std::string> acquisition(const std::optional<std::string>& date,
                                       std::optional<std::string> stamp) {
    if (!stamp) return date;
    if (!date) return stamp;
    return agree_to_the_second(*date, *stamp) ? stamp : date;
}

template <class T>
const T* first_or(const std::vector<T>& items, const std::optional<std::string>& id) {
    if (id)
        for (const T& item : items)
            if (item.id == *id) return &item;
    return items.empty() ? nullptr : &items.front();
}

// The band of the channel's emission filters, through the two lookups by ID.
template <class FindFilter, class FindSet>
std::optional<std::pair<double, double>> band_of(const OmeInstrument& instrument,
                                                 const OmeChannel& channel, FindFilter find_filter,
                                                 FindSet find_set) {
    const std::vector<std::string>* ids = &channel.emission_filter_refs;
    if (ids->empty()) {
        if (!channel.filter_set_ref) return std::nullopt;
        const OmeFilterSet* set = find_set(*channel.filter_set_ref);
        if (!set || set->emission_filter_refs.empty()) return std::nullopt;
        ids = &set->emission_filter_refs;
    }
    if (instrument.filters.empty()) return std::nullopt;
    double start = -INFINITY;
    double end = INFINITY;
    for (const std::string& id : *ids) {
        const OmeFilter* filter = find_filter(id);
        if (!filter || !filter->cut_in_nm || !filter->cut_out_nm) return std::nullopt;
        start = std::max(start, *filter->cut_in_nm);
        end = std::min(end, *filter->cut_out_nm);
    }
    if (!std::isfinite(start) || !std::isfinite(end) || !(start > 0) || !(end >= start))
        return std::nullopt;
    return std::pair{start, end};
}

template <class T>
std::unordered_map<std::string_view, const T*> first_by_id(const std::vector<T>& items) {
    std::unordered_map<std::string_view, const T*> map;
    for (const T& item : items)
        map.emplace(item.id, &item);
    return map;
}

} // namespace

bool is_normalized_annotation(const OmeAnnotation& annotation) {
    return annotation.kind == "MapAnnotation" && annotation.namespace_ == normalized_namespace;
}

std::optional<std::string> find_normalized_at(std::span<const OmeAnnotation> annotations,
                                              std::span<const std::size_t> positions,
                                              std::string_view key) {
    for (const std::size_t position : positions) {
        const OmeAnnotation& annotation = annotations[position];
        if (!is_normalized_annotation(annotation)) continue;
        const auto* object = annotation.value.as_object();
        const auto* entry = object ? object->find(key) : nullptr;
        const std::string* text = entry ? entry->as_string() : nullptr;
        if (!text) continue;
        if (core::text::trim_white_space(*text).empty()) return std::nullopt;
        return *text;
    }
    return std::nullopt;
}

std::optional<std::string> find_normalized_map(std::span<const OmeAnnotation> annotations,
                                               std::span<const std::string> refs,
                                               std::string_view key) {
    if (annotations.empty() || refs.empty()) return std::nullopt;
    return find_normalized_at(annotations, referenced_positions(annotations, refs), key);
}

std::optional<std::string> normalized_acquisition(std::span<const OmeAnnotation> annotations,
                                                  const OmeImage& image) {
    return acquisition(image.acquisition_date,
                       find_normalized_map(annotations, image.annotation_refs, "acquired_at"));
}

std::optional<std::string> normalized_acquisition(const OmeDocumentIndex& index,
                                                  const OmeImage& image) {
    const auto positions = index.referenced_annotations(image.annotation_refs);
    return acquisition(image.acquisition_date,
                       find_normalized_at(index.document().annotations, positions, "acquired_at"));
}

const OmeInstrument* image_instrument(const OmeDocument& doc, const OmeImage& image) {
    return first_or(doc.instruments, image.instrument_ref);
}

const OmeObjective* image_objective(const OmeInstrument* instrument, const OmeImage& image) {
    if (!instrument) return nullptr;
    return first_or(instrument->objectives, image.objective_settings_ref);
}

std::pair<std::optional<core::ObjectiveInfo>, std::optional<core::InstrumentInfo>>
apply_normalized_metadata(const OmeDocument& doc, const OmeImage& image) {
    return apply_normalized_metadata(OmeDocumentIndex(doc), image);
}

std::pair<std::optional<core::ObjectiveInfo>, std::optional<core::InstrumentInfo>>
apply_normalized_metadata(const OmeDocumentIndex& index, const OmeImage& image) {
    const OmeInstrument* instrument = index.image_instrument(image);
    const OmeObjective* objective = index.image_objective(instrument, image);
    const auto& annotations = index.document().annotations;
    const auto positions = index.referenced_annotations(image.annotation_refs);

    std::optional<core::ObjectiveInfo> objective_info;
    if (objective) {
        core::ObjectiveInfo info;
        info.model = objective->model;
        info.nominal_magnification = objective->nominal_magnification;
        info.lens_na = objective->lens_na;
        info.immersion = find_normalized_at(annotations, positions, "objective.immersion");
        if (!info.immersion) info.immersion = objective->immersion;
        objective_info = std::move(info);
    }

    core::InstrumentInfo info;
    info.software = find_normalized_at(annotations, positions, "instrument.software");
    info.software_version =
        find_normalized_at(annotations, positions, "instrument.software_version");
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
    // Maps rather than scans: a channel may name many filters of an instrument that lists many.
    const auto filters = first_by_id(instrument->filters);
    const auto sets = first_by_id(instrument->filter_sets);
    const auto look_up = [](const auto& map, std::string_view id) {
        const auto found = map.find(id);
        return found == map.end() ? nullptr : found->second;
    };
    return band_of(
        *instrument, channel, [&](std::string_view id) { return look_up(filters, id); },
        [&](std::string_view id) { return look_up(sets, id); });
}

std::optional<std::pair<double, double>> emission_band(const OmeDocumentIndex& index,
                                                       const OmeInstrument* instrument,
                                                       const OmeChannel& channel) {
    if (!instrument) return std::nullopt;
    return band_of(
        *instrument, channel, [&](std::string_view id) { return index.filter(*instrument, id); },
        [&](std::string_view id) { return index.filter_set(*instrument, id); });
}

} // namespace tarnwhistle::tiff::ome
