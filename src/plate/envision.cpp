#include "plate/envision.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "core/text/ascii.hpp"
#include "plate/bmg_labels.hpp"
#include "plate/cells.hpp"
#include "plate/datetime.hpp"
#include "plate/envision_modes.hpp"
#include "plate/grids.hpp"
#include "plate/text.hpp"

namespace tarnwhistle::plate::vendors::envision {

using sheet::cell_of;
using sheet::is_blank;
using sheet::SheetCell;
using sheet::SheetRow;

namespace {

std::string first_text(const std::vector<SheetRow>& rows, std::size_t r) {
    return sheet::cell_text_trimmed(cell_of(rows, r, 0));
}

bool is_numeric(const SheetCell& cell) {
    if (std::holds_alternative<sheet::NumberCell>(cell)) return true;
    const auto* t = std::get_if<sheet::TextCell>(&cell);
    return t && text::is_number(t->text).has_value();
}

// The number of cells up to and including the last non-blank one.
std::size_t width_of(const SheetRow& row) {
    std::size_t n = row.size();
    while (n > 0 && is_blank(row[n - 1]))
        --n;
    return n;
}

bool is_matrix_shape(std::size_t rows, std::size_t columns) {
    return std::any_of(
        model::STANDARD_PLATE_FORMATS.begin(), model::STANDARD_PLATE_FORMATS.end(),
        [&](const model::PlateFormat& f) { return f.rows == rows && f.columns == columns; });
}

struct BlockSetting {
    std::string_view pair;
    std::string_view key;
};
constexpr BlockSetting kBlockSettings[] = {
    {"Chamber temperature at start", "chamber_temperature_start_c"},
    {"Chamber temperature at end", "chamber_temperature_end_c"},
    {"Inside temperature at start", "chamber_temperature_start_c"},
    {"Inside temperature at end", "chamber_temperature_end_c"},
    {"Measured height", "measured_height_mm"},
    {"Humidity at start", "humidity_start_percent"},
    {"Ambient temperature at start", "ambient_temperature_start_c"},
};

struct Matrix {
    std::size_t first = 0, end = 0;
    std::size_t first_column = 0, columns = 0;
};

// What the data scan found at a data row: a matrix to record, or only where to go on (after a
// block of values that is not a matrix, never inside it).
struct Found {
    std::optional<Matrix> matrix{};
    std::optional<Matrix> rejected{};
    std::size_t next = 0;
};

class Reader {
public:
    Reader(const sheet::Sheet& sheet, PlateExport& e) : sheet_(sheet), rows_(sheet.rows), e_(e) {}
    void read();

private:
    const PlateInfoBlock* chosen_block(std::size_t row) const;
    std::string plate_for_row(std::size_t row);
    ExportPlate& plate_of(std::size_t row) { return plates_[plate_for_row(row)]; }
    void block_settings();
    std::size_t background(std::size_t r);
    std::size_t result_block(std::size_t r, const std::string& t);
    Found unlabelled_matrix(std::size_t r);
    std::optional<NumericBlock> numeric_at(std::size_t r);
    bool fits_plate(const ExportPlate& plate, const Matrix& m) const;
    void record(ExportPlate& plate, const Matrix& m, std::uint32_t read);
    void record_untitled(std::size_t r, const Matrix& m);
    void place_or_report(std::size_t r, const Matrix& m);
    void assemble();

