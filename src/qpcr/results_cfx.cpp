// The Bio-Rad CFX "Quantification Cq Results" export: one table, one line per well and fluor.

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/text/white_space.hpp"

#include "qpcr/results_export.hpp"
#include "qpcr/results_sheet.hpp"

namespace tarnwhistle::qpcr::results {
namespace {

// The largest plate the export's rule gives; positions beyond it cannot be told apart by index.
constexpr std::uint32_t kMaxRows = 32;
constexpr std::uint32_t kMaxColumns = 48;

std::optional<std::size_t> column_of(const std::vector<std::string>& header,
                                     std::initializer_list<std::string_view> names) {
    for (std::size_t i = 0; i < header.size(); ++i)
        for (const auto name : names)
            if (header[i] == name) return i;
    return std::nullopt;
}

std::optional<std::string> task_of_content(std::string_view content) {
    const auto hyphen = content.rfind('-');
    if (hyphen != std::string_view::npos && hyphen + 1 < content.size() &&
        std::all_of(content.begin() + static_cast<std::ptrdiff_t>(hyphen) + 1, content.end(),
                    [](char c) { return c >= '0' && c <= '9'; })) {
        content = core::text::trim_white_space(content.substr(0, hyphen));
    }
    if (content == "Std") return "standard";
    if (content == "Unkn") return "unknown";
    if (content == "NTC") return "ntc";
    if (content == "NRT") return "nrt";
    if (content == "Pos" || content == "Pos Ctrl") return "positive";
    if (content == "Neg" || content == "Neg Ctrl") return "negative";
    return std::nullopt;
}

bool no_cq_word(std::string_view text) {
    if (text.size() != 3) return false;
    std::string lower(text);
    for (auto& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower == "n/a" || lower == "nan";
}

} // namespace

QpcrDocument parse_cfx(const LoadedExport& loaded) {
    const ExportSheet* table = nullptr;
    std::size_t header_row = 0;
    for (const auto& sheet : loaded.sheets) {
        if (auto found = find_cfx_header(sheet.rows)) {
            table = &sheet;
            header_row = *found;
            break;
        }
    }
    QpcrDocument document;
    document.dialect = Dialect::BioRadCfxExport;
    document.manufacturer = "Bio-Rad";
    if (!table) return document;
    const auto header = row_texts(table->rows[header_row]);
    const auto well = column_of(header, {"Well"});
    const auto content = column_of(header, {"Content"});
    const auto target = column_of(header, {"Target"});
    const auto fluor = column_of(header, {"Fluor"});
    const auto cq = column_of(header, {"Cq"});
    const auto cq_mean = column_of(header, {"Cq Mean"});
    const auto cq_sd = column_of(header, {"Cq Std. Dev"});
    const auto quantity = column_of(header, {"SQ", "Starting Quantity (SQ)"});
    const auto note = column_of(header, {"Well Note"});
    const auto sample = column_of(header, {"Sample"});

    auto text_of = [](const ExportRow& row, std::optional<std::size_t> column) {
        return column ? export_text(export_cell_at(row, *column)) : std::string();
    };
    auto optional_text = [&](const ExportRow& row, std::optional<std::size_t> column) {
        auto text = text_of(row, column);
        return text.empty() ? std::nullopt : std::optional<std::string>(std::move(text));
    };
    auto number_of = [](const ExportRow& row, std::optional<std::size_t> column) {
        return column ? cell_number(export_cell_at(row, *column)) : std::nullopt;
    };

    // The result lines end at the first line without a well.
    std::vector<const ExportRow*> lines;
    for (std::size_t i = header_row + 1; i < table->rows.size(); ++i) {
        if (text_of(table->rows[i], well).empty()) break;
        lines.push_back(&table->rows[i]);
    }
    std::uint32_t max_row = 0, max_column = 0;
    for (const auto* line : lines) {
        if (auto position = parse_well(text_of(*line, well))) {
            max_row = std::max(max_row, position->first);
            max_column = std::max(max_column, position->second);
        }
    }
    Run run;
    run.name = "Run 1";
    if (max_row < 8 && max_column < 12) {
        run.plate_rows = 8, run.plate_columns = 12;
    } else if (max_row < 16 && max_column < 24) {
        run.plate_rows = 16, run.plate_columns = 24;
    } else {
        run.plate_rows = kMaxRows, run.plate_columns = kMaxColumns;
    }

    std::uint64_t skipped = 0;
    std::uint64_t undetermined = 0;
    std::vector<std::string> unnamed;
    for (const auto* line : lines) {
        const auto position = parse_well(text_of(*line, well));
        // A position past the largest plate would share its index with another well.
        if (!position || position->first >= run.plate_rows ||
            position->second >= run.plate_columns) {
            ++skipped;
            continue;
        }
        ReactionData data;
        const auto content_text = text_of(*line, content);
        if (!content_text.empty()) {
            data.task = task_of_content(content_text);
            if (!data.task &&
                std::find(unnamed.begin(), unnamed.end(), content_text) == unnamed.end())
                unnamed.push_back(content_text);
        }
        const auto cq_text = text_of(*line, cq);
        if (no_cq_word(cq_text)) {
            data.undetermined = true;
            ++undetermined;
        } else if (!cq_text.empty()) {
            data.cq = number_of(*line, cq);
        }
        data.cq_mean = number_of(*line, cq_mean);
        data.cq_sd = number_of(*line, cq_sd);
        if (data.task == "standard") {
            data.quantity = number_of(*line, quantity);
        } else {
            data.calculated_quantity = number_of(*line, quantity);
        }
        data.target = optional_text(*line, target);
        data.dye = optional_text(*line, fluor);
        data.note = optional_text(*line, note);
        auto& reaction = reaction_at(run, position->first, position->second);
        if (!reaction.sample) reaction.sample = optional_text(*line, sample);
        reaction.data.push_back(std::move(data));
    }
    std::stable_sort(
        run.reactions.begin(), run.reactions.end(),
        [](const Reaction& a, const Reaction& b) { return a.well_index < b.well_index; });
    if (skipped > 0) {
        document.notes.push_back(
            fmt::format("{} result lines give no plate position and were skipped", skipped));
    }
    if (!unnamed.empty()) {
        document.notes.push_back(fmt::format(
            "Content values that name no task were left as no task: {}", fmt::join(unnamed, ", ")));
    }
    if (undetermined > 0) {
        document.notes.push_back(
            fmt::format("{} results have no Cq in the export (NaN or N/A)", undetermined));
    }
    document.notes.push_back(
        "the export holds no plate size: the plate is the smallest standard plate that holds "
        "every well");
    core::json::Object vendor;
    vendor.push_back("layout", core::JsonValue("bio-rad cfx quantification cq results"));
    core::json::Array columns;
    for (const auto& text : header)
        columns.emplace_back(text);
    vendor.push_back("columns", core::JsonValue(std::move(columns)));
    document.vendor = core::JsonValue(std::move(vendor));
    document.runs.push_back(std::move(run));
    derive_catalogue(document);
    return document;
}

} // namespace tarnwhistle::qpcr::results
