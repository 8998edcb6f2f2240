// The plate read table: its description (columns and the extra object) and its row values.

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "plate/dataset.hpp"

namespace tarnwhistle::plate::dataset {

using core::JsonValue;
namespace json = core::json;

namespace {

struct DialectTexts {
    std::string_view software;
    std::string_view manufacturer;
};

std::optional<DialectTexts> dialect_texts(PlateDialect d) {
    switch (d) {
    case PlateDialect::Gen5:
        return DialectTexts{"Gen5", "Agilent BioTek"};
    case PlateDialect::SoftmaxPro:
        return DialectTexts{"SoftMax Pro", "Molecular Devices"};
    case PlateDialect::BmgMars:
        return DialectTexts{"MARS", "BMG LABTECH"};
    case PlateDialect::BmgSmartControl:
        return DialectTexts{"SMART Control", "BMG LABTECH"};
    case PlateDialect::Envision:
        return DialectTexts{"EnVision Workstation", "Revvity (PerkinElmer)"};
    case PlateDialect::Kaleido:
        return DialectTexts{"Kaleido", "Revvity (PerkinElmer)"};
    case PlateDialect::TecanIControl:
        return DialectTexts{"i-control", "Tecan"};
    case PlateDialect::TecanMagellan:
        return DialectTexts{"Magellan", "Tecan"};
    case PlateDialect::Skanit:
        return DialectTexts{"SkanIt", "Thermo Fisher Scientific"};
    case PlateDialect::Generic:
        break;
    }
    return std::nullopt;
}

JsonValue finite_or_null(double x) {
    return std::isfinite(x) ? JsonValue(x) : JsonValue(nullptr);
}

std::string well_name(std::uint32_t row, std::uint32_t column) {
    return fmt::format("{}{}", model::row_letters(row), std::uint64_t{column} + 1);
}

std::vector<std::string> read_modes(const ExportPlate& plate) {
    std::vector<std::string> modes;
    for (const PlateRead& r : plate.reads) {
        if (r.calculated) continue;
        const std::string mode(read_mode_name(r.mode));
        if (modes.empty() || modes.back() != mode) modes.push_back(mode);
    }
    if (modes.size() > 1) {
        std::sort(modes.begin(), modes.end());
        modes.erase(std::unique(modes.begin(), modes.end()), modes.end());
    }
    return modes;
}

std::string read_column_label(const ExportPlate& plate) {
    constexpr std::string_view kBase =
        "read (measurement channel), 1-based; described in extra.reads";
    const bool any = std::any_of(plate.reads.begin(), plate.reads.end(),
                                 [](const PlateRead& r) { return r.calculated; });
    if (!any) return std::string(kBase);
    std::string list;
    if (plate.reads.size() <= 16) {
        for (std::size_t i = 0; i < plate.reads.size(); ++i) {
            const PlateRead& r = plate.reads[i];
            if (i > 0) list += "; ";
            const std::string_view label =
                r.label.empty() ? std::string_view("unlabelled") : r.label;
            if (r.calculated) {
                list += fmt::format("{} = {} (CALCULATED by the vendor software, not measured{})",
                                    i + 1, label,
                                    r.formula ? fmt::format("; formula: {}", *r.formula) : "");
            } else {
                list += fmt::format("{} = {} ({}, measured)", i + 1, label, read_mode_name(r.mode));
            }
        }
        return fmt::format("{}: {}", kBase, list);
    }
    for (std::size_t i = 0; i < plate.reads.size(); ++i) {
        if (!plate.reads[i].calculated) continue;
        if (!list.empty()) list += ", ";
        list += fmt::format("{}", i + 1);
    }
    return fmt::format("{}; reads {} were CALCULATED by the vendor software, not measured", kBase,
                       list);
}

std::optional<std::string> common_unit(const ExportPlate& plate) {
    std::optional<std::string> unit;
    for (const PlateRead& r : plate.reads) {
        if (!r.unit) continue;
        if (unit && *unit != *r.unit) return std::nullopt;
        unit = r.unit;
    }
    return unit;
}

core::ColumnInfo column(std::uint32_t index, std::string_view dtype, std::string label) {
    core::ColumnInfo c;
    c.index = index;
    c.name = std::string(kColumns[index]);
    c.dtype = std::string(dtype);
    c.label = std::move(label);
    return c;
}

} // namespace

JsonValue read_json(const PlateRead& read, std::size_t position) {
    json::Object o;
    o.push_back("read", std::uint64_t{position} + 1);
    o.push_back("label", read.label);
    o.push_back("mode", read_mode_name(read.mode));
    if (!read.calculated) o.push_back("mode_basis", mode_basis_name(read.mode_basis));
    if (read.wavelength_nm) o.push_back("wavelength_nm", finite_or_null(*read.wavelength_nm));
    if (read.excitation_nm) o.push_back("excitation_nm", finite_or_null(*read.excitation_nm));
    if (read.emission_nm) o.push_back("emission_nm", finite_or_null(*read.emission_nm));
    if (read.unit) o.push_back("unit", *read.unit);
    if (read.calculated) o.push_back("calculated", true);
    o.push_back("origin", read.calculated ? "calculated" : "measured");
    if (read.formula) o.push_back("formula", *read.formula);
    if (!read.settings.empty()) {
        json::Object settings;
        for (const auto& [key, value] : read.settings)
            settings.push_back(key, value);
        o.push_back("settings", std::move(settings));
    }
    return o;
}

core::TableInfo table_info(const PlateExport& e, const ExportPlate& plate, std::uint32_t index) {
    core::TableInfo t;
    t.index = index;
    t.name = plate.name;
    t.row_count = plate.values.size();
    const std::uint64_t wells = std::uint64_t{plate.rows} * plate.columns;

    core::ColumnInfo well =
        column(0, "uint32", "well index, row-major from A1 = 0; names in extra.categories");
    well.range = std::pair{0.0, wells == 0 ? 0.0 : static_cast<double>(wells - 1)};
    json::Array categories;
    categories.reserve(wells);
    for (std::uint32_t r = 0; r < plate.rows; ++r) {
        for (std::uint32_t c = 0; c < plate.columns; ++c)
            categories.emplace_back(well_name(r, c));
    }
    well.extra["categories"] = std::move(categories);
    t.columns.push_back(std::move(well));
    core::ColumnInfo row = column(1, "uint16", "plate row, 1-based (A = 1)");
    row.range = std::pair{1.0, static_cast<double>(plate.rows)};
    t.columns.push_back(std::move(row));
    core::ColumnInfo col = column(2, "uint16", "plate column, 1-based");
    col.range = std::pair{1.0, static_cast<double>(plate.columns)};
    t.columns.push_back(std::move(col));
    core::ColumnInfo read = column(3, "uint16", read_column_label(plate));
    read.range = std::pair{1.0, static_cast<double>(plate.reads.size())};
    t.columns.push_back(std::move(read));
    core::ColumnInfo wavelength = column(
        4, "float64",
        "wavelength: in a spectral scan the scanned wavelength of the row (excitation, emission or "
        "absorbance: extra.reads[].settings.scanned_wavelength), otherwise the detection "
        "wavelength "
        "(emission, or absorbance wavelength); NaN when none");
    wavelength.unit = "nm";
    t.columns.push_back(std::move(wavelength));
    core::ColumnInfo time =
        column(5, "float64", "elapsed time of a kinetic read; NaN for endpoint reads");
    time.unit = "s";
    t.columns.push_back(std::move(time));
    core::ColumnInfo value =
        column(6, "float64", "the value as exported; NaN where the cell was not a number");
    value.unit = common_unit(plate);
    t.columns.push_back(std::move(value));

    core::ExtraMap& x = t.extra;
    if (plate.acquired_at)
        x["acquired_at"] = *plate.acquired_at;
    else if (e.acquired_at)
        x["acquired_at"] = *e.acquired_at;
    if (e.acquired_raw) x["acquired_raw"] = *e.acquired_raw;
    if (plate.barcode) x["barcode"] = *plate.barcode;
    if (e.date_order_assumed) x["date_order_assumed"] = true;
    if (plate.declared_well_count) x["declared_well_count"] = *plate.declared_well_count;
    if (plate.ended_at) x["ended_at"] = *plate.ended_at;
    if (e.experiment) x["experiment"] = *e.experiment;
    x["export"] = dialect_id(e.dialect);
    if (e.model || e.serial_number) {
        json::Object instrument;
        if (e.model) instrument.push_back("model", *e.model);
        if (e.serial_number) instrument.push_back("serial_number", *e.serial_number);
        x["instrument"] = std::move(instrument);
    }
    const auto texts = dialect_texts(e.dialect);
    if (texts) x["manufacturer"] = texts->manufacturer;
    std::uint64_t non_numeric = 0;
    json::Array listed;
    for (const PlateValue& v : plate.values) {
        if (!v.text) continue;
        if (++non_numeric > 50) continue;
        json::Object o;
        o.push_back("well", well_name(v.row, v.column));
        o.push_back("read", std::uint64_t{v.read} + 1);
        o.push_back("text", *v.text);
        if (v.time_s) o.push_back("time_s", finite_or_null(*v.time_s));
        listed.emplace_back(std::move(o));
    }
    if (non_numeric > 0) {
        x["non_numeric"] = std::move(listed);
        x["non_numeric_count"] = non_numeric;
    }
    if (e.operator_name) x["operator"] = *e.operator_name;
    x["plate"] = plate.plate;
    x["plate_columns"] = plate.columns;
    x["plate_rows"] = plate.rows;
    if (plate.plate_type) x["plate_type"] = *plate.plate_type;
    x["plate_well_count"] = wells;
    if (e.protocol) x["protocol"] = *e.protocol;
    json::Array modes;
    for (std::string& m : read_modes(plate))
        modes.emplace_back(std::move(m));
    x["read_modes"] = std::move(modes);
    if (plate.read_type) x["read_type"] = read_type_name(*plate.read_type);
    json::Array reads;
    for (std::size_t i = 0; i < plate.reads.size(); ++i)
        reads.push_back(read_json(plate.reads[i], i));
    x["reads"] = std::move(reads);
    if (texts) x["software"] = texts->software;
    if (e.software_version) x["software_version"] = *e.software_version;
    if (plate.temperature_c) x["temperature_c"] = finite_or_null(*plate.temperature_c);
    std::vector<double> times;
    for (const PlateValue& v : plate.values) {
        if (v.time_s) times.push_back(*v.time_s);
    }
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        x["time_points"] =
            static_cast<std::uint64_t>(std::unique(times.begin(), times.end()) - times.begin());
    }
    x["wells_measured"] = model::wells_measured(plate.values);
    for (const auto& [key, value] : plate.extra)
        x[key] = value;
    return t;
}

