#include "plate/skanit_layouts.hpp"

#include <array>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "core/number_parse.hpp"
#include "plate/model.hpp"

namespace tarnwhistle::plate::vendors::skanit {

using sheet::SheetRow;

namespace {

constexpr std::array<std::string_view, 3> kFields = {"Sample", "Group", "Conc/Dil"};

std::string text_at(const SheetRow& row, std::size_t c) {
    return c < row.size() ? sheet::cell_text_trimmed(row[c]) : std::string();
}

bool has_content(const SheetRow& row) {
    for (const sheet::SheetCell& c : row) {
        if (!sheet::cell_text_trimmed(c).empty()) return true;
    }
    return false;
}

std::optional<std::uint32_t> column_number(const std::string& text) {
    const auto v = core::parse_double(text);
    if (!v || *v < 1 || *v > 9999 || *v != std::trunc(*v)) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

using Columns = std::vector<std::pair<std::size_t, std::uint32_t>>;

// The (cell index, column number) list of a block's header row, or none.
std::optional<Columns> header_columns(const SheetRow& row) {
    if (row.size() < 3 || !text_at(row, 0).empty()) return std::nullopt;
    Columns columns;
    for (std::size_t c = 1; c < row.size(); ++c) {
        const auto n = column_number(text_at(row, c));
        if (!n) break;
        columns.emplace_back(c, *n);
    }
    if (columns.size() < 2 || columns.front().second != 1) return std::nullopt;
    return columns;
}

enum class LabelKind : std::uint8_t { NotLabel, Skipped, Row };

struct RowLabel {
    LabelKind kind = LabelKind::NotLabel;
    std::uint32_t row = 0;
};

RowLabel row_label(std::string_view s) {
    const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    const auto letter = [&](char c) { return upper(c) || lower(c); };
    if (s.empty() || s.size() > 2 || !letter(s[0]) || (s.size() == 2 && !letter(s[1]))) return {};
    if (s.size() == 1) {
        return {LabelKind::Row, upper(s[0]) ? static_cast<std::uint32_t>(s[0] - 'A')
                                            : 26 + static_cast<std::uint32_t>(s[0] - 'a')};
    }
    if (!upper(s[0]) || !upper(s[1])) return {LabelKind::Skipped, 0};
    return {LabelKind::Row, (static_cast<std::uint32_t>(s[0] - 'A') + 1) * 26 +
                                static_cast<std::uint32_t>(s[1] - 'A')};
}

void store(const SheetRow& row, const Columns& columns, std::string_view field,
           std::uint32_t plate_row, LayoutMap& map) {
    for (const auto& [c, n] : columns) {
        // Cells past the row's end are empty; stop there rather than walk the whole header.
        if (c >= row.size()) break;
        std::string t = sheet::cell_text_trimmed(row[c]);
        if (t.empty()) continue;
        map[std::string(field)][fmt::format("{}{}", model::row_letters(plate_row), n)] =
            std::move(t);
    }
}

} // namespace

std::vector<std::pair<std::string, LayoutMap>>
read_layout_definitions(const std::vector<SheetRow>& rows) {
    std::vector<std::pair<std::string, LayoutMap>> out;
    std::string name = "Plate 1";
    std::size_t r = 0;
    while (r < rows.size()) {
        if (text_at(rows[r], 0) == "Name") {
            name = text_at(rows[r], 1);
            ++r;
            continue;
        }
        const auto columns = header_columns(rows[r]);
        ++r;
        if (!columns) continue;
        LayoutMap map;
        bool continuation = false;
        std::size_t field = 0;
        std::uint32_t plate_row = 0;
        for (; r < rows.size(); ++r) {
            const SheetRow& row = rows[r];
            const std::string first = text_at(row, 0);
            const RowLabel label = row_label(first);
            if (label.kind == LabelKind::Skipped) {
                continuation = false;
            } else if (label.kind == LabelKind::Row) {
                field = 0;
                continuation = true;
                plate_row = label.row;
                store(row, *columns, kFields[field], plate_row, map);
            } else if (first.empty() && continuation && has_content(row)) {
                if (field + 1 < kFields.size()) {
                    ++field;
                    store(row, *columns, kFields[field], plate_row, map);
                }
            } else {
                break; // this row is read again from the top
            }
        }
        if (!map.empty()) out.emplace_back(name, std::move(map));
    }
    return out;
}

} // namespace tarnwhistle::plate::vendors::skanit
