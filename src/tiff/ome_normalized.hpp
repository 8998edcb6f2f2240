#pragma once
// Values this system records in its own MapAnnotation when it writes OME-XML (acquisition time
// stamp, channel acquisition mode, objective immersion, acquisition software), read back here,
// and the lookups of an image's instrument, objective and a channel's emission band.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/info.hpp"
#include "tiff/ome_document.hpp"
#include "tiff/ome_index.hpp"

namespace tarnwhistle::tiff::ome {

// The Namespace of this system's MapAnnotation; the OME-XML writer uses the same text.
inline constexpr std::string_view normalized_namespace = "tarnwhistle.org/normalized";

// Whether the annotation is a MapAnnotation in the normalized namespace.
bool is_normalized_annotation(const OmeAnnotation& annotation);

// The text of `key` in the first normalized annotation among `refs` that holds it as text; none
// when that text is blank (the search stops there) or no annotation holds the key.
std::optional<std::string> find_normalized_map(std::span<const OmeAnnotation> annotations,
                                               std::span<const std::string> refs,
                                               std::string_view key);

// The image's acquisition time: the normalized stamp when it agrees with the OME date to the
// second (or there is no OME date), else the OME date.
std::optional<std::string> normalized_acquisition(std::span<const OmeAnnotation> annotations,
                                                  const OmeImage& image);

// The image's instrument: the one its InstrumentRef names, else the document's first.
const OmeInstrument* image_instrument(const OmeDocument& doc, const OmeImage& image);
// The objective its ObjectiveSettings names within the instrument, else the instrument's first.
const OmeObjective* image_objective(const OmeInstrument* instrument, const OmeImage& image);

// The image's objective and instrument records.
std::pair<std::optional<core::ObjectiveInfo>, std::optional<core::InstrumentInfo>>
apply_normalized_metadata(const OmeDocument& doc, const OmeImage& image);

// The band (start nm, end nm) that all the channel's emission filters pass.
std::optional<std::pair<double, double>> emission_band(const OmeInstrument* instrument,
                                                       const OmeChannel& channel);

// The same lookups over a document index, for building many images and channels of one document.
// `positions` are ascending positions of the annotations that apply.
std::optional<std::string> find_normalized_at(std::span<const OmeAnnotation> annotations,
                                              std::span<const std::size_t> positions,
                                              std::string_view key);
std::optional<std::string> normalized_acquisition(const OmeDocumentIndex& index,
                                                  const OmeImage& image);
std::pair<std::optional<core::ObjectiveInfo>, std::optional<core::InstrumentInfo>>
apply_normalized_metadata(const OmeDocumentIndex& index, const OmeImage& image);
std::optional<std::pair<double, double>> emission_band(const OmeDocumentIndex& index,
                                                       const OmeInstrument* instrument,
                                                       const OmeChannel& channel);

} // namespace tarnwhistle::tiff::ome
