// The vendor's peaks of an OpenLab CDS result package as the table vendor_peaks.
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>

#include <fmt/format.h>

#include "chrom/openlab_open.hpp"
#include "core/error.hpp"
#include "core/source/lossy_utf8.hpp"

namespace tarnwhistle::chrom::openlab_dataset {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class Categories {
public:
    void add(const std::string& text) {
        if (index_.emplace(text, texts_.size()).second) texts_.push_back(text);
    }
    double code(const std::string& text) const {
        const auto it = index_.find(text);
        return it == index_.end() ? kNaN : static_cast<double>(it->second);
    }
    const std::vector<std::string>& texts() const { return texts_; }

private:
    std::vector<std::string> texts_;
    std::unordered_map<std::string, std::size_t> index_;
};

struct ColumnSpec {
    const char* name;
    const char* label;
    const char* dtype;
};

constexpr ColumnSpec kColumns[] = {
    {"signal", "signal the peak was integrated on (code into extra.categories)", "uint32"},
    {"rt_min", "retention time", "float64"},
    {"start_min", "start of the integration", "float64"},
    {"end_min", "end of the integration", "float64"},
    {"area", "peak area as the vendor software reports it", "float64"},
    {"height", "peak height above the baseline", "float64"},
    {"area_percent", "area percent (the vendor's normalization)", "float64"},
    {"height_percent", "height percent", "float64"},
    {"width_base_min", "peak width at the base (end − start)", "float64"},
    {"symmetry", "peak symmetry as the vendor defines it", "float64"},
    {"baseline_start", "baseline value at the start", "float64"},
    {"baseline_end", "baseline value at the end", "float64"},
    {"baseline_at_rt", "baseline value at the retention time", "float64"},
    {"baseline_code", "baseline code (BB, BV, VB, ...; code into extra.categories)", "uint32"},
    {"peak_type", "peak type (code into extra.categories)", "uint32"},
    {"compound", "compound name, empty when unidentified (code into extra.categories)", "uint32"},
    {"trace", "index of the trace (info → traces[]) the peak belongs to; NaN when not matched",
     "float64"},
};

const std::string& text_or_empty(const std::optional<std::string>& text) {
    static const std::string empty;
    return text ? *text : empty;
}

double value_or_nan(const std::optional<double>& v) {
    return v ? *v : kNaN;
}

std::vector<std::string> categories_of(const core::ColumnInfo& column) {
    std::vector<std::string> out;
    const auto it = column.extra.find("categories");
    if (it == column.extra.end() || !it->second.as_array()) return out;
    for (const core::JsonValue& v : *it->second.as_array())
        out.push_back(v.as_string() ? *v.as_string() : std::string());
    return out;
}

} // namespace

core::ColumnInfo column(std::uint32_t index, std::string name, std::string dtype,
                        std::optional<std::string> unit, std::string label,
                        const std::optional<std::vector<std::string>>& categories) {
    core::ColumnInfo c;
    c.index = index;
    c.name = std::move(name);
    c.dtype = std::move(dtype);
    c.unit = std::move(unit);
    c.label = std::move(label);
    if (categories) {
        core::json::Array array;
        for (const std::string& t : *categories)
            array.emplace_back(t);
        c.extra["categories"] = std::move(array);
    }
    return c;
}

