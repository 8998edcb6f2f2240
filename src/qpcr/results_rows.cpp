// Loading the rows of a results export: workbooks through the core spreadsheet readers (streamed,
// every sheet bounded in cells and the workbook in text bytes), text split into one sheet.

#include "qpcr/results_rows.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/checked_math.hpp"
#include "core/source/mem_source.hpp"
#include "core/text/single_byte.hpp"
#include "core/text/utf16.hpp"
#include "core/text/utf8_decode.hpp"
#include "core/text/white_space.hpp"
#include "core/workbook/load_workbook.hpp"
#include "core/workbook/workbook.hpp"

namespace tarnwhistle::qpcr::results {
namespace {

using core::workbook::CellValue;
using core::workbook::CellValueKind;
using plate::sheet::EmptyCell;
using plate::sheet::NumberCell;
using plate::sheet::TextCell;

constexpr std::string_view kFormat = "qpcr-results-export";
constexpr std::size_t kDelimiterLines = 50;

core::Error corrupt(std::string detail) {
    return core::error::corrupt_error(kFormat, std::move(detail));
}

bool blank(std::string_view text) {
    return core::text::trim_white_space(text).empty();
}

ExportCell export_cell(const CellValue& value) {
    if (value.kind == CellValueKind::DateTime) return NumberCell{value.number};
    auto cell = plate::sheet::workbook_cell(value);
    if (auto* date = std::get_if<plate::sheet::DateTimeCell>(&cell))
        return NumberCell{date->serial};
    if (const auto* text = std::get_if<TextCell>(&cell); text && blank(text->text))
        return EmptyCell{};
    return cell;
}

// Places the non-empty cells of one sheet, counting column + 1 per cell against the sheet's limit.
class SheetLoader final : public core::workbook::CellVisitor {
public:
    SheetLoader(ExportSheet& sheet, std::uint64_t& text_bytes,
                std::optional<std::uint64_t> max_rows)
        : sheet_(sheet), text_bytes_(text_bytes), max_rows_(max_rows) {}

    bool cells(std::uint64_t row, std::uint64_t col, std::uint64_t rows, std::uint64_t cols,
               const CellValue& value) override {
        const ExportCell cell = export_cell(value);
        if (std::holds_alternative<EmptyCell>(cell)) return true;
        for (std::uint64_t r = row; r - row < rows; ++r) {
            if (max_rows_ && r >= *max_rows_) {
                stopped = true;
                return false;
            }
            for (std::uint64_t c = col; c - col < cols; ++c)
                if (!place(r, c, cell)) return false;
        }
        return true;
    }

    std::optional<core::Error> error;
    bool stopped = false;

private:
    bool place(std::uint64_t r, std::uint64_t c, const ExportCell& cell) {
        total_ = core::saturating_add(total_, core::saturating_add(c, 1));
        if (r > kMaxSheetCells || total_ > kMaxSheetCells) {
            error = corrupt(
                fmt::format("worksheet {} spans more than {} cells", sheet_.name, kMaxSheetCells));
            return false;
        }
        if (const auto* text = std::get_if<TextCell>(&cell)) {
            text_bytes_ = core::saturating_add(text_bytes_, text->text.size());
            if (text_bytes_ > kMaxWorkbookTextBytes) {
                error = corrupt(fmt::format("workbook holds more than {} bytes of cell text",
                                            kMaxWorkbookTextBytes));
                return false;
            }
        }
        auto& rows = sheet_.rows;
        if (rows.size() <= r) rows.resize(static_cast<std::size_t>(r + 1));
        auto& cells = rows[static_cast<std::size_t>(r)];
        if (cells.size() <= c) cells.resize(static_cast<std::size_t>(c + 1));
        cells[static_cast<std::size_t>(c)] = cell;
        return true;
    }

