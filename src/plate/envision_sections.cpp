#include "plate/envision_sections.hpp"

#include "core/number_parse.hpp"
#include "core/text/ascii.hpp"
#include "plate/cells.hpp"
#include "plate/text.hpp"

namespace tarnwhistle::plate::vendors::envision {

using sheet::is_blank;
using sheet::SheetCell;
using sheet::SheetRow;

namespace {

namespace json = core::json;

std::string first_text(const std::vector<SheetRow>& rows, std::size_t r) {
    if (r >= rows.size() || rows[r].empty()) return {};
    return sheet::cell_text_trimmed(rows[r][0]);
}

// The row's only non-blank cell is its first one.
bool only_first_cell(const SheetRow& row) {
    if (row.empty() || is_blank(row[0])) return false;
    for (std::size_t c = 1; c < row.size(); ++c) {
        if (!is_blank(row[c])) return false;
    }
    return true;
}

std::string section_name(std::string_view t) {
    while (t.ends_with(':'))
        t.remove_suffix(1);
    return std::string(text::trim(t));
}

// The first number after the first `marker` (up to the next one).
std::optional<double> number_after(std::string_view description, std::string_view marker) {
    const std::size_t at = description.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = description.substr(at + marker.size());
    rest = rest.substr(0, rest.find(marker));
    return text::leading_number(rest);
}

// The filter blocks below a "Filters" heading at row h.
std::map<std::string, EnvisionFilter> read_filters(const std::vector<SheetRow>& rows,
                                                   std::size_t h) {
    std::map<std::string, EnvisionFilter> filters;
    const std::size_t n = rows.size();
    for (std::size_t j = h + 1; j + 1 < n; ++j) {
        if (first_text(rows, j).starts_with("Instrument")) break;
        if (first_text(rows, j + 1) != "Filter type") continue;
        EnvisionFilter filter;
        for (std::size_t k = j + 1; k < std::min(j + 8, n); ++k) {
            if (rows[k].empty() || text::trim(sheet::cell_text(rows[k][0])) != "Description")
                continue;
            const std::vector<std::string> texts = sheet::cell_at(rows, k);
            const std::string description = texts.empty() ? std::string() : texts.back();
            filter.centre_nm = number_after(description, "CWL=");
            filter.bandwidth_nm = number_after(description, "BW=");
        }
        filters[first_text(rows, j)] = filter;
    }
    return filters;
}

json::Array pairs_json(const TextPairs& pairs) {
    json::Array out;
    out.reserve(pairs.size());
    for (const auto& [name, value] : pairs)
        out.emplace_back(json::Array{name, value});
    return out;
}

const std::string* first_value(const TextPairs& pairs, std::string_view name) {
    for (const auto& [n, v] : pairs) {
        if (n == name) return &v;
    }
    return nullptr;
}

// "+384" and "384"; nothing else, nothing beyond 32 bits.
std::optional<std::uint32_t> well_count(std::string_view value) {
    return core::parse_integer<std::uint32_t>(value, {.plus_sign = true});
}

} // namespace

EnvisionSections scan_sections(const std::vector<SheetRow>& rows, PlateExport& export_) {
    EnvisionSections s;
    s.row_kinds.reserve(rows.size());
    std::string section;
    bool metadata = false;
    std::optional<std::string> pending_index;
    std::optional<std::size_t> filters_heading;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::string t = first_text(rows, r);
        if (t.starts_with("Results for") || t.starts_with("Calculated results")) metadata = false;
        const bool heading = (only_first_cell(rows[r]) && t.ends_with(':')) ||
                             t == "Plate information" || t == "Protocol information" ||
                             t == "Background information" || t == "Basic assay information";
        if (heading) {
            section = section_name(t);
            metadata = section != "Plate information" && section != "Background information";
            s.row_kinds.push_back(metadata);
            // A later "Filters" section replaces the filters of an earlier one, so only the
            // last one is read (each read walks to the end of the sheet).
            if (section == "Filters") filters_heading = r;
            continue;
        }
        s.row_kinds.push_back(metadata);
        if (t.starts_with("Exported with")) {
            const std::size_t space = t.rfind(' ');
            export_.software_version = space == std::string::npos ? t : t.substr(space + 1);
        }
        auto pair = text::row_key_value(rows, r);
        if (section == "Instrument" && !pair && t.starts_with("Exported with")) {
            model::push_metadata(export_.metadata, "Exported with", t);
            continue;
        }
        if (!pair) continue;
        auto& [name, value] = *pair;
        if (section == "Basic assay information") {
            export_.metadata.push_back(std::move(*pair));
        } else if (section == "Protocol information" || section == "Protocol" ||
                   section == "Plate type") {
            s.protocol.push_back(std::move(*pair));
        } else if (section == "Labels") {
            if (!s.label_name) s.label_name = name == "Label name" ? value : name;
            s.labels.push_back(std::move(*pair));
        } else if (section == "Auto export parameters") {
            s.auto_export.push_back(std::move(*pair));
        } else if (section == "Calculations") {
            if (name == "Formula index") {
                pending_index = value;
            } else if (name == "Formula" && pending_index && !value.empty()) {
                s.formulas.emplace(*pending_index, value);
                pending_index.reset();
            }
        } else if (section == "Instrument") {
            model::push_metadata(export_.metadata, "Instrument " + name, value);
        }
    }
    if (filters_heading) s.filters = read_filters(rows, *filters_heading);
    return s;
}

void finish_sections(EnvisionSections& s, PlateExport& e) {
    const auto header = [&](std::string_view name) { return text::header_value(e.metadata, name); };
    e.serial_number = header("Instrument Serial number");
    if (!e.serial_number) e.serial_number = header("Serial#");
    e.model = "EnVision";
    if (const auto nickname = header("Instrument Nickname"))
        model::push_metadata(e.metadata, "Nickname", *nickname);
    e.protocol = header("Protocol Name");
    if (const auto* v = first_value(s.protocol, "Number of the wells in the plate"))
        s.declared_well_count = well_count(*v);
    if (const auto* v = first_value(s.protocol, "Name of the plate type")) s.plate_type = *v;

    e.extra["protocol"] = pairs_json(s.protocol);
    if (!s.labels.empty()) e.extra["labels"] = pairs_json(s.labels);
    if (!s.auto_export.empty()) e.extra["auto_export"] = pairs_json(s.auto_export);

    const auto filter = [&](std::string_view pair) -> const EnvisionFilter* {
        const std::string* name = first_value(s.labels, pair);
        if (!name) return nullptr;
        const auto it = s.filters.find(*name);
        return it == s.filters.end() ? nullptr : &it->second;
    };
    if (const auto* f = filter("Exc. filter")) {
        s.excitation_nm = f->centre_nm;
        s.bandwidth_nm = f->bandwidth_nm;
    }
    if (const auto* f = filter("Ems. filter")) s.emission_nm = f->centre_nm;
    if (const auto* f = filter("2nd ems. filter")) s.second_emission_nm = f->centre_nm;
    if (const auto* v = first_value(s.labels, "Number of flashes")) s.flashes = text::is_number(*v);

    for (const auto& [name, value] : s.auto_export) {
        if (!core::text::equals_ignore_ascii_case(name, "Place plate information at")) continue;
        if (core::text::to_ascii_lower(value).find("end") != std::string::npos) {
            s.end_of_plate = true;
            e.notes.emplace_back("the export places each plate's information after its data "
                                 "(`Place plate information at: End of plate`)");
        }
        break;
    }
}

} // namespace tarnwhistle::plate::vendors::envision
