// The plate check: what the parser extracted, judged without reading the file again.

#include <algorithm>
#include <bit>
#include <map>

#include <fmt/format.h>

#include "plate/dataset.hpp"
#include "plate/dispatch.hpp"

namespace tarnwhistle::plate::dataset {

namespace {

core::Finding finding(core::Severity severity, std::string_view code, std::string message) {
    return {severity, std::string(code), std::move(message), std::nullopt};
}

// Sorts present values ascending and an absent one after every present one.
std::pair<bool, double> optional_key(const std::optional<double>& x) {
    return {!x.has_value(), x.value_or(0.0)};
}

void check_plate(const ExportPlate& plate, core::CheckReport& report) {
    const std::string& name = plate.name;
    for (const PlateWarning& w : plate.warnings)
        report.push(w);
    if (const auto it = plate.extra.find("decimal_comma_values"); it != plate.extra.end()) {
        std::uint64_t n = 0;
        if (it->second.get_u64(n)) {
            report.push(finding(core::Severity::Warning, "decimal_comma",
                                fmt::format("{}: {} cells use a decimal comma (`0,02`) in a "
                                            "dot-decimal export; read as decimals",
                                            name, n)));
        }
    }
    std::map<std::string, std::uint64_t> texts;
    std::uint64_t total = 0;
    for (const PlateValue& v : plate.values) {
        if (v.text) {
            ++texts[*v.text];
            ++total;
        }
    }
    if (total > 0) {
        std::string list;
        for (const auto& [t, n] : texts) {
            if (!list.empty()) list += ", ";
            list += fmt::format("{} \u00D7{}", plate::quoted(t), n);
        }
        report.push(
            finding(core::Severity::Warning, "non_numeric_value",
                    fmt::format("{}: {} cells are not numbers ({}); they are NaN in the table",
                                name, total, list)));
    }
    if (plate.declared_well_count) {
        const std::uint32_t wells = *plate.declared_well_count;
        if (const auto f = model::standard_format(wells)) {
            const bool outside =
                std::any_of(plate.values.begin(), plate.values.end(), [&](const PlateValue& v) {
                    return v.row >= f->rows || v.column >= f->columns;
                });
            if (outside) {
                report.push(finding(core::Severity::Error, "well_count_mismatch",
                                    fmt::format("{}: values lie outside a {}-well plate ({}x{}) "
                                                "declared by the plate type",
                                                name, wells, f->rows, f->columns)));
            } else if (f->rows != plate.rows || f->columns != plate.columns) {
                report.push(
                    finding(core::Severity::Warning, "well_count_mismatch",
                            fmt::format("{}: matrix is {}x{} but the plate type declares {} wells",
                                        name, plate.rows, plate.columns, wells)));
            }
        } else {
            report.push(
                finding(core::Severity::Info, "nonstandard_plate",
                        fmt::format("{}: declared well count {} is not a standard plate format",
                                    name, wells)));
        }
    }
    // Groups of one read, time and wavelength, visited in ascending order.
    struct Key {
        std::uint32_t read;
        std::pair<bool, double> time;
        std::pair<bool, double> wavelength;
        bool operator<(const Key& o) const {
            return std::tie(read, time, wavelength) < std::tie(o.read, o.time, o.wavelength);
        }
    };
    std::map<Key, std::vector<std::pair<std::uint32_t, std::uint32_t>>> groups;
    for (const PlateValue& v : plate.values) {
        groups[{v.read, optional_key(v.time_s), optional_key(v.wavelength_nm)}].emplace_back(
            v.row, v.column);
    }
    const std::uint64_t total_wells = std::uint64_t{plate.rows} * plate.columns;
    std::map<std::uint32_t, std::pair<std::uint64_t, std::uint64_t>> coverage;
    for (auto& [key, wells] : groups) {
        const std::size_t count = wells.size();
        std::sort(wells.begin(), wells.end());
        const auto distinct =
            static_cast<std::uint64_t>(std::unique(wells.begin(), wells.end()) - wells.begin());
        if (distinct < count) {
            report.push(finding(core::Severity::Warning, "duplicate_value",
                                fmt::format("{}: read {} has {} values for {} wells at one time "
                                            "point/wavelength",
                                            name, std::uint64_t{key.read} + 1, count, distinct)));
        }
        if (distinct < total_wells) {
            auto [it, fresh] = coverage.try_emplace(key.read, distinct, distinct);
            if (!fresh) {
                it->second.first = std::min(it->second.first, distinct);
                it->second.second = std::max(it->second.second, distinct);
            }
        }
    }
    for (const auto& [read, range] : coverage) {
        const std::string label =
            read < plate.reads.size() ? plate.reads[read].label : std::string();
        const std::string suffix =
            range.first == range.second ? "" : fmt::format("\u2013{}", range.second);
        report.push(
            finding(core::Severity::Info, "partial_plate",
                    fmt::format("{}: read {} ({}) covers {}{} of {} wells", name,
                                std::uint64_t{read} + 1, label, range.first, suffix, total_wells)));
    }
    for (std::size_t i = 0; i < plate.reads.size(); ++i) {
        const PlateRead& r = plate.reads[i];
        if (r.calculated || r.mode != ReadMode::Unknown) continue;
        report.push(finding(core::Severity::Warning, "read_mode_unknown",
                            fmt::format("{}: read {} ({}) has no recognisable detection mode", name,
                                        i + 1, r.label)));
    }
}

} // namespace

core::CheckReport check_export(const std::string& path, const PlateExport& e) {
    core::CheckReport report;
    report.path = path;
    report.format = "plate";
    report.checks_performed = {
        fmt::format("exporter recognised: `{}`; header, sections and plate matrices located",
                    dialect_id(e.dialect)),
        "every matrix cell parsed as a number or recorded as non-numeric text",
        "plate geometry: matrix size and well positions against the declared plate type (well "
        "count)",
        "grid completeness per read and time point (partial plates are reported, not errors)",
        "reads with an unknown detection mode; duplicate values for one well, read, time and "
        "wavelength",
    };
    for (const PlateWarning& w : e.warnings)
        report.push(w);
    if (std::none_of(e.plates.begin(), e.plates.end(),
                     [](const ExportPlate& p) { return !p.values.empty(); })) {
        report.push(finding(core::Severity::Error, "no_plate_data",
                            "no plate values were found in the export"));
    }
    if (e.date_order_assumed) {
        const std::string date = e.acquired_raw ? *e.acquired_raw : e.date_raw.value_or("");
        report.push(finding(
            core::Severity::Info, "date_order_assumed",
            fmt::format("date {} is ambiguous (day and month both \u2264 12); read month-first",
                        plate::quoted(date))));
    }
    for (const ExportPlate& plate : e.plates)
        check_plate(plate, report);
    return report;
}

} // namespace tarnwhistle::plate::dataset
