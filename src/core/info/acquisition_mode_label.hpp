#pragma once
// Display labels of the OME acquisition modes and contrast methods.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwhistle::core::info {

// Nothing for a text that is blank after trimming white space; the display label when the trimmed
// text is an acquisition-mode or contrast-method identifier in any ASCII letter case (WideField →
// "Widefield", SpinningDiskConfocal → "Spinning Disk Confocal", Phase → "Phase Contrast");
// otherwise the trimmed text unchanged.
std::optional<std::string> acquisition_mode_label(std::string_view text);

} // namespace tarnwhistle::core::info