std::optional<core::TableInfo> vendor_peaks_table(const OpenLabDataset& d) {
    if (!d.acaml) return std::nullopt;
    // The table's extra prints its keys sorted, so they are set straight into it.
    core::ExtraMap extra;
    extra["source"] =
        core::JsonValue("calculated by the vendor software (OpenLab CDS data analysis) and "
                        "stored in the .rx result package; not computed by Tarnwhistle");
    if (d.result_path) {
        std::string_view path = *d.result_path;
        const std::size_t slash = path.rfind('/');
        extra["results_file"] = core::source::lossy_utf8(
            slash == std::string_view::npos ? path : path.substr(slash + 1));
    }
    const AcamlDocument& a = *d.acaml;
    for (const auto& [key, value] : {std::pair{"software", &a.software},
                                     {"processing_method", &a.processing_method},
                                     {"processing_method_version", &a.processing_method_version},
                                     {"quantitation", &a.quantitation},
                                     {"integrator", &a.integrator},
                                     {"processing_state", &a.processing_state},
                                     {"processed_at", &a.processed_at}})
        if (*value) extra[key] = **value;
    extra["signal_mapping"] = std::string(association_text(d.association));
    std::map<std::string, std::uint64_t> by_signal;
    Categories signals, codes, types, compounds;
    std::optional<std::string> area_unit, height_unit;
    for (const ResultPeakRow& row : d.peak_rows) {
        ++by_signal[row.signal];
        signals.add(row.signal);
        codes.add(text_or_empty(row.peak.baseline_code));
        types.add(text_or_empty(row.peak.peak_type));
        compounds.add(text_or_empty(row.peak.compound));
        if (!area_unit) area_unit = row.peak.area_unit;
        if (!height_unit) height_unit = row.peak.height_unit;
    }
    core::json::Object counts;
    for (const auto& [signal, n] : by_signal)
        counts.push_back(signal, n);
    extra["peaks_by_signal"] = std::move(counts);
    core::TableInfo table;
    table.index = 0;
    table.name = "vendor_peaks";
    table.row_count = d.peak_rows.size();
    for (std::uint32_t i = 0; i < std::size(kColumns); ++i) {
        std::optional<std::string> unit;
        const std::string_view name = kColumns[i].name;
        if (name == "rt_min" || name == "start_min" || name == "end_min" ||
            name == "width_base_min")
            unit = "min";
        if (name == "area") unit = area_unit;
        if (name == "height" || (name.starts_with("baseline_") && name != "baseline_code"))
            unit = height_unit;
        if (name == "area_percent" || name == "height_percent") unit = "%";
        std::optional<std::vector<std::string>> categories;
        if (i == 0) categories = signals.texts();
        if (i == 13) categories = codes.texts();
        if (i == 14) categories = types.texts();
        if (i == 15) categories = compounds.texts();
        table.columns.push_back(
            column(i, kColumns[i].name, kColumns[i].dtype, unit, kColumns[i].label, categories));
    }
    table.extra = std::move(extra);
    return table;
}

core::Result<core::TableSlice> read_table(const OpenLabDataset& d, std::uint32_t table,
                                          std::uint64_t first_row, std::uint64_t max_rows) {
    const auto info = vendor_peaks_table(d);
    if (!info || table != 0)
        return core::fail(core::error::usage_error(fmt::format(
            "table {} not found (this injection has {} tables)", table, d.acaml ? 1 : 0)));
    Categories signals, codes, types, compounds;
    for (const auto& [cats, column] :
         {std::pair{&signals, 0}, {&codes, 13}, {&types, 14}, {&compounds, 15}})
        for (const std::string& t : categories_of(info->columns[static_cast<std::size_t>(column)]))
            cats->add(t);
    const std::uint64_t total = d.peak_rows.size();
    const std::uint64_t start = std::min(first_row, total);
    const std::uint64_t end =
        std::min(total, max_rows > UINT64_MAX - start ? UINT64_MAX : start + max_rows);
    core::TableSlice slice;
    slice.table = table;
    slice.first_row = start;
    slice.columns.resize(std::size(kColumns));
    for (auto& c : slice.columns)
        c.reserve(static_cast<std::size_t>(end - start));
    for (std::uint64_t r = start; r < end; ++r) {
        const ResultPeakRow& row = d.peak_rows[static_cast<std::size_t>(r)];
        const AcamlPeak& p = row.peak;
        const double cells[] = {signals.code(row.signal),
                                p.rt_min,
                                value_or_nan(p.start_min),
                                value_or_nan(p.end_min),
                                value_or_nan(p.area),
                                value_or_nan(p.height),
                                value_or_nan(p.area_percent),
                                value_or_nan(p.height_percent),
                                value_or_nan(p.width_base_min),
                                value_or_nan(p.symmetry),
                                value_or_nan(p.baseline_start),
                                value_or_nan(p.baseline_end),
                                value_or_nan(p.baseline_at_rt),
                                codes.code(text_or_empty(p.baseline_code)),
                                types.code(text_or_empty(p.peak_type)),
                                compounds.code(text_or_empty(p.compound)),
                                row.trace ? static_cast<double>(*row.trace) : kNaN};
        for (std::size_t c = 0; c < std::size(kColumns); ++c)
            slice.columns[c].push_back(cells[c]);
    }
    return slice;
}

} // namespace tarnwhistle::chrom::openlab_dataset
