// The well-table stage: from plate, request and layout to the report head, the replicate groups
// and the well series the analysis computes on.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "assay/data.hpp"
#include "assay/layout.hpp"
#include "assay/roles.hpp"
#include "core/number_text.hpp"

namespace tarnwhistle::assay::data {

namespace {

using request::Analysis;

core::Error usage(std::string message) {
    return core::error::usage_error(message);
}

// Stable sort by time under the total order of doubles: -0 before +0, untimed (NaN) points last.
void sort_points(std::vector<SeriesPoint>& points) {
    const auto key = [](double t) {
        if (std::isnan(t)) return std::pair<int, double>{1, 0.0};
        return std::pair<int, double>{0, t};
    };
    std::stable_sort(points.begin(), points.end(), [&](const SeriesPoint& a, const SeriesPoint& b) {
        const auto ka = key(a.time_s), kb = key(b.time_s);
        if (ka.first != kb.first) return ka.first < kb.first;
        if (ka.second != kb.second) return ka.second < kb.second;
        return std::signbit(ka.second) && !std::signbit(kb.second);
    });
}

std::optional<std::vector<roles::RoleMapEntry>> role_entries(const request::AssayRequest& r,
                                                             core::Error& error) {
    std::vector<roles::RoleMapEntry> entries;
    for (const auto& [name, role_text] : r.roles) {
        std::string key = layout::normalize_key(name);
        if (key.empty()) {
            error = usage(fmt::format("role map: an empty name (`{}={}`)", name, role_text));
            return std::nullopt;
        }
        auto role = roles::role_word(role_text);
        if (!role) {
            error = usage(fmt::format("role map `{}={}`: `{}` is not a role (use blank, standard, "
                                      "sample, positive, negative, control or empty)",
                                      name, role_text, role_text));
            return std::nullopt;
        }
        entries.push_back({std::move(key), *role});
    }
    return entries;
}

std::string kinetic_refusal(const AssayPlate& plate, const AssayRead& read, std::uint64_t points) {
    std::string suffix;
    std::string reads;
    for (const AssayRead& r : plate.reads) {
        if (!r.calculated || r.number == read.number) continue;
        if (!reads.empty()) reads += ", ";
        reads += fmt::format("{} `{}`", r.number, r.label);
    }
    if (!reads.empty())
        suffix = fmt::format("; or analyse a read the vendor software calculated with --read ({})",
                             reads);
    return fmt::format("read {} is kinetic ({} time points per well): choose how each well's time "
                       "course becomes one value with --reduce (max-slope, mean-slope, last, max, "
                       "mean, min, first, auc), or run `analyze kinetics`{}",
                       read.number, points, suffix);
}

} // namespace

std::string number_text(double c) {
    std::string plain = core::plain_decimal(c);
    if (plain.size() <= 12) return plain;
    std::string e = fmt::format("{:.6e}", c);
    const std::size_t at = e.find('e');
    std::string exponent = e.substr(at + 1);
    const bool negative = exponent.starts_with('-');
    std::size_t digits = exponent.find_first_not_of("+-0");
    std::string magnitude = digits == std::string::npos ? "0" : exponent.substr(digits);
    return e.substr(0, at + 1) + (negative ? "-" : "") + magnitude;
}

std::optional<std::uint64_t> max_time_points(const WellSeries& series) {
    std::optional<std::uint64_t> most;
    for (const auto& [key, points] : series)
        most = std::max<std::uint64_t>(most.value_or(0), points.size());
    return most;
}

void assign_groups(std::vector<AssayWell>& wells) {
    // Distinct concentrations per sample name; a missing concentration counts as one more value.
    std::map<std::string, std::set<std::optional<double>>> levels;
    for (const AssayWell& w : wells)
        if (w.layout.sample) levels[*w.layout.sample].insert(w.layout.concentration);
    for (AssayWell& w : wells) {
        const WellLayout& l = w.layout;
        const auto conc = [&] { return number_text(*l.concentration); };
        if (l.group)
            w.group = *l.group;
        else if (l.sample && levels[*l.sample].size() >= 2 && l.concentration)
            w.group = fmt::format("{} @ {}", *l.sample, conc());
        else if (l.sample)
            w.group = *l.sample;
        else if (l.compound && l.concentration)
            w.group = fmt::format("{} @ {}", *l.compound, conc());
        else if (!l.compound && w.role == Role::Standard && l.concentration)
            w.group = fmt::format("standard {}", conc());
        else if (!l.compound && w.role && l.concentration)
            w.group = fmt::format("{} @ {}", roles::role_name(w.role), conc());
        else if (w.role == Role::Blank || w.role == Role::Positive || w.role == Role::Negative ||
                 w.role == Role::Control)
            w.group = std::string(roles::role_name(w.role));
        else
            w.group = w.name;
    }
}

core::Result<void> head_only_analysis(AnalysisInput& input) {
    input.notes.push_back(fmt::format(
        "the `{}` analysis is not built yet: this answer holds the read, the layout and the roles "
        "only",
        input.report.analysis));
    return {};
}

core::Result<AssayReport> analyse_plate(const AssayPlate& plate,
                                        const request::AssayRequest& request,
                                        std::optional<PlateLayout> entry_layout,
                                        const AnalysisStep& analysis) {
    if (!(request.confidence > 0 && request.confidence < 1))
        return core::fail(usage("confidence must be between 0 and 1 (e.g. 0.95)"));
    if (request.window && *request.window < 2)
        return core::fail(usage("window must be at least 2 points"));

    TW_TRY(read_choice, choose_read(plate, request));
    const AssayRead& read = *read_choice.read;
    std::vector<std::string> notes = std::move(read_choice.notes);
    TW_TRY(wavelength, choose_wavelength(plate, read, request));

    WellSeries series;
    for (const AssayValue& v : plate.values) {
        if (v.read != read.number || !wavelength_filter(wavelength.wavelength_nm, v.wavelength_nm))
            continue;
        series[WellKey{v.row, v.col}].push_back(
            SeriesPoint{v.time_s ? *v.time_s : std::nan(""), v.value});
    }
    if (series.empty())
        return core::fail(
            usage(fmt::format("read {} (`{}`) has no values", read.number, read.label)));
    if (wavelength.note) notes.push_back(std::move(*wavelength.note));
    bool kinetic = false;
    for (auto& [key, points] : series) {
        if (points.size() >= 2) sort_points(points);
        const auto timed = std::count_if(points.begin(), points.end(), [](const SeriesPoint& p) {
            return !std::isnan(p.time_s);
        });
        kinetic = kinetic || timed >= 2;
    }

    if (request.wells) {
        auto listed = parse_wells(*request.wells);
        if (!listed) return core::fail(wells_error(listed.error()));
        std::set<WellKey> keep(listed->begin(), listed->end());
        std::erase_if(series, [&](const auto& entry) { return !keep.contains(entry.first); });
        if (series.empty())
            return core::fail(usage(
                fmt::format("none of the wells `{}` has values in this read", *request.wells)));
    }

    PlateLayout merged;
    if (request.embedded_layout && plate.embedded_layout)
        layout::merge_layout(merged, *plate.embedded_layout);
    if (entry_layout) layout::merge_layout(merged, std::move(*entry_layout));

    core::Error error = usage("");
    auto entries = role_entries(request, error);
    if (!entries) return core::fail(std::move(error));
    roles::RoleMapOutcome mapped = roles::apply_role_map(merged, *entries);
    for (std::string& note : mapped.notes)
        notes.push_back(std::move(note));
    std::vector<WellKey> keys;
    keys.reserve(series.size());
    for (const auto& [key, points] : series)
        keys.push_back(key);
    std::vector<AssayWell> wells = roles::resolve_well_roles(keys, merged);
    assign_groups(wells);

    AssayReport report;
    report.format = plate.format;
    report.analysis = std::string(request::spelling(request.analysis));
    report.table = request.table;
    report.plate = plate.name;
    report.read.number = read.number;
    report.read.label = read.label;
    report.read.mode = read.mode;
    report.read.unit = read.unit;
    report.read.calculated = read.calculated;
    report.read.kinetic = kinetic;
    if (kinetic) report.read.time_points = max_time_points(series);
    report.read.wavelength_nm = wavelength.wavelength_nm;
    report.read.wells_measured = series.size();
    report.layout.sources = merged.sources;
    report.layout.concentration_unit = merged.unit;
    for (const AssayWell& w : wells) {
        ++report.layout.roles[std::string(roles::role_name(w.role))];
        if (w.role) ++report.layout.wells_assigned;
    }
    report.outliers.rule = std::string(request::spelling(request.outliers));
    report.outliers.excluded = request.exclude_outliers;
    report.warnings = roles::role_warnings(wells);
    for (std::string& warning : mapped.warnings)
        report.warnings.push_back(std::move(warning));

    const bool time_course =
        request.analysis == Analysis::Kinetics || request.analysis == Analysis::Growth;
    if (time_course && !kinetic)
        return core::fail(usage(fmt::format(
            "read {} (`{}`) has one value per well, not a time course; `{}` needs a kinetic read",
            read.number, read.label, report.analysis)));
    if (!time_course && kinetic && !request.reduce)
        return core::fail(usage(kinetic_refusal(plate, read, report.read.time_points.value_or(0))));

    AnalysisInput input{report, wells, series, request, kinetic, notes};
    TW_CHECK(analysis(input));
    for (std::string& note : notes)
        report.notes.push_back(std::move(note));
    return report;
}

} // namespace tarnwhistle::assay::data
