#include "core/workbook/load_workbook.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "core/checked_math.hpp"
#include "core/source/local_file.hpp"
#include "core/source/mem_source.hpp"
#include "core/text/quoted.hpp"
#include "core/text/utf8_decode.hpp"
#include "core/text/white_space.hpp"
#include "core/workbook/workbook.hpp"
#include "core/xml/text.hpp"

namespace tarnwhistle::plate::sheet {
namespace {

using core::workbook::CellValue;
using core::workbook::CellValueKind;
using core::workbook::Workbook;
using core::workbook::WorkbookKind;

constexpr std::string_view kFormat = "plate";

core::Error plate_error(std::string detail) {
    return core::error::corrupt_error(kFormat, std::move(detail));
}

// The extension of the last path component, as the loader reads names.
std::optional<std::string> extension_of(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    if (last == "..") return std::nullopt;
    const std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::string_view ext = last.substr(dot + 1);
    if (!core::text::is_valid_utf8(ext)) return std::nullopt;
    return std::string(ext);
}

std::optional<WorkbookKind> kind_of_extension(std::string_view ext) {
    if (ext == "xls" || ext == "xla") return WorkbookKind::Xls;
    if (ext == "xlsx" || ext == "xlsm" || ext == "xlam") return WorkbookKind::Xlsx;
    if (ext == "xlsb") return WorkbookKind::Xlsb;
    if (ext == "ods") return WorkbookKind::Ods;
    return std::nullopt;
}

// Cells held by the sheets read so far and text held by all cells, against the workbook's limits.
struct WorkbookBudget {
    std::uint64_t used = 0;
    std::uint64_t text_used = 0;
    // Takes the text of `copies` cells showing `cell`; an error past the limit.
    std::optional<core::Error> take_text(const SheetCell& cell, std::uint64_t copies,
                                         const std::string& name) {
        const auto* t = std::get_if<TextCell>(&cell);
        if (!t) return std::nullopt;
        const auto bytes = core::checked_mul<std::uint64_t>(t->text.size(), copies);
        text_used = bytes ? core::saturating_add(text_used, *bytes) : UINT64_MAX;
        if (text_used <= MAX_WORKBOOK_TEXT_BYTES) return std::nullopt;
        return plate_error(fmt::format("workbook holds more than {} bytes of cell text "
                                       "(worksheet {} passes it)",
                                       MAX_WORKBOOK_TEXT_BYTES, core::text::quoted(name)));
    }
    std::optional<core::Error> check(std::uint64_t sheet_cells, const std::string& name) const {
        if (core::saturating_add(used, sheet_cells) <= MAX_WORKBOOK_CELLS) return std::nullopt;
        return plate_error(fmt::format(
            "workbook spans more than {} cells over all its worksheets (worksheet {} passes it)",
            MAX_WORKBOOK_CELLS, core::text::quoted(name)));
    }
};

void place(std::vector<SheetRow>& rows, std::uint64_t r, std::uint64_t c, const SheetCell& cell) {
    if (rows.size() <= r) rows.resize(static_cast<std::size_t>(r + 1));
    SheetRow& row = rows[static_cast<std::size_t>(r)];
    if (row.size() <= c) row.resize(static_cast<std::size_t>(c + 1));
    row[static_cast<std::size_t>(c)] = cell;
}

// xlsx: blank cells are dropped and every other cell counts the rows and cells it adds.
class CellByCellSheet final : public core::workbook::CellVisitor {
public:
    CellByCellSheet(Sheet& sheet, WorkbookBudget& budget) : sheet_(sheet), budget_(budget) {}

    bool cells(std::uint64_t row, std::uint64_t col, std::uint64_t rows, std::uint64_t cols,
               const CellValue& value) override {
        const SheetCell cell = workbook_cell(value);
        if (std::holds_alternative<EmptyCell>(cell)) return true;
        if (const auto* t = std::get_if<TextCell>(&cell);
            t && core::text::trim_white_space(t->text).empty())
            return true;
        for (std::uint64_t r = row; r - row < rows; ++r)
            for (std::uint64_t c = col; c - col < cols; ++c)
                if (!one(r, c, cell)) return false;
        return true;
    }

