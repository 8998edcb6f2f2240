#include "qpcr/names.hpp"

#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "core/plate/plate_summary.hpp"

namespace tarnwhistle::qpcr::dataset {

std::string well_name(const Run& run, std::uint32_t row, std::uint32_t column) {
    const std::uint64_t row_number = std::uint64_t{row} + 1;
    const std::uint64_t column_number = std::uint64_t{column} + 1;
    if (run.row_label == "123" && run.column_label == "123") {
        if (run.plate_columns == 1) return fmt::format("{}", row_number);
        if (run.plate_rows == 1) return fmt::format("{}", column_number);
        return fmt::format("{}-{}", row_number, column_number);
    }
    std::string name =
        run.row_label == "123" ? fmt::format("{}", row_number) : core::plate::row_letters(row);
    if (run.column_label == "ABC") {
        name += core::plate::row_letters(column);
    } else {
        name += fmt::format("{}", column_number);
    }
    return name;
}

std::vector<std::string> dye_names(const QpcrDocument& document) {
    std::vector<std::string> names;
    std::unordered_set<std::string_view> seen;
    // Views point into the document, which outlives this call.
    const auto add = [&](const std::string& name) {
        if (!name.empty() && seen.insert(name).second) names.push_back(name);
    };
    for (const auto& dye : document.dyes)
        add(dye.id);
    for (const auto& target : document.targets) {
        if (target.dye) add(*target.dye);
    }
    for (const auto& run : document.runs) {
        for (const auto& reaction : run.reactions) {
            for (const auto& entry : reaction.data) {
                if (entry.dye) add(*entry.dye);
            }
            for (const auto& series : reaction.multicomponent)
                add(series.name);
        }
    }
    return names;
}

} // namespace tarnwhistle::qpcr::dataset
