// The Applied Biosystems results dialect: the key/value block above the results table, the plate
// geometry, one run of result lines and curves, and the document's facts and notes.

#include <algorithm>

#include <fmt/format.h>

#include "core/number_parse.hpp"
#include "core/text/white_space.hpp"
#include "qpcr/results_ab.hpp"
#include "qpcr/results_export.hpp"
#include "qpcr/results_sheet.hpp"

namespace tarnwhistle::qpcr::results {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

std::optional<std::string> value_of(const Entries& entries, std::string_view key) {
    for (const auto& [k, v] : entries)
        if (k == key && !v.empty()) return v;
    return std::nullopt;
}

std::vector<std::string_view> split(std::string_view text, char at) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find(at, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

std::vector<std::string_view> tokens(std::string_view text) {
    std::vector<std::string_view> out;
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && space(text[i]))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && !space(text[i]))
            ++i;
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}

} // namespace

// "2019-03-14 03:07:09 PM EDT" → "2019-03-14T15:07:09"; none for any other shape.
std::optional<std::string> run_end_time(std::string_view value) {
    const auto words = tokens(value);
    if (words.size() < 2) return std::nullopt;
    const auto date = split(words[0], '-');
    if (date.size() != 3 || date[0].size() != 4) return std::nullopt;
    for (const auto part : date)
        if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
    const auto time = split(words[1], ':');
    if (time.size() != 3) return std::nullopt;
    std::uint32_t hms[3] = {};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto n = core::parse_integer<std::uint32_t>(time[i], {.plus_sign = false});
        if (!n) return std::nullopt;
        hms[i] = *n;
    }
    bool adjusted = false;
    if (words.size() >= 3 && words[2].size() == 2) {
        if (words[2] == "PM" && hms[0] < 12) {
            hms[0] += 12;
            adjusted = true;
        } else if (words[2] == "AM" && hms[0] == 12) {
            hms[0] = 0;
            adjusted = true;
        }
    }
    if ((!adjusted && hms[0] >= 24) || hms[1] >= 60 || hms[2] >= 61) return std::nullopt;
    return fmt::format("{}-{}-{}T{:02}:{:02}:{:02}", date[0], date[1], date[2], hms[0], hms[1],
                       hms[2]);
}

core::Result<QpcrDocument> parse_applied_biosystems(const LoadedExport& loaded) {
    const ExportSheet* sheet = nullptr;
    std::size_t header_row = 0;
    for (int pass = 0; pass < 2 && !sheet; ++pass) {
        for (const auto& candidate : loaded.sheets) {
            if (pass == 0 && candidate.name != "Results") continue;
            if (auto found = find_results_header(candidate.rows)) {
                sheet = &candidate;
                header_row = *found;
                break;
            }
        }
    }
    if (!sheet) {
        return core::fail(core::error::corrupt_error("qpcr-results-export", "no results table"));
    }
    Entries entries;
    for (std::size_t i = 0; i < header_row; ++i) {
        const auto& row = sheet->rows[i];
        auto key = export_text(export_cell_at(row, 0));
        if (key.empty()) continue;
        entries.emplace_back(std::move(key), export_text(export_cell_at(row, 1)));
    }
    const auto header = row_texts(sheet->rows[header_row]);

    QpcrDocument document;
    document.dialect = Dialect::AppliedBiosystemsExport;
    document.manufacturer = "Applied Biosystems";
    document.model = value_of(entries, "Instrument Type");
    document.serial_number = value_of(entries, "Instrument Serial Number");
    document.experiment_name = value_of(entries, "Experiment Name");
    document.operator_ = value_of(entries, "Experiment User Name");
    document.chemistry = value_of(entries, "Chemistry");
    document.passive_reference = value_of(entries, "Passive Reference");
    document.experiment_type = value_of(entries, "Experiment Type");
    if (auto end = value_of(entries, "Experiment Run End Time"))
        document.ended_at = run_end_time(*end);

    Run run;
    run.name = document.experiment_name.value_or("Run 1");
    run.instrument = document.model;
    const auto block = value_of(entries, "Block Type").value_or(std::string());
    if (block.find("384") != std::string::npos) {
        run.plate_rows = 16, run.plate_columns = 24;
    } else if (block.find("96") != std::string::npos) {
        run.plate_rows = 8, run.plate_columns = 12;
    } else if (block.find("48") != std::string::npos) {
        run.plate_rows = 6, run.plate_columns = 8;
    } else {
        std::uint32_t max_row = 0, max_column = 0;
        const std::size_t end = table_end(sheet->rows, header_row);
        for (std::size_t i = header_row + 1; i < end; ++i) {
            if (auto position = row_well(sheet->rows, i, header, 12)) {
                max_row = std::max(max_row, position->first);
                max_column = std::max(max_column, position->second);
            }
        }
        if (max_row < 8 && max_column < 12) {
            run.plate_rows = 8, run.plate_columns = 12;
        } else if (max_row < 16 && max_column < 24) {
            run.plate_rows = 16, run.plate_columns = 24;
        } else {
            run.plate_rows = 32, run.plate_columns = 48;
        }
    }
    auto read = read_result_lines(*sheet, header_row, header, run);
    std::vector<std::string> notes;
    read_curve_sheets(loaded.sheets, run, notes);
    std::stable_sort(
        run.reactions.begin(), run.reactions.end(),
        [](const Reaction& a, const Reaction& b) { return a.well_index < b.well_index; });
    if (read.lines_without_position > 0) {
        notes.push_back(fmt::format("{} result lines give no plate position and were skipped",
                                    read.lines_without_position));
    }
    std::uint64_t undetermined = 0;
    for (const auto& reaction : run.reactions)
        for (const auto& data : reaction.data)
            undetermined += data.undetermined ? 1 : 0;
    if (undetermined > 0) {
        notes.push_back(
            fmt::format("{} results are Undetermined in the export (no Cq)", undetermined));
    }
    core::json::Object vendor;
    vendor.push_back("layout", core::JsonValue("applied-biosystems results export"));
    core::json::Object header_object;
    for (const auto& [key, value] : entries)
        header_object.set(key, core::JsonValue(value));
    vendor.push_back("header", core::JsonValue(std::move(header_object)));
    core::json::Array columns;
    for (const auto& text : header)
        columns.emplace_back(text);
    vendor.push_back("columns", core::JsonValue(std::move(columns)));
    document.vendor = core::JsonValue(std::move(vendor));
    document.notes = std::move(notes);
    document.runs.push_back(std::move(run));
    derive_catalogue(document);
    for (auto& target : document.targets) {
        const auto found = read.quenchers.find(target.name);
        if (found != read.quenchers.end() && found->second != "None") {
            target.quencher = found->second;
        } else {
            target.quencher.reset();
        }
    }
    return document;
}

} // namespace tarnwhistle::qpcr::results
