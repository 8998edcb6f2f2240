#pragma once
// Imaging modality of free-text acquisition descriptions: the OME acquisition mode and contrast
// method a text names, and the display label of a channel's acquisition built from the two.
// Modes and methods are their OME identifiers (static text): "WideField", "TIRF", "DIC" ...

#include <optional>
#include <string>
#include <string_view>

namespace tarnwhistle::core::experiment {

struct ModalityWords {
    std::optional<std::string_view> acquisition_mode; // an OME AcquisitionMode identifier
    std::optional<std::string_view> contrast_method;  // an OME ContrastMethod identifier
    bool operator==(const ModalityWords&) const = default;
};

// The mode and contrast method a description names ("Widefield Fluorescence" → WideField,
// Fluorescence); either may be absent.
ModalityWords modality_words(std::string_view text);

// The display label of an acquisition from a mode and a contrast method (identifiers or labels):
// WideField with Fluorescence → "Widefield Fluorescence", WideField with DIC → "DIC".
std::optional<std::string> imaging_modality(std::optional<std::string_view> mode,
                                            std::optional<std::string_view> contrast);

// Whether the text, trimmed, is already the display label its own words give.
bool modality_from_text(std::string_view text);

// Whether `word` is one of the text's maximal runs of ASCII letters and digits; case-sensitive.
bool has_word(std::string_view text, std::string_view word);

// The acquisition-mode identifier equal to `word` ignoring ASCII case.
std::optional<std::string_view> find_acquisition_mode(std::string_view word);

} // namespace tarnwhistle::core::experiment
