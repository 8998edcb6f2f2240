#include "plate/gen5_split.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "plate/identify.hpp"
#include "plate/text.hpp"
#include "plate/vendors.hpp"

namespace tarnwhistle::plate::vendors::gen5 {

namespace {

std::string head_text(const sheet::Sheet& s) {
    std::string out;
    for (std::size_t r = 0; r < std::min<std::size_t>(200, s.rows.size()); ++r) {
        if (r > 0) out += '\n';
        for (std::size_t c = 0; c < s.rows[r].size(); ++c) {
            if (c > 0) out += '\t';
            out += sheet::cell_text(s.rows[r][c]);
        }
    }
    return out;
}

bool is_header_row(const sheet::SheetRow& row) {
    if (row.empty()) return false;
    const std::string t = sheet::cell_text(row[0]);
    return text::strip_bom(text::trim(t)) == "Software Version";
}

bool six_digits(std::string_view s) {
    return s.size() == 6 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::optional<std::string> name_hint(std::string_view file_name) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t cut = file_name.find('_', start);
        parts.push_back(
            file_name.substr(start, cut == file_name.npos ? file_name.npos : cut - start));
        if (cut == file_name.npos) break;
        start = cut + 1;
    }
    if (parts.size() < 4 || !six_digits(parts[0]) || !six_digits(parts[1])) return std::nullopt;
    return std::string(parts[2]);
}

core::Result<PlateExport> read_gen5_workbook(const sheet::SheetSet& sheets,
                                             std::string_view file_name) {
    PlateExport e;
    e.origin = sheets.origin;
    e.dialect = PlateDialect::Gen5;
    std::vector<const sheet::Sheet*> gen5;
    for (const sheet::Sheet& s : sheets.sheets) {
        if (is_gen5_heading(head_text(s))) gen5.push_back(&s);
    }
    if (gen5.empty() && !sheets.sheets.empty()) gen5.push_back(&sheets.sheets.front());
    const std::optional<std::string> hint = name_hint(file_name);
    const bool several = gen5.size() >= 2;
    std::uint64_t plate_number = 0;
    for (const sheet::Sheet* s : gen5) {
        e.sheets_read.push_back(s->name);
        std::vector<std::size_t> headers;
        for (std::size_t r = 0; r < s->rows.size(); ++r) {
            if (is_header_row(s->rows[r])) headers.push_back(r);
        }
        const std::optional<std::string> worksheet =
            several ? std::optional(s->name) : std::nullopt;
        if (headers.empty()) {
            TW_CHECK(read_gen5_export(*s, 0, s->rows.size(), e, hint, {worksheet, plate_number, 0},
                                      true));
            e.notes.emplace_back(
                "Gen5 export without its file header: reader, serial number, date and "
                "(unless the export keeps it) the procedure are not recorded; reads are "
                "named from the result labels");
            ++plate_number;
            continue;
        }
        for (std::size_t k = 0; k < headers.size(); ++k) {
            const std::size_t end = k + 1 < headers.size() ? headers[k + 1] : s->rows.size();
            TW_CHECK(read_gen5_export(*s, headers[k], end, e, hint,
                                      {worksheet, plate_number + k, k}, false));
        }
        if (headers.size() >= 2) {
            e.notes.push_back(fmt::format("{} plates in one export{}; each is one table",
                                          headers.size(),
                                          several ? fmt::format(" (worksheet {})", s->name) : ""));
        }
        plate_number += headers.size();
    }
    if (several) {
        e.notes.push_back(
            fmt::format("the workbook holds {} Gen5 exports, one per worksheet; each plate is one "
                        "table named after its sheet",
                        gen5.size()));
    }
    return e;
}

core::Result<void> read_gen5_export(const sheet::Sheet&, std::size_t, std::size_t, PlateExport&,
                                    const std::optional<std::string>&, const Gen5Context&, bool) {
    return tl::unexpected(missing_reader(
        "Agilent BioTek Gen5 text and workbook exports",
        "Gen5 exports are not read yet; export the plate matrix alone from Gen5 to read it as a "
        "generic plate export."));
}

} // namespace tarnwhistle::plate::vendors::gen5
