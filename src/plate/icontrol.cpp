#include "plate/icontrol.hpp"

#include <fmt/format.h>

#include "plate/datetime.hpp"
#include "plate/identify.hpp"
#include "plate/tecan_csv.hpp"
#include "plate/tecan_icontrol.hpp"
#include "plate/text.hpp"
#include "plate/vendors.hpp"

namespace tarnwhistle::plate::vendors::tecan {

using sheet::Sheet;
using sheet::SheetRow;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

bool is_key(std::string_view t) {
    const std::size_t colon = t.find(':');
    return colon != std::string_view::npos && colon <= 47 &&
           !text::trim(t.substr(0, colon)).empty();
}

// A text such as "Device:" (letters before its colon), unlike the time 12:30:00.
bool looks_like_key(std::string_view t) {
    const std::size_t colon = t.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const std::string_view before = t.substr(0, colon);
    return std::any_of(before.begin(), before.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u >= 0x80;
    });
}

std::string first_cell(const std::vector<SheetRow>& rows, std::size_t r) {
    if (r >= rows.size() || rows[r].empty()) return {};
    return sheet::cell_text_trimmed(rows[r][0]);
}

bool is_icontrol_sheet(const Sheet& s) {
    if (has_tecan_application_line(s.rows)) return true;
    for (std::size_t r = 0; r < std::min<std::size_t>(3, s.rows.size()); ++r) {
        if (first_cell(s.rows, r).starts_with("Application:")) return true;
    }
    return false;
}

std::optional<std::size_t> label_row(const Sheet& s) {
    for (std::size_t r = 0; r < s.rows.size(); ++r) {
        if (first_cell(s.rows, r).starts_with("Label:")) return r;
    }
    return std::nullopt;
}

std::size_t header_end(const Sheet& s) {
    if (const auto r = label_row(s)) return *r;
    for (std::size_t r = 0; r < s.rows.size(); ++r) {
        const std::string f = first_cell(s.rows, r);
        if (f.starts_with("List of actions") || f.starts_with("Cycle Nr") || f == "Mode" ||
            f == "<>")
            return r;
    }
    return s.rows.size();
}

std::optional<std::string> either(const Pairs& pairs, std::string_view a, std::string_view b) {
    auto v = text::header_value(pairs, a);
    return v ? v : text::header_value(pairs, b);
}

bool starts_with_digit(std::string_view s) {
    return !s.empty() && s[0] >= '0' && s[0] <= '9';
}

std::optional<std::string> software_version(const Pairs& metadata, const Sheet& header) {
    for (const auto& [key, value] : metadata) {
        if (key != "Application" && key != "Programm") continue;
        const std::size_t comma = value.rfind(',');
        const std::string_view last =
            text::trim(comma == std::string::npos ? std::string_view(value)
                                                  : std::string_view(value).substr(comma + 1));
        if (!last.empty() && starts_with_digit(last)) return std::string(last);
        break;
    }
    for (std::size_t r = 0; r < std::min<std::size_t>(3, header.rows.size()); ++r) {
        for (const std::string& t : sheet::cell_at(header.rows, r)) {
            const std::size_t at = t.find(" , ");
            if (at != std::string::npos)
                return std::string(text::trim(std::string_view(t).substr(at + 3)));
        }
    }
    for (std::size_t r = 0; r < std::min<std::size_t>(4, header.rows.size()); ++r) {
        const std::vector<std::string> texts = sheet::cell_at(header.rows, r);
        for (std::size_t i = 0; i + 1 < texts.size(); ++i) {
            if (!texts[i].starts_with("Application:") ||
                texts[i].find("SparkControl") == std::string::npos)
                continue;
            std::string_view v = texts[i + 1];
            if (v.starts_with('V')) v.remove_prefix(1);
            if (starts_with_digit(v)) return std::string(v);
        }
    }
    return std::nullopt;
}

// The start time of a later sheet, from its own header.
std::optional<std::string> sheet_start(const Sheet& s, std::size_t block_start) {
    const Pairs pairs = header_pairs(s.rows, block_start);
    const auto first = [&](std::string_view a, std::string_view b) -> std::optional<std::string> {
        for (const auto& [key, value] : pairs) {
            if ((key == a || key == b) && !text::trim(value).empty()) return value;
        }
        return std::nullopt;
    };
    const auto date = first("Datum", "Date");
    if (!date) return std::nullopt;
    const auto time = first("Time", "Zeit");
    return datetime::normalize_timestamp(*date, time ? std::optional<std::string_view>(*time)
                                                     : std::nullopt)
        .text;
}

} // namespace

