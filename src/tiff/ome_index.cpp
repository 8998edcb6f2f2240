#include "tiff/ome_index.hpp"

#include <algorithm>

namespace tarnwhistle::tiff::ome {
namespace {

template <class T>
std::unordered_map<std::string_view, std::size_t> first_by_id(const std::vector<T>& items) {
    std::unordered_map<std::string_view, std::size_t> map;
    map.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        map.emplace(items[i].id, i); // keeps the first of equal IDs
    return map;
}

template <class T>
const T* find_in(const std::vector<T>& items,
                 const std::unordered_map<std::string_view, std::size_t>& map,
                 std::string_view id) {
    const auto found = map.find(id);
    return found == map.end() ? nullptr : &items[found->second];
}

} // namespace

OmeDocumentIndex::OmeDocumentIndex(const OmeDocument& doc)
    : doc_(&doc), instruments_(first_by_id(doc.instruments)) {
    for (std::size_t i = 0; i < doc.annotations.size(); ++i)
        annotations_[doc.annotations[i].id].push_back(i);
    per_instrument_.reserve(doc.instruments.size());
    for (const OmeInstrument& instrument : doc.instruments)
        per_instrument_.push_back({first_by_id(instrument.objectives),
                                   first_by_id(instrument.filters),
                                   first_by_id(instrument.filter_sets)});
}

std::vector<std::size_t>
OmeDocumentIndex::referenced_annotations(std::span<const std::string> refs) const {
    std::vector<std::size_t> positions;
    for (const std::string& ref : refs)
        if (const auto found = annotations_.find(ref); found != annotations_.end())
            positions.insert(positions.end(), found->second.begin(), found->second.end());
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

const OmeDocumentIndex::InstrumentIndex&
OmeDocumentIndex::of(const OmeInstrument& instrument) const {
    return per_instrument_[static_cast<std::size_t>(&instrument - doc_->instruments.data())];
}

const OmeInstrument* OmeDocumentIndex::image_instrument(const OmeImage& image) const {
    if (image.instrument_ref)
        if (const auto* found = find_in(doc_->instruments, instruments_, *image.instrument_ref))
            return found;
    return doc_->instruments.empty() ? nullptr : &doc_->instruments.front();
}

const OmeObjective* OmeDocumentIndex::image_objective(const OmeInstrument* instrument,
                                                      const OmeImage& image) const {
    if (!instrument) return nullptr;
    if (image.objective_settings_ref)
        if (const auto* found = find_in(instrument->objectives, of(*instrument).objectives,
                                        *image.objective_settings_ref))
            return found;
    return instrument->objectives.empty() ? nullptr : &instrument->objectives.front();
}

const OmeFilter* OmeDocumentIndex::filter(const OmeInstrument& instrument,
                                          std::string_view id) const {
    return find_in(instrument.filters, of(instrument).filters, id);
}

const OmeFilterSet* OmeDocumentIndex::filter_set(const OmeInstrument& instrument,
                                                 std::string_view id) const {
    return find_in(instrument.filter_sets, of(instrument).filter_sets, id);
}

std::unordered_set<std::string_view> id_set(std::span<const std::string> refs) {
    return {refs.begin(), refs.end()};
}

std::vector<std::size_t> referenced_positions(std::span<const OmeAnnotation> annotations,
                                              std::span<const std::string> refs) {
    std::vector<std::size_t> positions;
    if (refs.empty()) return positions;
    const auto ids = id_set(refs);
    for (std::size_t i = 0; i < annotations.size(); ++i)
        if (ids.contains(annotations[i].id)) positions.push_back(i);
    return positions;
}

} // namespace tarnwhistle::tiff::ome
