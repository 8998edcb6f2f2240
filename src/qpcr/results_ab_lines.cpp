// The result lines of an Applied Biosystems results table: one reaction data per line, nothing
// merged across lines.

#include <algorithm>
#include <cmath>

#include "core/number_parse.hpp"
#include "qpcr/results_ab.hpp"
#include "qpcr/results_sheet.hpp"
#include "qpcr/xml_values.hpp"

namespace tarnwhistle::qpcr::results {
namespace {

constexpr std::string_view kTe = "C\xD1\x82"; // "Cт": C and the Cyrillic te

std::optional<std::size_t> column_of(const std::vector<std::string>& header,
                                     std::initializer_list<std::string_view> names) {
    for (std::size_t i = 0; i < header.size(); ++i)
        for (const auto name : names)
            if (header[i] == name) return i;
    return std::nullopt;
}

bool is_flag_heading(std::string_view text) {
    return text.size() >= 3 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

std::optional<std::uint32_t> cycle_of(std::optional<double> value) {
    if (!value) return std::nullopt;
    const double t = std::trunc(*value);
    if (t <= 0) return 0u;
    if (t >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(t);
}

} // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>>
row_well(const std::vector<ExportRow>& rows, std::size_t line,
         const std::vector<std::string>& header, std::uint32_t columns) {
    const auto& row = rows[line];
    if (auto position = column_of(header, {"Well Position"})) {
        if (auto found = parse_well(export_text(export_cell_at(row, *position)))) return found;
    }
    if (auto found = parse_well(export_text(export_cell_at(row, 0)))) return found;
    const auto number = cell_number(export_cell_at(row, 0));
    if (!number || *number != std::floor(*number) || *number < 1 || *number > 100000 ||
        columns == 0)
        return std::nullopt;
    const auto n = static_cast<std::uint32_t>(*number) - 1;
    return std::pair{n / columns, n % columns};
}

std::size_t table_end(const std::vector<ExportRow>& rows, std::size_t header_row) {
    std::size_t end = header_row + 1;
    while (end < rows.size() && !export_text(export_cell_at(rows[end], 0)).empty())
        ++end;
    return end;
}

LinesRead read_result_lines(const ExportSheet& sheet, std::size_t header_row,
                            const std::vector<std::string>& header, Run& run) {
    const auto sample = column_of(header, {"Sample Name"});
    const auto target = column_of(header, {"Detector", "Detector Name", "Target Name"});
    const auto task = column_of(header, {"Task"});
    const auto reporter = column_of(header, {"Reporter"});
    const auto cq = column_of(header, {kTe, "CT", "Ct", "Cq", "CRT"});
    const auto quencher = column_of(header, {"Quencher"});
    const auto omit = column_of(header, {"Omit"});
    const auto quantity = column_of(header, {"Quantity"});
    const auto cq_mean = column_of(header, {"C\xD1\x82 Mean", "Ct Mean", "Cq Mean", "Crt Mean"});
    const auto cq_sd = column_of(header, {"C\xD1\x82 SD", "Ct SD", "Cq SD", "Crt SD"});
    const auto threshold = column_of(header, {"Ct Threshold"});
    const auto auto_threshold = column_of(header, {"Automatic Ct Threshold"});
    const auto auto_baseline = column_of(header, {"Automatic Baseline"});
    const auto baseline_start = column_of(header, {"Baseline Start"});
    const auto baseline_end = column_of(header, {"Baseline End"});
    const auto amp_status = column_of(header, {"Amp Status"});
    const auto cq_conf = column_of(header, {"Cq Conf"});
    const std::optional<std::size_t> tms[] = {
        column_of(header, {"Tm1"}), column_of(header, {"Tm2"}), column_of(header, {"Tm3"}),
        column_of(header, {"Tm4"})};
    const auto rq = column_of(header, {"RQ"});
    const auto delta = column_of(header, {"\xCE\x94"
                                          "C\xD1\x82",
                                          "Delta Ct"});
    const auto delta_delta = column_of(header, {"\xCE\x94\xCE\x94"
                                                "C\xD1\x82",
                                                "Delta Delta Ct"});
    const auto comments = column_of(header, {"Comments"});
    std::vector<std::pair<std::size_t, std::string>> flag_columns;
    for (std::size_t i = 0; i < header.size(); ++i)
        if (is_flag_heading(header[i])) flag_columns.emplace_back(i, header[i]);

    LinesRead read;
    const auto& rows = sheet.rows;
    const std::size_t end = table_end(rows, header_row);
    for (std::size_t i = header_row + 1; i < end; ++i) {
        const auto& row = rows[i];
        auto text = [&](std::optional<std::size_t> column) {
            return column ? export_text(export_cell_at(row, *column)) : std::string();
        };
        auto number = [&](std::optional<std::size_t> column) {
            return column ? cell_number(export_cell_at(row, *column)) : std::nullopt;
        };
        const auto position = row_well(rows, i, header, run.plate_columns);
        if (!position || position->first >= run.plate_rows ||
            position->second >= run.plate_columns) {
            ++read.lines_without_position;
            continue;
        }
        const auto target_text = text(target);
        const auto cq_text = text(cq);
        const auto sample_text = text(sample);
        if (target_text.empty() && cq_text.empty() && sample_text.empty()) continue;
        ReactionData data;
        if (!target_text.empty()) data.target = target_text;
        if (auto dye = text(reporter); !dye.empty()) data.dye = std::move(dye);
        if (auto word = text(task); !word.empty()) data.task = eds::task_from_name(word);
        if (cq_text.size() == 12) {
            std::string lower = cq_text;
            for (auto& c : lower)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (lower == "undetermined") data.undetermined = true;
        }
        if (!data.undetermined && !cq_text.empty()) data.cq = number(cq);
        data.cq_mean = number(cq_mean);
        data.cq_sd = number(cq_sd);
        data.threshold = number(threshold);
        data.threshold_is_quant_fluor = data.threshold.has_value();
        data.cq_confidence = number(cq_conf);
        data.vendor_rq = number(rq);
        data.delta_cq = number(delta);
        data.delta_delta_cq = number(delta_delta);
        if (data.task == "standard") {
            data.quantity = number(quantity);
        } else {
            data.calculated_quantity = number(quantity);
        }
        if (auto flag = text(auto_threshold); !flag.empty())
            data.automatic_threshold = parse_flag(flag);
        if (auto flag = text(auto_baseline); !flag.empty())
            data.automatic_baseline = parse_flag(flag);
        data.baseline_start = cycle_of(number(baseline_start));
        data.baseline_end = cycle_of(number(baseline_end));
        const auto status = text(amp_status);
        if (status == "Amp") data.amp_status = "amplified";
        if (status == "No Amp") data.amp_status = "not amplified";
        if (status == "Inconclusive") data.amp_status = "inconclusive";
        for (const auto& tm : tms)
            if (auto value = number(tm)) data.melt_peaks.push_back(*value);
        if (parse_flag(text(omit)) == true) data.exclusion = "omitted in the vendor software";
        if (auto note = text(comments); !note.empty()) data.note = std::move(note);
        for (const auto& [column, heading] : flag_columns) {
            if (export_text(export_cell_at(row, column)) != "Y") continue;
            std::string word = heading;
            for (auto& c : word)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            data.call_codes.push_back(std::move(word));
        }
        if (auto q = text(quencher); !q.empty() && data.target) read.quenchers[*data.target] = q;
        auto& reaction = reaction_at(run, position->first, position->second);
        if (!reaction.sample && !sample_text.empty()) reaction.sample = sample_text;
        reaction.data.push_back(std::move(data));
    }
    return read;
}

} // namespace tarnwhistle::qpcr::results
