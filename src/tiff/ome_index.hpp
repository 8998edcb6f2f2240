#pragma once
// Lookups by ID over one OME document, built once, so that the work per image, channel and
// reference does not grow with the number of annotations, instruments, objectives or filters the
// document lists (a hostile document can list hundreds of thousands of each). Among equal IDs the
// first in document order is found, as a linear search would.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tiff/ome_document.hpp"

namespace tarnwhistle::tiff::ome {

class OmeDocumentIndex {
public:
    // Refers to the document's texts: the document must stay where it is while the index lives.
    explicit OmeDocumentIndex(const OmeDocument& doc);

    const OmeDocument& document() const { return *doc_; }

    // Ascending positions in `annotations` of those whose ID is among `refs`, each once.
    std::vector<std::size_t> referenced_annotations(std::span<const std::string> refs) const;

    // The instrument the image names, else the document's first; null without instruments.
    const OmeInstrument* image_instrument(const OmeImage& image) const;
    // The objective the image names within the instrument, else its first; null without one.
    const OmeObjective* image_objective(const OmeInstrument* instrument,
                                        const OmeImage& image) const;
    // The first filter or filter set of the instrument with this ID; null when there is none.
    const OmeFilter* filter(const OmeInstrument& instrument, std::string_view id) const;
    const OmeFilterSet* filter_set(const OmeInstrument& instrument, std::string_view id) const;

private:
    using FirstById = std::unordered_map<std::string_view, std::size_t>;
    struct InstrumentIndex {
        FirstById objectives;
        FirstById filters;
        FirstById filter_sets;
    };
    const InstrumentIndex& of(const OmeInstrument& instrument) const;

    const OmeDocument* doc_;
    std::unordered_map<std::string_view, std::vector<std::size_t>> annotations_;
    FirstById instruments_;
    std::vector<InstrumentIndex> per_instrument_;
};

// The set of `refs`, for membership tests that do not scan the list.
std::unordered_set<std::string_view> id_set(std::span<const std::string> refs);

// Ascending positions of the annotations whose ID is in `refs`: one pass over the annotations.
std::vector<std::size_t> referenced_positions(std::span<const OmeAnnotation> annotations,
                                              std::span<const std::string> refs);

} // namespace tarnwhistle::tiff::ome