    std::uint64_t counted() const { return counter_; }
    std::optional<core::Error> error;

private:
    bool one(std::uint64_t r, std::uint64_t c, const SheetCell& cell) {
        auto& rows = sheet_.rows;
        std::uint64_t growth = 0;
        const std::uint64_t c1 = core::saturating_add(c, 1);
        if (r >= rows.size()) {
            growth = core::saturating_add(core::saturating_add(r, 1) - rows.size(), c1);
        } else {
            const std::uint64_t len = rows[static_cast<std::size_t>(r)].size();
            growth = c1 > len ? c1 - len : 0;
        }
        counter_ = core::saturating_add(counter_, growth);
        if (counter_ > MAX_SHEET_CELLS) {
            error = plate_error(fmt::format(
                "worksheet {} spans more than {} cells (a value at row {}, column {})",
                core::text::quoted(sheet_.name), MAX_SHEET_CELLS, core::saturating_add(r, 1), c1));
            return false;
        }
        if ((error = budget_.check(counter_, sheet_.name))) return false;
        if ((error = budget_.take_text(cell, 1, sheet_.name))) return false;
        place(rows, r, c, cell);
        return true;
    }

    Sheet& sheet_;
    WorkbookBudget& budget_;
    std::uint64_t counter_ = 0;
};

// xls, xlsb and ods: the sheet is its used range, every cell inside it kept.
class RangeSheet final : public core::workbook::CellVisitor {
public:
    RangeSheet(Sheet& sheet, WorkbookBudget& budget) : sheet_(sheet), budget_(budget) {}

    bool cells(std::uint64_t row, std::uint64_t col, std::uint64_t rows, std::uint64_t cols,
               const CellValue& value) override {
        if (rows == 0 || cols == 0) return true;
        const std::uint64_t last_row = core::saturating_add(row, rows - 1);
        const std::uint64_t last_col = core::saturating_add(col, cols - 1);
        const std::uint64_t r1 = any_ ? std::max(r1_, last_row) : last_row;
        const std::uint64_t c1 = any_ ? std::max(c1_, last_col) : last_col;
        // The extent is checked before anything of the block is placed.
        const auto extent =
            core::checked_mul(core::saturating_add(r1, 1), core::saturating_add(c1, 1));
        if (!extent || *extent > MAX_SHEET_CELLS) {
            error = plate_error(fmt::format("worksheet {} spans more than {} cells",
                                            core::text::quoted(sheet_.name), MAX_SHEET_CELLS));
            return false;
        }
        if ((error = budget_.check(*extent, sheet_.name))) return false;
        r0_ = any_ ? std::min(r0_, row) : row;
        r1_ = r1;
        c1_ = c1;
        any_ = true;
        const SheetCell cell = workbook_cell(value);
        if ((error = budget_.take_text(cell, rows * cols, sheet_.name))) return false;
        auto& all = sheet_.rows;
        if (all.size() <= last_row) all.resize(static_cast<std::size_t>(last_row + 1));
        const auto first = static_cast<std::size_t>(col);
        const auto end = static_cast<std::size_t>(last_col + 1);
        for (auto r = static_cast<std::size_t>(row); r <= last_row; ++r) {
            SheetRow& cells = all[r];
            if (cells.size() < end) cells.resize(end);
            std::fill(cells.begin() + static_cast<std::ptrdiff_t>(first),
                      cells.begin() + static_cast<std::ptrdiff_t>(end), cell);
        }
        return true;
    }

