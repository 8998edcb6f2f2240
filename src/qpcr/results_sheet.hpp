#pragma once
// What both results-export dialects share: cell texts and numbers, the two header finders, plate
// positions, the reaction of a position and the catalogue of samples, targets and dyes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qpcr/document.hpp"
#include "qpcr/results_rows.hpp"

namespace tarnwhistle::qpcr::results {

// The cell a row holds at `column`, Empty past its end.
const ExportCell& export_cell_at(const ExportRow& row, std::size_t column);
// Text trimmed; numbers as a user sees them (whole numbers below 10^15 without decimals).
std::string export_text(const ExportCell& cell);
std::vector<std::string> row_texts(const ExportRow& row);
// A number cell's finite value, or a trimmed text that is a finite decimal number.
std::optional<double> cell_number(const ExportCell& cell);
// "1", "y", "yes", "true" / "0", "n", "no", "false" in any ASCII case; none otherwise.
std::optional<bool> parse_flag(std::string_view text);

// The Applied Biosystems results table: a "Well" row among the first 400 with a sample, target
// or position column and a Ct column, below an "Instrument Type" or "Block Type" line.
std::optional<std::size_t> find_results_header(const std::vector<ExportRow>& rows);
// The Bio-Rad CFX table: a row among the first 50 holding "Well", "Fluor", "Content" and "Cq".
std::optional<std::size_t> find_cfx_header(const std::vector<ExportRow>& rows);

enum class ExportVendor : std::uint8_t { AppliedBiosystems, BioRadCfx };
// The dialect of the first sheet holding a header, the "Results" sheet tried first.
std::optional<ExportVendor> export_vendor(const LoadedExport& loaded);

// "A1" → (0, 0), "AF48" → (31, 47): one or two capitals and a number 1 to 999.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_well(std::string_view text);

// The run's reaction at the position (appended when the run has none there yet).
Reaction& reaction_at(Run& run, std::uint32_t row, std::uint32_t column);

// Rebuilds the document's samples, targets and dyes from its reactions, in order of appearance.
void derive_catalogue(QpcrDocument& document);

} // namespace tarnwhistle::qpcr::results
