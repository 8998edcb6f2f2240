#include "plate/tecan_kinetic.hpp"

#include <algorithm>
#include <optional>

#include "plate/tecan_cells.hpp"

namespace tarnwhistle::plate::vendors::tecan {

void read_cycle_columns(const std::vector<sheet::SheetRow>& rows, std::size_t header,
                        std::size_t end, ExportPlate& plate, std::uint32_t read) {
    const std::size_t n = row_size(rows, header);
    end = std::min(end, rows.size());
    // A "Time" row replaces every slot, so the slots are those of the last "Time" row: it is kept
    // instead of a copy, which keeps a wide header and many short rows linear.
    std::optional<std::size_t> time_row;
    std::optional<core::json::Array> temperatures;
    const auto time_of = [&](std::size_t j) -> std::optional<double> {
        if (!time_row) return std::nullopt;
        return numeric(cell_of(rows, *time_row, j));
    };
    for (std::size_t r = header + 1; r < end; ++r) {
        const std::string s = first_text(rows, r);
        // Cells past a row's end are empty and record nothing.
        const std::size_t last = std::min(n, rows[r].size());
        if (s.size() >= 4 && s.starts_with("Time")) {
            if (n >= 2) time_row = r;
        } else if (s.starts_with("Temp")) {
            core::json::Array list;
            for (std::size_t j = 1; j < last; ++j) {
                if (const auto t = numeric(rows[r][j])) list.emplace_back(*t);
            }
            temperatures = std::move(list);
        } else if (const auto well = model::parse_well(s)) {
            for (std::size_t j = 1; j < last; ++j) {
                model::push_value(plate, well->first, well->second, read, time_of(j), std::nullopt,
                                  rows[r][j]);
            }
        } else if (!s.empty()) {
            break;
        }
    }
    if (temperatures && !temperatures->empty())
        plate.extra["kinetic_temperatures_c"] = std::move(*temperatures);
}

} // namespace tarnwhistle::plate::vendors::tecan