    // Pads every row of the range to its last column; the cells the sheet then holds.
    std::uint64_t finish() {
        if (!any_) return 0;
        sheet_.rows.resize(static_cast<std::size_t>(r1_ + 1));
        for (std::uint64_t r = r0_; r <= r1_; ++r)
            sheet_.rows[static_cast<std::size_t>(r)].resize(static_cast<std::size_t>(c1_ + 1));
        return (r1_ + 1) * (c1_ + 1);
    }

    std::optional<core::Error> error;

private:
    Sheet& sheet_;
    WorkbookBudget& budget_;
    bool any_ = false;
    std::uint64_t r0_ = 0, r1_ = 0, c1_ = 0;
};

[[nodiscard]] core::Result<SheetSet> read_all(const Workbook& book) {
    SheetSet set;
    set.origin = WorkbookOrigin{std::string(core::workbook::workbook_kind_name(book.kind()))};
    WorkbookBudget budget;
    const auto& names = book.sheet_names();
    set.sheets.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        Sheet& sheet = set.sheets.emplace_back();
        sheet.name = names[i];
        if (book.kind() == WorkbookKind::Xlsx) {
            CellByCellSheet visitor(sheet, budget);
            auto ok = book.read_sheet(i, visitor);
            if (visitor.error) return core::fail(std::move(*visitor.error));
            if (!ok) return core::fail(workbook_error(ok.error()));
            budget.used = core::saturating_add(budget.used, visitor.counted());
        } else {
            RangeSheet visitor(sheet, budget);
            auto ok = book.read_sheet(i, visitor);
            if (visitor.error) return core::fail(std::move(*visitor.error));
            if (!ok) return core::fail(workbook_error(ok.error()));
            budget.used = core::saturating_add(budget.used, visitor.finish());
        }
    }
    return set;
}

[[nodiscard]] core::Result<SheetSet> load(const core::SourcePtr& source,
                                          std::optional<std::string> ext) {
    if (ext) {
        if (const auto kind = kind_of_extension(*ext)) {
            auto book = core::workbook::open_workbook(*kind, source);
            if (!book) return core::fail(workbook_error(book.error()));
            return read_all(**book);
        }
    }
    for (const WorkbookKind kind :
         {WorkbookKind::Xls, WorkbookKind::Xlsx, WorkbookKind::Xlsb, WorkbookKind::Ods}) {
        auto book = core::workbook::open_workbook(kind, source);
        if (book) return read_all(**book);
    }
    return core::fail(workbook_error({"Cannot detect file format"}));
}

} // namespace

SheetCell workbook_cell(const CellValue& value) {
    switch (value.kind) {
    case CellValueKind::Empty:
        return EmptyCell{};
    case CellValueKind::Number:
        return NumberCell{value.number};
    case CellValueKind::DateTime:
        return DateTimeCell{value.number};
    case CellValueKind::Bool:
        return TextCell{value.boolean ? "TRUE" : "FALSE"};
    case CellValueKind::Error: {
        std::string text = "#";
        text += core::workbook::cell_error_name(value.error);
        return TextCell{std::move(text)};
    }
    case CellValueKind::Text:
    case CellValueKind::DateTimeIso:
    case CellValueKind::DurationIso:
        if (value.text.empty()) return EmptyCell{};
        return TextCell{std::string(value.text)};
    }
    return EmptyCell{};
}

core::Error workbook_error(const core::workbook::WorkbookError& error) {
    return plate_error("workbook could not be read: " + error.message);
}

core::Result<SheetSet> read_workbook_file(const std::string& path) {
    auto file = core::LocalFile::open(path);
    if (!file) return core::fail(workbook_error({file.error().text()}));
    return load(*file, extension_of(path));
}

core::Result<SheetSet> read_workbook_bytes(std::string_view name, core::Bytes bytes) {
    auto ext = extension_of(name);
    if (ext)
        std::transform(ext->begin(), ext->end(), ext->begin(), [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        });
    const auto source = core::MemSource::from_bytes(std::string(name), std::move(bytes));
    return load(source, std::move(ext));
}

} // namespace tarnwhistle::plate::sheet
