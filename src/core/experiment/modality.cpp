#include "core/experiment/modality.hpp"

#include <initializer_list>

#include "core/info/acquisition_mode_label.hpp"
#include "core/text/ascii.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::core::experiment {
namespace {

constexpr std::string_view kAcquisitionModes[] = {
    "WideField",
    "LaserScanningConfocalMicroscopy",
    "SpinningDiskConfocal",
    "SlitScanConfocal",
    "SweptFieldConfocal",
    "MultiPhotonMicroscopy",
    "StructuredIllumination",
    "SingleMoleculeImaging",
    "TIRF",
    "TotalInternalReflection",
    "FluorescenceLifetime",
    "SpectralImaging",
    "FluorescenceCorrelationSpectroscopy",
    "NearFieldScanningOpticalMicroscopy",
    "SecondHarmonicGenerationImaging",
    "PALM",
    "STORM",
    "STED",
    "FSM",
    "LCM",
    "SPIM",
    "BrightField",
    "Other",
};

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
    for (std::string_view n : needles)
        if (text.find(n) != std::string_view::npos) return true;
    return false;
}

bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// `t` is lower-case ASCII.
std::optional<std::string_view> mode_of(std::string_view t) {
    if (contains_any(t, {"spinning"})) return "SpinningDiskConfocal";
    if (contains_any(t, {"swept field", "sweptfield"})) return "SweptFieldConfocal";
    if (contains_any(t, {"slit scan"})) return "SlitScanConfocal";
    if (contains_any(t, {"confocal"})) return "LaserScanningConfocalMicroscopy";
    if (contains_any(t, {"multiphoton", "multi-photon", "two-photon", "2-photon"}))
        return "MultiPhotonMicroscopy";
    if (has_word(t, "tirf")) return "TIRF";
    if (contains_any(t, {"total internal reflection"})) return "TotalInternalReflection";
    if (contains_any(t, {"fluorescence lifetime"}) || has_word(t, "flim"))
        return "FluorescenceLifetime";
    if (contains_any(t, {"fluorescence correlation"})) return "FluorescenceCorrelationSpectroscopy";
    if (contains_any(t, {"spectral imaging"})) return "SpectralImaging";
    if (contains_any(t, {"structured illumination"})) return "StructuredIllumination";
    if (contains_any(t, {"single molecule"})) return "SingleMoleculeImaging";
    if (contains_any(t, {"near-field", "near field"})) return "NearFieldScanningOpticalMicroscopy";
    if (contains_any(t, {"second harmonic"})) return "SecondHarmonicGenerationImaging";
    if (contains_any(t, {"light sheet", "lightsheet"}) || has_word(t, "spim")) return "SPIM";
    for (std::string_view word : {"palm", "storm", "sted", "fsm", "lcm"})
        if (has_word(t, word)) return find_acquisition_mode(word);
    if (contains_any(t, {"widefield", "wide field", "wide-field"})) return "WideField";
    if (contains_any(t, {"brightfield", "bright field"})) return "BrightField";
    if (t == "other") return "Other";
    return std::nullopt;
}

// `t` is lower-case ASCII.
std::optional<std::string_view> contrast_of(std::string_view t) {
    if (t.ends_with("fluorescence")) return "Fluorescence";
    if (contains_any(t, {"phase"})) return "Phase";
    if (has_word(t, "dic") || contains_any(t, {"differential interference"})) return "DIC";
    if (contains_any(t, {"hoffman"})) return "HoffmanModulation";
    if (contains_any(t, {"oblique"})) return "ObliqueIllumination";
    if (contains_any(t, {"polariz", "polaris"})) return "PolarizedLight";
    if (contains_any(t, {"darkfield", "dark field"})) return "Darkfield";
    if (contains_any(t, {"brightfield", "bright field"})) return "Brightfield";
    return std::nullopt;
}

} // namespace

ModalityWords modality_words(std::string_view text) {
    const auto label = info::acquisition_mode_label(text);
    if (!label) return {};
    const std::string t = text::to_ascii_lower(*label);
    return ModalityWords{mode_of(t), contrast_of(t)};
}

std::optional<std::string> imaging_modality(std::optional<std::string_view> mode,
                                            std::optional<std::string_view> contrast) {
    const auto m = mode ? info::acquisition_mode_label(*mode) : std::nullopt;
    const auto c = contrast ? info::acquisition_mode_label(*contrast) : std::nullopt;
    if (!c || *c == "Other") return m;
    if (!m) return c;
    if (*m == *c) return m;
    if (*c == "Fluorescence") {
        if (text::to_ascii_lower(*m).find("fluorescence") != std::string::npos) return m;
        return *m + " Fluorescence";
    }
    if (*m == "Other" || *m == "Widefield" || *m == "Brightfield") return c;
    return *m + " " + *c;
}

bool modality_from_text(std::string_view text) {
    const ModalityWords words = modality_words(text);
    const auto label = imaging_modality(words.acquisition_mode, words.contrast_method);
    return label && *label == text::trim_white_space(text);
}

bool has_word(std::string_view text, std::string_view word) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (!is_ascii_alnum(text[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < text.size() && is_ascii_alnum(text[i]))
            ++i;
        if (text.substr(start, i - start) == word) return true;
    }
    return false;
}

std::optional<std::string_view> find_acquisition_mode(std::string_view word) {
    for (std::string_view mode : kAcquisitionModes)
        if (text::equals_ignore_ascii_case(word, mode)) return mode;
    return std::nullopt;
}

} // namespace tarnwhistle::core::experiment
