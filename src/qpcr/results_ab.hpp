#pragma once
// Internals of the Applied Biosystems results dialect: the result lines and the curve sheets.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qpcr/results_rows.hpp"

namespace tarnwhistle::qpcr {
struct Run;
}

namespace tarnwhistle::qpcr::results {

// The position of a line: its "Well Position" cell, its first cell as a well name, or its first
// cell as a well number 1 to 100000 counted row by row over `columns`.
std::optional<std::pair<std::uint32_t, std::uint32_t>>
row_well(const std::vector<ExportRow>& rows, std::size_t line,
         const std::vector<std::string>& header, std::uint32_t columns);

// The table lines below the header, up to the first line whose first cell is empty.
std::size_t table_end(const std::vector<ExportRow>& rows, std::size_t header_row);

struct LinesRead {
    std::map<std::string, std::string> quenchers; // target → quencher text, the last line's
    std::uint64_t lines_without_position = 0;
};

// "2019-03-14 03:07:09 PM EDT" → "2019-03-14T15:07:09"; none for any other shape.
std::optional<std::string> run_end_time(std::string_view value);

// Reads the result lines into the run (whose plate size is set).
LinesRead read_result_lines(const ExportSheet& sheet, std::size_t header_row,
                            const std::vector<std::string>& header, Run& run);

// Reads the "Amplification Data" and "Melt Curve Raw Data" sheets and attaches their curves.
void read_curve_sheets(const std::vector<ExportSheet>& sheets, Run& run,
                       std::vector<std::string>& notes);

} // namespace tarnwhistle::qpcr::results