    ExportSheet& sheet_;
    std::uint64_t& text_bytes_;
    std::optional<std::uint64_t> max_rows_;
    std::uint64_t total_ = 0;
};

core::Result<std::vector<ExportSheet>> load_workbook(std::span<const std::uint8_t> bytes, bool zip,
                                                     std::optional<std::uint64_t> max_rows) {
    auto copy = core::Bytes::copy_of(bytes);
    if (!copy) return core::fail(core::error::other_error("out of memory loading a workbook"));
    auto source = core::MemSource::from_bytes("workbook", std::move(*copy));
    auto book = core::workbook::open_workbook(zip ? core::workbook::WorkbookKind::Xlsx
                                                  : core::workbook::WorkbookKind::Xls,
                                              std::move(source));
    if (!book) return core::fail(corrupt("workbook could not be read: " + book.error().message));
    std::vector<ExportSheet> sheets;
    std::uint64_t text_bytes = 0;
    const auto& names = (*book)->sheet_names();
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto& sheet = sheets.emplace_back();
        sheet.name = names[i];
        SheetLoader loader(sheet, text_bytes, max_rows);
        auto read = (*book)->read_sheet(i, loader);
        if (loader.error) return core::fail(std::move(*loader.error));
        if (!read && !loader.stopped)
            return core::fail(corrupt("workbook could not be read: " + read.error().message));
    }
    return sheets;
}

// QuantStudio's text export: "* Key = Value" lines, then "[Section]" lines each opening a table
// ("[Results]", "[Amplification Data]" …). Each section becomes the sheet of that name, and the
// key/value lines head the "Results" sheet as the workbook export lays them out.
std::optional<std::vector<ExportSheet>> split_sections(const std::vector<ExportRow>& rows) {
    auto first_text = [](const ExportRow& row) -> std::string_view {
        if (row.empty()) return {};
        const auto* text = std::get_if<TextCell>(&row.front());
        return text ? core::text::trim_white_space(text->text) : std::string_view();
    };
    auto section = [&](const ExportRow& row) -> std::optional<std::string> {
        const auto text = first_text(row);
        if (text.size() < 3 || text.front() != '[' || text.back() != ']' || row.size() > 1)
            return std::nullopt;
        return std::string(text.substr(1, text.size() - 2));
    };
    const auto start = std::find_if(rows.begin(), rows.end(),
                                    [&](const ExportRow& row) { return !first_text(row).empty(); });
    if (start == rows.end() || !first_text(*start).starts_with("* ")) return std::nullopt;
    std::vector<ExportRow> header;
    std::vector<ExportSheet> sheets;
    for (auto it = start; it != rows.end(); ++it) {
        if (auto name = section(*it)) {
            sheets.push_back(ExportSheet{std::move(*name), {}});
            continue;
        }
        if (!sheets.empty()) {
            sheets.back().rows.push_back(*it);
            continue;
        }
        const auto text = first_text(*it);
        if (!text.starts_with("* ")) continue;
        const auto line = text.substr(2);
        const auto equals = line.find('=');
        ExportRow pair;
        pair.emplace_back(
            TextCell{std::string(core::text::trim_white_space(line.substr(0, equals)))});
        if (equals != std::string_view::npos) {
            const auto value = core::text::trim_white_space(line.substr(equals + 1));
            if (value.empty()) {
                pair.emplace_back(EmptyCell{});
            } else {
                pair.emplace_back(TextCell{std::string(value)});
            }
        }
        header.push_back(std::move(pair));
    }
    const auto results = std::find_if(sheets.begin(), sheets.end(),
                                      [](const ExportSheet& s) { return s.name == "Results"; });
    if (results == sheets.end()) return std::nullopt;
    header.emplace_back();
    results->rows.insert(results->rows.begin(), std::make_move_iterator(header.begin()),
                         std::make_move_iterator(header.end()));
    return sheets;
}

} // namespace

std::string_view container_name(ExportContainer container) {
    switch (container) {
    case ExportContainer::XlsWorkbook:
        return "xls workbook";
    case ExportContainer::XlsxWorkbook:
        return "xlsx workbook";
    case ExportContainer::TabText:
        return "tab-delimited text";
    case ExportContainer::CommaText:
        break;
    }
    return "comma-delimited text";
}

std::string decode_export_text(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        return core::text::decode_utf16(bytes.subspan(2), false);
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
        return core::text::decode_utf16(bytes.subspan(2), true);
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        bytes = bytes.subspan(3);
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (core::text::is_valid_utf8(view)) return std::string(view);
    return core::text::cp1252_to_string(bytes);
}

ExportRow split_delimited_line(std::string_view line, char delimiter) {
    while (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    ExportRow row;
    std::string field;
    bool quoted = false;
    auto finish = [&] {
        if (blank(field)) {
            row.emplace_back(EmptyCell{});
        } else {
            row.emplace_back(TextCell{std::move(field)});
        }
        field.clear();
        quoted = false;
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char ch = line[i];
        if (quoted) {
            if (ch == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                field.push_back('"');
                ++i;
            } else if (ch == '"') {
                quoted = false;
            } else {
                field.push_back(ch);
            }
        } else if (ch == '"' && blank(field)) {
            field.clear();
            quoted = true;
        } else if (ch == delimiter) {
            finish();
        } else {
            field.push_back(ch);
        }
    }
    finish();
    return row;
}

core::Result<LoadedExport> load_rows(std::span<const std::uint8_t> bytes,
                                     std::optional<std::uint64_t> max_rows) {
    constexpr std::uint8_t kCompound[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    const bool zip = bytes.size() >= 4 && bytes[0] == 0x50 && bytes[1] == 0x4B &&
                     bytes[2] == 0x03 && bytes[3] == 0x04;
    const bool compound =
        bytes.size() >= 8 && std::equal(std::begin(kCompound), std::end(kCompound), bytes.begin());
    LoadedExport loaded;
    if (zip || compound) {
        TW_TRY(sheets, load_workbook(bytes, zip, max_rows));
        loaded.container = zip ? ExportContainer::XlsxWorkbook : ExportContainer::XlsWorkbook;
        loaded.sheets = std::move(sheets);
        return loaded;
    }
    const std::string text = decode_export_text(bytes);
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        lines.emplace_back(std::string_view(text).substr(
            start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    const bool tab = std::any_of(
        lines.begin(),
        lines.begin() + static_cast<std::ptrdiff_t>(std::min(lines.size(), kDelimiterLines)),
        [](std::string_view line) { return line.find('\t') != std::string_view::npos; });
    loaded.container = tab ? ExportContainer::TabText : ExportContainer::CommaText;
    auto& sheet = loaded.sheets.emplace_back();
    sheet.rows.reserve(lines.size());
    std::uint64_t cells = 0;
    for (const auto line : lines) {
        sheet.rows.push_back(split_delimited_line(line, tab ? '\t' : ','));
        cells += sheet.rows.back().size();
        if (cells > kMaxSheetCells) {
            return core::fail(
                corrupt(fmt::format("text export spans more than {} cells", kMaxSheetCells)));
        }
    }
    if (auto sections = split_sections(sheet.rows)) loaded.sheets = std::move(*sections);
    return loaded;
}

} // namespace tarnwhistle::qpcr::results