std::array<double, 7> row_values(const ExportPlate& plate, const PlateValue& v) {
    const PlateRead* r = v.read < plate.reads.size() ? &plate.reads[v.read] : nullptr;
    double wavelength = std::nan("");
    if (v.wavelength_nm)
        wavelength = *v.wavelength_nm;
    else if (r && r->emission_nm)
        wavelength = *r->emission_nm;
    else if (r && r->wavelength_nm)
        wavelength = *r->wavelength_nm;
    return {static_cast<double>(std::uint64_t{v.row} * plate.columns + v.column),
            static_cast<double>(v.row) + 1,
            static_cast<double>(v.column) + 1,
            static_cast<double>(v.read) + 1,
            wavelength,
            v.time_s.value_or(std::nan("")),
            v.value};
}

JsonValue container_json(const sheet::SheetOrigin& origin) {
    json::Object o;
    if (const auto* t = std::get_if<sheet::TextOrigin>(&origin)) {
        o.push_back("kind", "text");
        o.push_back("encoding", sheet::text_encoding_name(t->encoding));
        o.push_back("delimiter", sheet::delimiter_name(t->delimiter));
    } else {
        o.push_back("kind", std::get<sheet::WorkbookOrigin>(origin).kind);
    }
    return o;
}

} // namespace tarnwhistle::plate::dataset
