#include "ometiff/omexml_records.hpp"

#include <algorithm>
#include <cmath>

#include "ometiff/omexml_values.hpp"

namespace tarnwhistle::ometiff::omexml {
namespace {

template <class T> std::size_t find_or_append(std::vector<T>& list, T value) {
    const auto it = std::find(list.begin(), list.end(), value);
    if (it != list.end()) {
        return static_cast<std::size_t>(it - list.begin());
    }
    list.push_back(std::move(value));
    return list.size() - 1;
}

std::optional<ExperimentRecord> experiment_of(const core::ImageInfo& image) {
    const auto it = image.extra.find("experiment");
    if (it == image.extra.end()) {
        return std::nullopt;
    }
    ExperimentRecord record;
    if (const auto* object = it->second.as_object()) {
        if (const auto* type = object->find("type"); type && type->as_string()) {
            record.type = experiment_type(*type->as_string());
        }
        if (const auto* d = object->find("description"); d && d->as_string()) {
            const auto t = trimmed(*d->as_string());
            if (!t.empty()) {
                record.description = std::string(t);
            }
        }
    } else if (const auto* text = it->second.as_string()) {
        const auto t = trimmed(*text);
        if (!t.empty()) {
            record.description = std::string(t);
        }
    }
    if (!record.type && !record.description) {
        return std::nullopt;
    }
    return record;
}

std::optional<ExperimenterRecord> experimenter_of(const core::ImageInfo& image) {
    const auto it = image.extra.find("experimenter");
    if (it == image.extra.end()) {
        return std::nullopt;
    }
    ExperimenterRecord record;
    if (const auto* object = it->second.as_object()) {
        record = first_text_values(*object, EXPERIMENTER_FIELDS);
    } else if (const auto* text = it->second.as_string()) {
        const auto t = trimmed(*text);
        if (!t.empty()) {
            record.emplace_back("UserName", std::string(t));
        }
    }
    if (record.empty()) {
        return std::nullopt;
    }
    return record;
}

bool same_objective(const core::ObjectiveInfo& a, const core::ObjectiveInfo& b) {
    return a.model == b.model && a.nominal_magnification == b.nominal_magnification &&
           a.lens_na == b.lens_na && a.immersion == b.immersion;
}

// The first element of extra["channel_settings"] that is an object whose "index" is a plain
// non-negative integer equal to c.
const core::json::Object* channel_settings(const core::ImageInfo& image, std::uint32_t c) {
    const auto it = image.extra.find("channel_settings");
    const auto* list = it == image.extra.end() ? nullptr : it->second.as_array();
    if (!list) {
        return nullptr;
    }
    for (const auto& entry : *list) {
        const auto* object = entry.as_object();
        if (!object) {
            continue;
        }
        const auto* index = object->find("index");
        std::uint64_t u = 0;
        if (index && index->is_integer() && index->get_u64(u) && u <= UINT32_MAX && u == c) {
            return object;
        }
    }
    return nullptr;
}

void fill_channel(const ExportedImage& exported, std::uint32_t c, InstrumentRecord& candidate,
                  ChannelSettingsRecord& settings) {
    const auto& image = *exported.image;
    if (const auto* channel = find_channel(image, c)) {
        if (channel->excitation_nm && std::isfinite(*channel->excitation_nm) &&
            *channel->excitation_nm > 0) {
            const bool laser =
                channel->acquisition_mode && is_laser(std::string_view(*channel->acquisition_mode));
            settings.light_source =
                find_or_append(candidate.light_sources, std::pair{*channel->excitation_nm, laser});
            settings.excitation_nm = *channel->excitation_nm;
        }
        std::optional<std::pair<double, double>> bounds;
        if (channel->emission_band_start_nm && channel->emission_band_end_nm) {
            bounds = std::pair{*channel->emission_band_start_nm, *channel->emission_band_end_nm};
        } else if (channel->emission_range_nm) {
            bounds = channel->emission_range_nm;
        }
        if (bounds) {
            auto [a, b] = *bounds;
            if (std::isnan(a)) {
                a = b;
            }
            if (std::isnan(b)) {
                b = a;
            }
            const double cut_in = std::min(a, b);
            const double cut_out = std::max(a, b);
            if (std::isfinite(cut_in) && std::isfinite(cut_out) && cut_in > 0) {
                settings.filter = find_or_append(candidate.filters, std::pair{cut_in, cut_out});
            }
        }
    }
    const auto* object = channel_settings(image, c);
    std::optional<std::string> detector;
    if (const auto* d = object ? object->find("detector") : nullptr; d && d->as_string()) {
        detector = *d->as_string();
    } else if (image.instrument && image.instrument->detector) {
        detector = image.instrument->detector;
    }
    if (!detector || trimmed(*detector).empty()) {
        return;
    }
    settings.detector = find_or_append(candidate.detectors, *detector);
    if (!object) {
        return;
    }
    if (const auto* b = object->find("binning"); b && b->as_string()) {
        const auto t = trimmed(*b->as_string());
        if (t == "1x1" || t == "2x2" || t == "4x4" || t == "8x8") {
            settings.binning = std::string(t);
        }
    }
    double gain = 0;
    if (const auto* g = object->find("gain");
        g && g->is_number() && g->get_f64(gain) && std::isfinite(gain)) {
        settings.gain = gain;
    }
}

} // namespace

bool operator==(const InstrumentRecord& a, const InstrumentRecord& b) {
    const bool objectives = a.objective.has_value() == b.objective.has_value() &&
                            (!a.objective || same_objective(*a.objective, *b.objective));
    return a.manufacturer == b.manufacturer && a.model == b.model && objectives &&
           a.light_sources == b.light_sources && a.detectors == b.detectors &&
           a.filters == b.filters;
}

const core::ChannelInfo* find_channel(const core::ImageInfo& image, std::uint32_t index) {
    for (const auto& channel : image.channels) {
        if (channel.index == index) {
            return &channel;
        }
    }
    return nullptr;
}

DocumentRecords collect_records(const std::vector<ExportedImage>& images) {
    DocumentRecords records;
    records.images.resize(images.size());
    for (std::size_t j = 0; j < images.size(); ++j) {
        const auto& image = *images[j].image;
        if (auto e = experiment_of(image)) {
            records.images[j].experiment = find_or_append(records.experiments, std::move(*e));
        }
        if (auto e = experimenter_of(image)) {
            records.images[j].experimenter = find_or_append(records.experimenters, std::move(*e));
        }
    }
    for (std::size_t j = 0; j < images.size(); ++j) {
        const auto& exported = images[j];
        const auto& image = *exported.image;
        InstrumentRecord candidate;
        candidate.objective = image.objective;
        if (image.instrument) {
            candidate.manufacturer = image.instrument->manufacturer;
            candidate.model = image.instrument->model;
            if (image.instrument->detector && !trimmed(*image.instrument->detector).empty()) {
                candidate.detectors.push_back(*image.instrument->detector);
            }
        }
        std::vector<ChannelSettingsRecord> settings(exported.channels.size());
        for (std::size_t k = 0; k < exported.channels.size(); ++k) {
            fill_channel(exported, exported.channels[k], candidate, settings[k]);
        }
        const bool empty = !candidate.manufacturer && !candidate.model &&
                           candidate.light_sources.empty() && !candidate.objective &&
                           candidate.detectors.empty() && candidate.filters.empty();
        if (empty) {
            records.images[j].channels.assign(exported.channels.size(), ChannelSettingsRecord{});
            continue;
        }
        records.images[j].instrument = find_or_append(records.instruments, std::move(candidate));
        records.images[j].channels = std::move(settings);
    }
    return records;
}

} // namespace tarnwhistle::ometiff::omexml
