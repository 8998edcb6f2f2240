#pragma once
// The `bruker-esp` format: a parameter file (.par) and a headerless data file (.spc) of the ESP
// spectrometer software or WinEPR, read whole at open into one spectrum trace.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/format.hpp"

namespace tarnwhistle::epr {

core::FormatPtr esp_format();

namespace esp {

struct ParEntry {
    std::string key;
    std::string value;
};

std::optional<std::pair<std::string, std::string>> companion_paths(std::string_view name);
// The entries of a parameter file, or none when it does not read as one.
std::optional<std::vector<ParEntry>> parse_par(std::string_view text);

} // namespace esp
} // namespace tarnwhistle::epr
