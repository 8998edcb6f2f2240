#pragma once
// The first pass over an EnVision export: which rows are data and which describe the assay, and
// what the named sections after the plates say (metadata, protocol, labels, filters, formulas,
// where the plate information stands).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/sheet/sheet.hpp"
#include "plate/model.hpp"

namespace tarnwhistle::plate::vendors::envision {

struct EnvisionFilter {
    std::optional<double> centre_nm{};    // after "CWL=" in the description
    std::optional<double> bandwidth_nm{}; // after "BW="
};

using TextPairs = std::vector<std::pair<std::string, std::string>>;

struct EnvisionSections {
    std::vector<bool> row_kinds{}; // true for a metadata row
    std::optional<std::string> label_name{};
    TextPairs labels{};
    TextPairs protocol{};
    TextPairs auto_export{};
    std::map<std::string, std::string> formulas{}; // formula index -> formula
    std::map<std::string, EnvisionFilter> filters{};
    std::optional<std::uint32_t> declared_well_count{};
    std::optional<std::string> plate_type{};
    bool end_of_plate = false; // each plate's information follows its data
    std::optional<double> excitation_nm{};
    std::optional<double> emission_nm{};
    std::optional<double> second_emission_nm{};
    std::optional<double> bandwidth_nm{};
    std::optional<double> flashes{};
};

// Row kinds and section contents; appends to the export's metadata and sets its software version.
EnvisionSections scan_sections(const std::vector<sheet::SheetRow>& rows, PlateExport& export_);
// The derived facts: well count, plate type, filter values, plate-information placement, and the
// export's instrument, serial number, protocol, sections and notes.
void finish_sections(EnvisionSections& sections, PlateExport& export_);

} // namespace tarnwhistle::plate::vendors::envision