Pairs header_pairs(const std::vector<SheetRow>& rows, std::size_t n) {
    Pairs out;
    for (std::size_t r = 0; r < std::min(n, rows.size()); ++r) {
        const std::vector<std::string> texts = sheet::cell_at(rows, r);
        for (std::size_t i = 0; i < texts.size();) {
            const std::string& t = texts[i];
            if (is_key(t)) {
                const std::size_t colon = t.find(':');
                std::string key(text::trim(std::string_view(t).substr(0, colon)));
                std::string value(text::trim(std::string_view(t).substr(colon + 1)));
                ++i;
                if (value.empty() && i < texts.size() && !looks_like_key(texts[i])) {
                    std::string_view next = texts[i++];
                    while (next.starts_with('\''))
                        next.remove_prefix(1);
                    value = std::string(next);
                }
                out.emplace_back(std::move(key), std::move(value));
                continue;
            }
            if (i == 0) {
                if (texts.size() > 1) {
                    std::string rest;
                    for (std::size_t k = 1; k < texts.size(); ++k) {
                        if (k > 1) rest += ' ';
                        rest += texts[k];
                    }
                    out.emplace_back(t, std::move(rest));
                } else if (t.find(':') == std::string::npos) {
                    out.emplace_back(t, std::string());
                }
                break;
            }
            ++i;
        }
    }
    return out;
}

core::Result<PlateExport> read_icontrol_workbook(const sheet::SheetSet& sheets) {
    PlateExport e;
    e.origin = sheets.origin;
    e.dialect = PlateDialect::TecanIControl;
    if (sheets.sheets.empty()) return e;
    std::vector<const Sheet*> exports;
    for (const Sheet& s : sheets.sheets) {
        if (is_icontrol_sheet(s)) exports.push_back(&s);
    }
    for (const Sheet* s : exports)
        e.sheets_read.push_back(s->name);
    if (exports.empty()) e.sheets_read.push_back(sheets.sheets.front().name);
    const Sheet& header = exports.empty() ? sheets.sheets.front() : *exports.front();
    const std::size_t end = header_end(header);
    e.metadata = header_pairs(header.rows, end);
    e.model = either(e.metadata, "Device", "Ger\xC3\xA4t");
    e.serial_number = either(e.metadata, "Serial number", "Seriennummer");
    e.operator_name = either(e.metadata, "User", "Anwender");
    e.protocol = text::header_value(e.metadata, "Method name");
    if (const auto date = either(e.metadata, "Date", "Datum")) {
        const auto time = either(e.metadata, "Time", "Zeit");
        datetime::timestamp_from_parts(
            e, *date, time ? std::optional<std::string_view>(*time) : std::nullopt);
    }
    const auto plate_type = either(e.metadata, "Plate", "Platte");
    const auto plate_id = either(e.metadata, "Plate-ID (Stacker)", "Platten-ID (Stapler)");
    e.software_version = software_version(e.metadata, header);

    if (label_row(header)) {
        for (std::size_t k = 0; k < exports.size(); ++k) {
            const Sheet& s = *exports[k];
            const std::size_t start = label_row(s).value_or(s.rows.size());
            ExportPlate plate = model::new_plate(plate_type, plate_id,
                                                 k == 0 ? e.acquired_at : sheet_start(s, start));
            if (exports.size() >= 2) {
                plate.name = fmt::format("{} ({})", plate.name, s.name);
                plate.sheet = s.name;
            }
            TW_CHECK(read_icontrol_export(s, start, plate, e.notes));
            e.plates.push_back(std::move(plate));
        }
        if (exports.size() >= 2) {
            e.notes.push_back(
                fmt::format("the workbook holds {} i-control exports, one per sheet (segments of a "
                            "run); each is its own plate read with its own start time",
                            exports.size()));
        }
        return e;
    }
    ExportPlate plate = model::new_plate(plate_type, plate_id, e.acquired_at);
    TW_CHECK(read_tecan_csv(header, model::find_grids(header.rows), end, plate));
    e.plates.push_back(std::move(plate));
    return e;
}

core::Result<void> read_icontrol_export(const Sheet& sheet, std::size_t label_row,
                                        ExportPlate& plate, std::vector<std::string>& notes) {
    read_icontrol_blocks(sheet, label_row, plate, notes);
    return {};
}

core::Result<void> read_tecan_csv(const Sheet& sheet, const std::vector<PlateGrid>& grids,
                                  std::size_t header_end, ExportPlate& plate) {
    tecan_csv::read_tecan_csv(sheet, grids, header_end, plate);
    return {};
}

} // namespace tarnwhistle::plate::vendors::tecan
