// The vendor's integration reports as the table vendor_peaks: every reported peak one row, with
// each report's signal resolved to the name of the trace it integrated.
#include <cmath>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "chrom/chemstation_dataset.hpp"
#include "core/error.hpp"
#include "core/source/lossy_utf8.hpp"
#include "core/text/ascii.hpp"
#include "core/text/utf8_decode.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::chrom {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The text without any white space character, wherever it stands.
std::string squeeze_white_space(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto d = core::text::decode_utf8_at(text, i);
        const std::size_t length = d ? d->length : 1;
        if (!d || !core::text::is_white_space(d->code_point)) out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

struct Column {
    const char* name;
    const char* label;
    const char* dtype;
    const char* unit; // fixed unit, or null
};

constexpr Column kColumns[] = {
    {"signal", "trace or TIC the vendor integrated (code into extra.categories)", "uint32",
     nullptr},
    {"peak", "peak number within its signal's table", "float64", nullptr},
    {"rt_min", "retention time as the report prints it", "float64", "min"},
    {"peak_type", "the report's peak/baseline type code (code into extra.categories)", "uint32",
     nullptr},
    {"width_min", "peak width as the report prints it (Report.TXT)", "float64", "min"},
    {"area", "peak area as the report prints it", "float64", nullptr},
    {"height", "peak height as the report prints it", "float64", nullptr},
    {"area_pct", "area percent of the signal's total", "float64", "%"},
    {"amount", "calculated amount (standard-based reports)", "float64", nullptr},
    {"compound", "compound name (code into extra.categories)", "uint32", nullptr},
    {"first_scan", "MSD: 1-based scan number of the peak start", "float64", nullptr},
    {"max_scan", "MSD: 1-based scan number of the apex", "float64", nullptr},
    {"last_scan", "MSD: 1-based scan number of the peak end", "float64", nullptr},
    {"start_min", "start of the integration (Result.xml)", "float64", "min"},
    {"end_min", "end of the integration (Result.xml)", "float64", "min"},
    {"baseline_start", "the vendor's baseline at the start (Result.xml)", "float64", nullptr},
    {"baseline_end", "the vendor's baseline at the end (Result.xml)", "float64", nullptr},
    {"symmetry", "peak symmetry (Result.xml)", "float64", nullptr},
};
constexpr std::size_t kSignalColumn = 0, kTypeColumn = 3, kCompoundColumn = 9;

// Distinct texts in order of first appearance, with their positions found by hash.
class Categories {
public:
    void add(const std::string& text) {
        if (index_.emplace(text, texts_.size()).second) texts_.push_back(text);
    }
    double code(const std::string& text) const {
        const auto it = index_.find(text);
        return it == index_.end() ? kNaN : static_cast<double>(it->second);
    }
    core::JsonValue json() const {
        core::json::Array array;
        for (const std::string& t : texts_)
            array.emplace_back(t);
        return array;
    }
    static Categories from(const std::vector<std::string>& texts) {
        Categories c;
        for (const std::string& t : texts)
            c.index_.emplace(t, c.texts_.size()), c.texts_.push_back(t);
        return c;
    }

private:
    std::vector<std::string> texts_;
    std::unordered_map<std::string, std::size_t> index_;
};

double scan_value(const std::optional<std::uint32_t>& scan) {
    return scan ? static_cast<double>(*scan) : kNaN;
}

} // namespace

namespace chemstation_dataset {

std::vector<std::string> column_categories(const std::vector<core::ColumnInfo>& columns,
                                           std::size_t column) {
    std::vector<std::string> out;
    const auto it = columns[column].extra.find("categories");
    if (it == columns[column].extra.end()) return out;
    const auto* array = it->second.as_array();
    if (!array) return out;
    for (const core::JsonValue& v : *array) {
        const std::string* s = v.as_string();
        out.push_back(s ? *s : std::string());
    }
    return out;
}

std::optional<std::string> common_unit(const std::vector<VendorPeakTable>& reports, bool area) {
    if (reports.empty()) return std::nullopt;
    const auto unit_of = [&](const VendorPeakTable& t) -> const std::optional<std::string>& {
        return area ? t.area_unit : t.height_unit;
    };
    const std::optional<std::string>& first = unit_of(reports.front());
    if (!first) return std::nullopt;
    for (const VendorPeakTable& t : reports)
        if (unit_of(t) != first) return std::nullopt;
    return first;
}

} // namespace chemstation_dataset

std::string ChemStationDataset::report_signal_name(const std::vector<ChemStationSignalFile>& files,
                                                   std::string_view signal) {
    if (signal.size() >= 4 && signal.starts_with("TIC:")) {
        std::string_view rest = core::text::trim_white_space(signal.substr(4));
        const std::size_t cut = rest.find_last_of("\\/");
        if (cut != std::string_view::npos) rest = rest.substr(cut + 1);
        rest = core::text::trim_white_space(rest);
        for (const ChemStationSignalFile& file : files)
            if (file.header.kind == SignalKind::MassSpectra &&
                core::text::equals_ignore_ascii_case(file.name, rest))
                return "TIC " + file.name;
        return std::string(signal);
    }
    const std::string squeezed = squeeze_white_space(signal);
    for (const ChemStationSignalFile& file : files) {
        const bool trace =
            (file.header.kind == SignalKind::Signal || file.header.kind == SignalKind::Spectra) &&
            !std::holds_alternative<NotDecoded>(file.body);
        if (!trace) continue;
        const std::string stem = chemstation_dataset::file_stem(file.name);
        if (!core::text::equals_ignore_ascii_case(stem, squeezed)) continue;
        if (file.header.kind == SignalKind::Spectra) return stem + " spectra";
        return file.header.signal ? *file.header.signal : stem;
    }
    return std::string(signal);
}

