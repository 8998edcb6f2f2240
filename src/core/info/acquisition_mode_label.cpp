#include "core/info/acquisition_mode_label.hpp"

#include "core/text/ascii.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::core::info {
namespace {

struct Label {
    std::string_view identifier;
    std::string_view label;
};

// Acquisition modes first, then contrast methods: the first identifier that matches wins.
constexpr Label kLabels[] = {
    {"WideField", "Widefield"},
    {"LaserScanningConfocalMicroscopy", "Laser Scanning Confocal"},
    {"SpinningDiskConfocal", "Spinning Disk Confocal"},
    {"SlitScanConfocal", "Slit Scan Confocal"},
    {"SweptFieldConfocal", "Swept Field Confocal"},
    {"MultiPhotonMicroscopy", "Multiphoton"},
    {"StructuredIllumination", "Structured Illumination"},
    {"SingleMoleculeImaging", "Single Molecule Imaging"},
    {"TIRF", "TIRF"},
    {"TotalInternalReflection", "TIRF"},
    {"FluorescenceLifetime", "Fluorescence Lifetime"},
    {"SpectralImaging", "Spectral Imaging"},
    {"FluorescenceCorrelationSpectroscopy", "Fluorescence Correlation Spectroscopy"},
    {"NearFieldScanningOpticalMicroscopy", "Near-Field Scanning Optical Microscopy"},
    {"SecondHarmonicGenerationImaging", "Second Harmonic Generation"},
    {"PALM", "PALM"},
    {"STORM", "STORM"},
    {"STED", "STED"},
    {"FSM", "FSM"},
    {"LCM", "LCM"},
    {"SPIM", "SPIM"},
    {"BrightField", "Brightfield"},
    {"Other", "Other"},
    {"Fluorescence", "Fluorescence"},
    {"Brightfield", "Brightfield"},
    {"Phase", "Phase Contrast"},
    {"DIC", "DIC"},
    {"HoffmanModulation", "Hoffman Modulation Contrast"},
    {"ObliqueIllumination", "Oblique Illumination"},
    {"PolarizedLight", "Polarized Light"},
    {"Darkfield", "Darkfield"},
    {"Other", "Other"},
};

} // namespace

std::optional<std::string> acquisition_mode_label(std::string_view text) {
    const std::string_view trimmed = text::trim_white_space(text);
    if (trimmed.empty()) return std::nullopt;
    for (const Label& entry : kLabels)
        if (text::equals_ignore_ascii_case(trimmed, entry.identifier))
            return std::string(entry.label);
    return std::string(trimmed);
}

} // namespace tarnwhistle::core::info
