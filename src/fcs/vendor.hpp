#pragma once
// Who wrote an FCS data set and what its writer's own keywords say: the writer family, the
// `platform` object built from the family's keywords, and the per-parameter facts the column
// summary derives (the kind of channel, the laser of a full-spectrum detector, the metal isotope
// and marker of a mass channel). Pure functions of the parsed data set; nothing here fails.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "fcs/file.hpp"

namespace tarnwhistle::fcs::vendor {

enum class WriterFamily : std::uint8_t {
    BdFacsDiva,
    BdSpectral,
    CytekSpectral,
    BeckmanCytoflex,
    SonySpectral,
    SonySorter,
    MassCytometry,
};

std::string_view family_name(WriterFamily family);

std::optional<WriterFamily> detect_family(const file::FcsDataSet& data_set);
// The ordered `platform` object; none exactly when the data set has no writer family.
std::optional<core::json::Object> platform_facts(const file::FcsDataSet& data_set);
// Laser n (1-12) when LASERnNAME has a value.
std::optional<core::json::Object> laser_facts(const file::FcsDataSet& data_set, std::uint32_t n);

// One of "time", "scatter", "spectral_detector", "mass", "background", "gaussian_parameter",
// "event_length", "fluorescence", "other".
std::string_view parameter_kind(const keywords::FcsParameter& parameter,
                                std::optional<WriterFamily> family);

struct IsotopeChannel {
    std::string element;
    std::uint32_t mass = 0;
    std::string label() const; // mass then symbol: 151Eu
};
// Mass-cytometry channel names such as Eu151Di.
std::optional<IsotopeChannel> isotope_channel(std::string_view name);
// The marker after the isotope label in a $PnS such as 151Eu_CD38.
std::optional<std::string> marker_after_label(std::string_view text, std::string_view element,
                                              std::uint32_t mass);

// The laser code of a full-spectrum detector name such as B3-A, UV12-A, YG1-A.
std::optional<std::string_view> cytek_laser_code(std::string_view name);
// The LASERnNAME value that names the code's laser, else the code's default name.
std::string cytek_laser_name(const file::FcsDataSet& data_set, std::string_view code);

std::string leading_letters(std::string_view text);
bool starts_with_any(std::span<const std::string_view> prefixes, std::string_view text);

// The names listed by BDSPECTRAL UNMIXED, trimmed, blanks dropped.
std::vector<std::string> bd_spectral_unmixed_list(const file::FcsDataSet& data_set);
// BDSPECTRAL UNMIXED as stored (an empty value counts as present).
std::optional<std::string_view> bd_spectral_unmixed(const file::FcsDataSet& data_set);

} // namespace tarnwhistle::fcs::vendor
