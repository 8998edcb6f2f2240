#pragma once
// Gen5 text exports and workbooks: the Gen5 sheets, the exports each holds (one per "Software
// Version" header), and the Gen5 reader called once per export.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/sheet/sheet.hpp"
#include "plate/model.hpp"

namespace tarnwhistle::plate::vendors::gen5 {

// Where one export of a Gen5 sheet stands among the others.
struct Gen5Context {
    std::optional<std::string> worksheet{}; // when the workbook holds two or more Gen5 sheets
    std::uint64_t plate_number = 0;         // zero-based, over all sheets so far
    std::uint64_t index_in_sheet = 0;
};

// The name hint of a file named like 240131_101530_ELISA_Plate1.txt ("ELISA").
std::optional<std::string> name_hint(std::string_view file_name);

// The Gen5 reading of a sheet set (dialect gen5).
[[nodiscard]] core::Result<PlateExport> read_gen5_workbook(const sheet::SheetSet& sheets,
                                                           std::string_view file_name);

// The Gen5 reader of one export, rows [first, end) of a sheet. Until it is part of the build it
// answers the refusal that names the product family.
[[nodiscard]] core::Result<void> read_gen5_export(const sheet::Sheet& sheet, std::size_t first,
                                                  std::size_t end, PlateExport& export_,
                                                  const std::optional<std::string>& name_hint,
                                                  const Gen5Context& context, bool without_header);

} // namespace tarnwhistle::plate::vendors::gen5