    const sheet::Sheet& sheet_;
    const std::vector<SheetRow>& rows_;
    PlateExport& e_;
    EnvisionSections sections_{};
    std::vector<PlateInfoBlock> blocks_{};
    std::map<std::string, ExportPlate> plates_{};
    std::vector<std::string> created_{};
    ReadContext context_{};
    std::vector<PlateGrid> grids_{};
    std::vector<PlateWarning> warnings_{};
    // Set by a "Plate information" block and cleared by the next block of values or result
    // title: the first block of values after a plate's information is that plate's matrix.
    bool matrix_expected_ = false;
    // The last numeric block and empty-first-column run found: a later row inside one starts the
    // rest of the same block, so a long block or run is walked once.
    std::optional<NumericBlock> last_block_{};
    struct Run {
        std::size_t first = 0, end = 0, cells = 0;
        std::optional<std::size_t> last_filled{};
    };
    std::optional<Run> last_run_{};
};

const PlateInfoBlock* Reader::chosen_block(std::size_t row) const {
    // Blocks are in row order: the last one above the row and the first one below it.
    const auto after =
        std::upper_bound(blocks_.begin(), blocks_.end(), row,
                         [](std::size_t r, const PlateInfoBlock& b) { return r < b.row; });
    const auto below_end =
        std::lower_bound(blocks_.begin(), blocks_.end(), row,
                         [](const PlateInfoBlock& b, std::size_t r) { return b.row < r; });
    const PlateInfoBlock* before = below_end == blocks_.begin() ? nullptr : &*(below_end - 1);
    const PlateInfoBlock* next = after == blocks_.end() ? nullptr : &*after;
    if (sections_.end_of_plate) return next ? next : before;
    return before ? before : next;
}

std::string Reader::plate_for_row(std::size_t row) {
    const PlateInfoBlock* block = chosen_block(row);
    std::string key = block ? block->name : "1";
    if (plates_.contains(key)) return key;
    ExportPlate p;
    p.name = fmt::format("Plate {}", key);
    if (!block) {
        p.plate = "Plate 1";
    } else if (block->barcode) {
        p.plate = *block->barcode;
        p.barcode = block->barcode;
    } else {
        p.plate = fmt::format("Plate {}", block->plate);
    }
    p.plate_type = sections_.plate_type;
    p.declared_well_count = sections_.declared_well_count;
    p.header_row = static_cast<std::uint64_t>(row) + 1;
    p.read_type = ReadType::Endpoint;
    plates_.emplace(key, std::move(p));
    created_.push_back(key);
    return key;
}

void Reader::block_settings() {
    for (const PlateInfoBlock& b : blocks_) {
        const std::size_t row = sections_.end_of_plate ? (b.row == 0 ? 0 : b.row - 1) : b.row + 1;
        ExportPlate& plate = plate_of(row);
        if (!plate.acquired_at) {
            if (const auto date = pair_value(b.pairs, "Measurement date")) {
                if (auto t = datetime::normalize_timestamp(*date, std::nullopt); t.text)
                    plate.acquired_at = std::move(t.text);
            }
        }
        for (const BlockSetting& s : kBlockSettings) {
            const auto value = pair_value(b.pairs, s.pair);
            const auto number = value ? text::is_number(*value) : std::nullopt;
            if (!number) continue;
            if (!plate.extra.contains(s.key)) plate.extra.emplace(s.key, json_number(*number));
            if (s.key == "chamber_temperature_start_c" && !plate.temperature_c)
                plate.temperature_c = *number;
        }
    }
}

std::optional<NumericBlock> Reader::numeric_at(std::size_t r) {
    if (last_block_ && r > last_block_->first && r < last_block_->end)
        return NumericBlock{r, last_block_->end, last_block_->columns};
    auto found = numeric_block(rows_, r);
    if (found) last_block_ = found;
    return found;
}

// Whether the block lies inside the layout of the plate's declared well count, from well A1.
bool Reader::fits_plate(const ExportPlate& plate, const Matrix& m) const {
    if (!plate.declared_well_count) return false;
    const auto f = model::standard_format(*plate.declared_well_count);
    return f && m.end - m.first <= f->rows && m.columns <= f->columns;
}

void Reader::record(ExportPlate& plate, const Matrix& m, std::uint32_t read) {
    for (std::size_t r = m.first; r < m.end; ++r) {
        for (std::size_t j = 0; j < m.columns; ++j) {
            model::push_value(
                plate, static_cast<std::uint32_t>(std::min<std::size_t>(r - m.first, UINT32_MAX)),
                static_cast<std::uint32_t>(std::min<std::size_t>(j, UINT32_MAX)), read,
                std::nullopt, std::nullopt, cell_of(rows_, r, m.first_column + j));
        }
    }
    plate.extra["unlabelled_matrix"] = true;
    if (fits_plate(plate, m) && m.columns * (m.end - m.first) < *plate.declared_well_count)
        plate.extra["partial_plate"] = true;
}

void Reader::record_untitled(std::size_t r, const Matrix& m) {
    ExportPlate& plate = plate_of(r);
    const PlateInfoBlock* block = chosen_block(r);
    const std::string label =
        block ? pair_value(block->pairs, "Label").value_or("") : std::string();
    PlateRead read = build_read(context_, label, label, warnings_);
    if (read.label.empty()) read.label = "Plate matrix";
    const std::uint32_t index = model::intern_read(plate, std::move(read));
    record(plate, m, index);
}

// A block of values that is not a standard matrix: the plate's matrix when it stands where that
// belongs and fits the plate, else reported so that its values are not lost without a word.
void Reader::place_or_report(std::size_t r, const Matrix& m) {
    const std::size_t rows = m.end - m.first;
    if (matrix_expected_ && fits_plate(plate_of(r), m)) {
        record_untitled(r, m);
        return;
    }
    if (rows < 2 || m.columns < 2) return;
    warnings_.push_back(
        {core::Severity::Warning, "values_not_placed",
         fmt::format("{}\u00D7{} values at rows {}\u2013{} were not placed on any plate: the block "
                     "is neither a whole plate matrix nor the start of one just below a plate's "
                     "information",
                     rows, m.columns, m.first + 1, m.end),
         std::nullopt});
}

std::size_t Reader::background(std::size_t r) {
    std::size_t k = r + 2;
    std::optional<std::string> label;
    while (k < rows_.size() && is_numeric(cell_of(rows_, k, 0)) &&
           (rows_[k].size() < 2 || !is_numeric(rows_[k][1]))) {
        if (!label) label = sheet::cell_text_trimmed(cell_of(rows_, k, 1));
        ++k;
    }
    const auto block = numeric_at(k);
    if (!block) return k;
    matrix_expected_ = false;
    ExportPlate& plate = plate_of(k);
    const std::string name = label.value_or("");
    const std::uint32_t read =
        model::intern_read(plate, build_read(context_, name, name, warnings_));
    record(plate, {block->first, block->end, 0, block->columns}, read);
    return block->end;
}

std::size_t Reader::result_block(std::size_t r, const std::string& t) {
    matrix_expected_ = false;
    ExportPlate& plate = plate_of(r);
    std::string_view label = t;
    while (label.starts_with("Results for"))
        label.remove_prefix(11);
    while (label.starts_with("Calculated results:"))
        label.remove_prefix(19);
    label = text::trim(label);
    PlateRead read;
    if (t.starts_with("Calculated results")) {
        read.label = std::string(label);
        read.calculated = true;
    } else {
        const std::string_view mode_label = label.substr(0, label.find(" - channel"));
        read = build_read(context_, mode_label, label, warnings_);
    }
    const std::uint32_t index = model::intern_read(plate, std::move(read));
    const auto grid =
        std::lower_bound(grids_.begin(), grids_.end(), r + 1,
                         [](const PlateGrid& g, std::size_t row) { return g.header_row < row; });
    if (grid != grids_.end() && grid->header_row <= r + 2) {
        model::fill_grid(sheet_, *grid, plate, index, std::nullopt);
        return grid->end_row;
    }
    if (const auto block = numeric_at(r + 1)) {
        record(plate, {block->first, block->end, 0, block->columns}, index);
        return block->end;
    }
    return r + 1;
}

Found Reader::unlabelled_matrix(std::size_t r) {
    if (const auto block = numeric_at(r)) {
        const Matrix m{block->first, block->end, 0, block->columns};
        if (is_matrix_shape(block->end - block->first, block->columns)) return {m, {}, m.end};
        return {{}, m, m.end};
    }
    const Found none{{}, {}, r + 1};
    if (r >= rows_.size()) return none;
    const std::size_t c = rows_[r].size();
    if (c < 3) return none;
    // A row of the run: exactly c cells, a blank first one, the others blank or numeric.
    const auto in_run = [&](std::size_t k) {
        const SheetRow& row = rows_[k];
        if (row.size() != c || !is_blank(row[0])) return false;
        return std::all_of(row.begin() + 1, row.end(),
                           [](const SheetCell& x) { return is_blank(x) || is_numeric(x); });
    };
    Run run;
    if (last_run_ && r > last_run_->first && r < last_run_->end && last_run_->cells == c) {
        run = *last_run_;
    } else {
        run = {r, r, c, std::nullopt};
        while (run.end < rows_.size() && in_run(run.end)) {
            if (width_of(rows_[run.end]) > 0) run.last_filled = run.end;
            ++run.end;
        }
        last_run_ = run;
    }
    if (!run.last_filled || *run.last_filled < r) return none;
    const Matrix whole{r, run.end, 1, c - 1};
    if (is_matrix_shape(run.end - r, c - 1)) return {whole, {}, run.end};
    // Blank rows ahead of the values hold none of the block: it is tried again one row lower.
    // Blank rows after the values may be unmeasured rows of the plate or no part of it.
    if (width_of(rows_[r]) == 0) return none;
    const Matrix filled{r, *run.last_filled + 1, 1, c - 1};
    if (is_matrix_shape(filled.end - r, c - 1)) return {filled, {}, run.end};
    return {{}, filled, run.end};
}

void Reader::assemble() {
    for (const std::string& key : created_) {
        ExportPlate& p = plates_[key];
        if (!p.declared_well_count) p.declared_well_count = sections_.declared_well_count;
        for (PlateRead& read : p.reads) {
            if (!read.calculated) continue;
            const std::size_t colon = read.label.find(':');
            if (colon == std::string::npos) continue;
            const auto it = sections_.formulas.find(
                std::string(text::trim(std::string_view(read.label).substr(0, colon))));
            if (it == sections_.formulas.end())
                read.formula.reset();
            else
                read.formula = it->second;
        }
        if (p.declared_well_count) {
            if (const auto f = model::standard_format(*p.declared_well_count)) {
                p.rows = f->rows;
                p.columns = f->columns;
            }
        }
        e_.plates.push_back(std::move(p));
    }
    e_.warnings = std::move(warnings_);
    if (const auto started = text::header_value(e_.metadata, "Assay Started"))
        datetime::timestamp_from_parts(e_, *started, std::nullopt);
}

void Reader::read() {
    sections_ = scan_sections(rows_, e_);
    finish_sections(sections_, e_);
    std::size_t cursor = 0;
    while (auto block = next_plate_info(rows_, cursor))
        blocks_.push_back(std::move(*block));
    context_.label_name = sections_.label_name;
    context_.excitation_nm = sections_.excitation_nm;
    context_.emission_nm = sections_.emission_nm;
    context_.second_emission_nm = sections_.second_emission_nm;
    context_.bandwidth_nm = sections_.bandwidth_nm;
    context_.flashes = sections_.flashes;
    context_.detector_modes = detector_mode_table(rows_);
    grids_ = model::find_grids(rows_);
    block_settings();

    std::size_t r = 0;
    while (r < rows_.size()) {
        const std::string t = first_text(rows_, r);
        if (t == "Plate information") {
            // Written after its plate's data, a block says nothing of the rows below it.
            matrix_expected_ = !sections_.end_of_plate;
            r += 3;
        } else if (t == "Background information") {
            r = std::max(background(r), r + 1);
        } else if (t.starts_with("Results for") || t.starts_with("Calculated results")) {
            r = std::max(result_block(r, t), r + 1);
        } else if (r < sections_.row_kinds.size() && !sections_.row_kinds[r]) {
            const Found found = unlabelled_matrix(r);
            if (found.matrix) record_untitled(r, *found.matrix);
            if (found.rejected) place_or_report(r, *found.rejected);
            if (found.matrix || found.rejected) matrix_expected_ = false;
            r = std::max(found.next, r + 1);
        } else {
            ++r;
        }
    }
    assemble();
}

} // namespace

std::optional<PlateInfoBlock> next_plate_info(const std::vector<SheetRow>& rows,
                                              std::size_t& cursor) {
    while (cursor < rows.size() && first_text(rows, cursor) != "Plate information")
        ++cursor;
    if (cursor >= rows.size()) return std::nullopt;
    PlateInfoBlock b;
    b.row = cursor;
    static const SheetRow kNoRow;
    const SheetRow& header = cursor + 1 < rows.size() ? rows[cursor + 1] : kNoRow;
    const SheetRow& values = cursor + 2 < rows.size() ? rows[cursor + 2] : kNoRow;
    b.pairs = info_pairs(header, values);
    b.plate = pair_value(b.pairs, "Plate").value_or("1");
    b.barcode = pair_value(b.pairs, "Barcode");
    const auto repeat = pair_value(b.pairs, "Repeat");
    b.name = !repeat || *repeat == "1" ? b.plate : fmt::format("{} repeat {}", b.plate, *repeat);
    ++cursor;
    return b;
}

TextPairs info_pairs(const SheetRow& header, const SheetRow& values) {
    TextPairs out;
    const std::size_t n = std::min(header.size(), values.size());
    for (std::size_t c = 0; c < n; ++c) {
        std::string name = sheet::cell_text_trimmed(header[c]);
        if (name.empty()) continue;
        std::string value = sheet::cell_text_trimmed(values[c]);
        if (value.size() > 2 && value.starts_with("=\"") && value.ends_with('"'))
            value = value.substr(2, value.size() - 3);
        out.emplace_back(std::move(name), std::move(value));
    }
    return out;
}

std::optional<std::string> pair_value(const TextPairs& pairs, std::string_view name) {
    for (const auto& [n, v] : pairs) {
        if (!core::text::equals_ignore_ascii_case(n, name)) continue;
        const std::string_view t = text::trim(v);
        if (t.empty()) return std::nullopt;
        return std::string(t);
    }
    return std::nullopt;
}

std::optional<NumericBlock> numeric_block(const std::vector<SheetRow>& rows, std::size_t first) {
    if (first >= rows.size()) return std::nullopt;
    const std::size_t w = width_of(rows[first]);
    if (w < 2) return std::nullopt;
    std::size_t end = first;
    while (end < rows.size()) {
        const SheetRow& row = rows[end];
        if (row.empty() || width_of(row) != w || !is_numeric(row[0])) break;
        if (!std::all_of(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(w),
                         [](const SheetCell& c) { return is_blank(c) || is_numeric(c); })) {
            break;
        }
        ++end;
    }
    if (end == first) return std::nullopt;
    return NumericBlock{first, end, w};
}

PlateExport read_envision_export(const sheet::SheetSet& sheets) {
    PlateExport e;
    e.dialect = PlateDialect::Envision;
    e.origin = sheets.origin;
    if (sheets.sheets.empty()) return e;
    const sheet::Sheet& first = sheets.sheets.front();
    e.sheets_read.push_back(first.name);
    Reader(first, e).read();
    return e;
}

} // namespace tarnwhistle::plate::vendors::envision
