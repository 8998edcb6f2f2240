#pragma once
// The detection mode of EnVision reads, which the export never states: weighed from the detector
// codes of the export's information tables and from the words of the read's label, with the
// wavelengths of the optical filters the export names.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sheet/sheet.hpp"
#include "plate/model.hpp"

namespace tarnwhistle::plate::vendors::envision {

struct ReadContext {
    std::optional<std::string> label_name{};
    std::map<std::string, ReadMode, std::less<>> detector_modes{}; // label base name -> mode
    std::optional<double> excitation_nm{};
    std::optional<double> emission_nm{};
    std::optional<double> second_emission_nm{};
    std::optional<double> bandwidth_nm{};
    std::optional<double> flashes{};
};

// The runs of ASCII letters and digits, lower-cased.
std::vector<std::string> label_words(std::string_view text);
std::optional<ReadMode> mode_from_words(std::string_view text);
// "Alpha (1)" gives "Alpha"; any other text stays as it is, trimmed.
std::string_view label_base(std::string_view text);
// The mode of the lower-cased detector codes De, Ex and Em (empty when absent).
std::optional<ReadMode> detector_mode(std::string_view de, std::string_view ex,
                                      std::string_view em);
// Label base name -> mode from the MeasInfo column of the information tables.
std::map<std::string, ReadMode, std::less<>>
detector_mode_table(const std::vector<sheet::SheetRow>& rows);
// The read of a result block; a first disagreement of detector and label adds one warning.
PlateRead build_read(const ReadContext& context, std::string_view mode_label,
                     std::string_view label, std::vector<PlateWarning>& warnings);

} // namespace tarnwhistle::plate::vendors::envision