std::vector<std::pair<std::string, const VendorPeak*>> ChemStationDataset::report_peaks() const {
    std::vector<std::pair<std::string, const VendorPeak*>> rows;
    for (const VendorPeakTable& table : content_.vendor_tables) {
        const std::string name = report_signal_name(content_.signal_files, table.signal);
        for (const VendorPeak& peak : table.peaks)
            rows.emplace_back(name, &peak);
    }
    return rows;
}

std::optional<core::TableInfo> ChemStationDataset::vendor_peaks_table() const {
    const auto rows = report_peaks();
    if (rows.empty()) return std::nullopt;
    Categories signals, types, compounds;
    std::optional<std::string> amount_unit;
    bool amount_units_differ = false;
    for (const auto& [name, peak] : rows) {
        signals.add(name);
        types.add(peak->type);
        if (peak->compound) compounds.add(*peak->compound);
        if (peak->amount_unit) {
            if (!amount_unit)
                amount_unit = peak->amount_unit;
            else if (*amount_unit != *peak->amount_unit)
                amount_units_differ = true;
        }
    }
    if (amount_units_differ) amount_unit.reset();
    const auto area_unit = chemstation_dataset::common_unit(content_.vendor_tables, true);
    const auto height_unit = chemstation_dataset::common_unit(content_.vendor_tables, false);
    core::TableInfo table;
    table.index = 0;
    table.name = "vendor_peaks";
    table.row_count = rows.size();
    for (std::size_t c = 0; c < std::size(kColumns); ++c) {
        core::ColumnInfo column;
        column.index = static_cast<std::uint32_t>(c);
        column.name = kColumns[c].name;
        column.label = kColumns[c].label;
        column.dtype = kColumns[c].dtype;
        if (kColumns[c].unit) column.unit = kColumns[c].unit;
        const std::string_view name = kColumns[c].name;
        if (name == "area") column.unit = area_unit;
        if (name == "height" || name == "baseline_start" || name == "baseline_end")
            column.unit = height_unit;
        if (name == "amount") column.unit = amount_unit;
        if (c == kSignalColumn) column.extra["categories"] = signals.json();
        if (c == kTypeColumn) column.extra["categories"] = types.json();
        if (c == kCompoundColumn) column.extra["categories"] = compounds.json();
        table.columns.push_back(std::move(column));
    }
    core::json::Array reports;
    for (const VendorPeakTable& t : content_.vendor_tables) {
        core::json::Object report;
        report.push_back("file", t.source);
        report.push_back("signal", report_signal_name(content_.signal_files, t.signal));
        report.push_back("signal_text", t.signal);
        report.push_back("area_unit", t.area_unit ? core::JsonValue(*t.area_unit) : nullptr);
        report.push_back("height_unit", t.height_unit ? core::JsonValue(*t.height_unit) : nullptr);
        core::json::Array columns;
        for (const std::string& c : t.columns)
            columns.emplace_back(c);
        report.push_back("columns", std::move(columns));
        report.push_back("peaks", static_cast<std::uint64_t>(t.peaks.size()));
        report.push_back("rows_skipped", t.skipped_rows);
        reports.emplace_back(std::move(report));
    }
    table.extra["source"] = "vendor";
    table.extra["reports"] = std::move(reports);
    return table;
}

core::Result<core::TableSlice> ChemStationDataset::read_table(std::uint32_t table,
                                                              std::uint64_t first_row,
                                                              std::uint64_t max_rows) const {
    const auto info = vendor_peaks_table();
    if (!info || table != 0)
        return core::fail(core::error::usage_error(
            fmt::format("table {} not found (this data set has {} tables)", table, info ? 1 : 0)));
    const auto signals =
        Categories::from(chemstation_dataset::column_categories(info->columns, kSignalColumn));
    const auto types =
        Categories::from(chemstation_dataset::column_categories(info->columns, kTypeColumn));
    const auto compounds =
        Categories::from(chemstation_dataset::column_categories(info->columns, kCompoundColumn));
    const auto rows = report_peaks();
    const std::uint64_t start = std::min<std::uint64_t>(first_row, rows.size());
    const std::uint64_t end = std::min<std::uint64_t>(
        rows.size(), max_rows > UINT64_MAX - start ? UINT64_MAX : start + max_rows);
    core::TableSlice slice;
    slice.table = table;
    slice.first_row = start;
    slice.columns.resize(std::size(kColumns));
    for (auto& column : slice.columns)
        column.reserve(static_cast<std::size_t>(end - start));
    for (std::uint64_t r = start; r < end; ++r) {
        const auto& [name, peak] = rows[static_cast<std::size_t>(r)];
        const double cells[] = {signals.code(name),
                                static_cast<double>(peak->peak),
                                peak->rt_min,
                                types.code(peak->type),
                                peak->width_min,
                                peak->area,
                                peak->height,
                                peak->area_pct,
                                peak->amount,
                                peak->compound ? compounds.code(*peak->compound) : kNaN,
                                scan_value(peak->first_scan),
                                scan_value(peak->max_scan),
                                scan_value(peak->last_scan),
                                peak->start_min,
                                peak->end_min,
                                peak->baseline_start,
                                peak->baseline_end,
                                peak->symmetry};
        for (std::size_t c = 0; c < std::size(kColumns); ++c)
            slice.columns[c].push_back(cells[c]);
    }
    return slice;
}

} // namespace tarnwhistle::chrom
