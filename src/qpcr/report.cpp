#include "qpcr/report.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/number_text.hpp"
#include "core/text/ascii.hpp"
#include "core/text/white_space.hpp"
#include "qpcr/analysis.hpp"
#include "qpcr/names.hpp"
#include "qpcr/program_steps.hpp"

namespace tarnwhistle::qpcr::report {

namespace {

constexpr std::array<std::string_view, 3> kMethodNames = {"threshold", "stored-threshold",
                                                          "second-derivative"};

bool filter_passes(const std::optional<std::string>& filter,
                   const std::optional<std::string>& value) {
    if (!filter) return true;
    return value && names_match(*filter, *value);
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& s : items) {
        if (!out.empty()) out += ", ";
        out += s;
    }
    return out;
}

core::Error no_match(const QpcrDocument& document) {
    std::vector<std::string> targets;
    for (const auto& t : document.targets)
        targets.push_back(t.name);
    std::vector<std::string> samples;
    for (std::size_t i = 0; i < document.samples.size() && i < 20; ++i)
        samples.push_back(document.samples[i].name);
    std::vector<std::string> wells;
    for (const auto& run : document.runs) {
        for (const auto& reaction : run.reactions) {
            if (wells.size() == 12) break;
            wells.push_back(dataset::well_name(run, reaction.row, reaction.column));
        }
    }
    return core::error::usage_error(
        fmt::format("no well × target matches the filters; targets: {}; samples: {}; wells "
                    "include {}",
                    joined(targets), joined(samples), joined(wells)));
}

void count(QpcrCqCounts& counts, const QpcrRecord& record) {
    ++counts.records;
    if (record.cq_status == "determined") {
        ++counts.determined;
    } else if (record.cq_status == "undetermined") {
        ++counts.undetermined;
    } else {
        ++counts.no_result;
    }
    if (record.excluded) ++counts.excluded;
}

void reading_steps(const QpcrDocument& document, QpcrReport& report) {
    if (document.programs.empty()) return;
    const auto& stages = document.programs.front().stages;
    report.acquisition_temperature_c = has_real_time_step(stages);
    const auto temperatures = measure_steps(stages);
    if (temperatures.size() >= 2) {
        std::string list;
        for (const double t : temperatures) {
            if (!list.empty()) list += ", ";
            list += core::plain_decimal(t);
        }
        report.notes.push_back(fmt::format("fluorescence is read at {} steps of each cycle ({} "
                                           "°C); acquisition_temperature_c is the first",
                                           temperatures.size(), list));
    }
    report.cycles = dataset::program_cycle_count(document.programs.front());
}

void summarise(QpcrReport& report, std::optional<double> undetermined_cq) {
    std::map<std::string, std::pair<QpcrTargetSummary, std::vector<double>>> groups;
    for (const auto& record : report.records) {
        count(report.cq_counts, record);
        if (!record.target) continue;
        auto& [summary, values] = groups[*record.target];
        summary.target = *record.target;
        count(summary.counts, record);
        if (record.excluded) continue;
        if (record.cq) {
            values.push_back(*record.cq);
        } else if (record.cq_undetermined && undetermined_cq) {
            values.push_back(*undetermined_cq);
        }
    }
    for (auto& [name, group] : groups) {
        auto& [summary, values] = group;
        summary.averaged = values.size();
        if (const auto stats = analysis::mean_sd(values)) {
            summary.cq_mean = stats->mean;
            summary.cq_sd = stats->sd;
        }
        for (const double v : values) {
            if (std::isnan(v)) continue;
            summary.cq_min = summary.cq_min ? std::min(*summary.cq_min, v) : v;
            summary.cq_max = summary.cq_max ? std::max(*summary.cq_max, v) : v;
        }
        report.targets.push_back(std::move(summary));
    }
    const std::uint64_t undetermined = report.cq_counts.undetermined;
    if (undetermined == 0) return;
    if (undetermined_cq) {
        report.notes.push_back(fmt::format("{} undetermined results are counted at Cq {} in "
                                           "targets[] means and ΔΔCq (undetermined_cq)",
                                           undetermined, core::plain_decimal(*undetermined_cq)));
    } else {
        report.notes.push_back(fmt::format(
            "{} well x target results are undetermined (no amplification): cq is null and they "
            "are left out of targets[] means and ΔΔCq (counted in cq_counts, targets[].counts and "
            "relative_quantities[].undetermined); pass undetermined_cq (e.g. the cycle count) to "
            "count them at a fixed Cq",
            undetermined));
    }
}

void standard_curves(const QpcrDocument& document, QpcrReport& report) {
    std::map<std::string, std::vector<std::pair<double, double>>> points;
    for (const auto& run : document.runs) {
        for (const auto& reaction : run.reactions) {
            if (reaction.excluded) continue;
            for (const auto& d : reaction.data) {
                if (d.task != "standard" || d.exclusion || !d.target || !d.quantity ||
                    !(*d.quantity > 0) || !d.cq)
                    continue;
                points[*d.target].emplace_back(std::log10(*d.quantity), *d.cq);
            }
        }
    }
    if (points.empty()) {
        report.notes.emplace_back("no standard wells with a quantity and a Cq: no standard curve");
        return;
    }
    for (const auto& [target, list] : points) {
        std::vector<double> logs;
        std::vector<double> cqs;
        for (const auto& [x, y] : list) {
            logs.push_back(x);
            cqs.push_back(y);
        }
        std::vector<double> sorted = logs;
        std::sort(sorted.begin(), sorted.end());
        std::uint32_t levels = 0;
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            if (i == 0 || !(std::fabs(sorted[i] - sorted[i - 1]) < 1e-9)) ++levels;
        }
        if (levels < 2) {
            report.notes.push_back(
                fmt::format("target {}: standards at a single quantity; no curve", target));
            continue;
        }
        const auto fit = analysis::least_squares_line(logs, cqs);
        if (!fit) continue;
        StandardCurve curve;
        curve.target = target;
        curve.points = static_cast<std::uint32_t>(std::min<std::size_t>(list.size(), UINT32_MAX));
        curve.levels = levels;
        curve.slope = fit->slope;
        curve.intercept = fit->intercept;
        curve.r2 = fit->r2;
        curve.efficiency_percent = (std::pow(10.0, -1.0 / fit->slope) - 1.0) * 100.0;
        for (const auto& vendor : document.vendor_standard_curves) {
            if (!names_match(vendor.target, target)) continue;
            curve.vendor_slope = vendor.slope;
            curve.vendor_efficiency_percent = vendor.efficiency_percent;
            curve.vendor_r2 = vendor.r2;
            break;
        }
        report.standard_curves.push_back(std::move(curve));
    }
}

std::vector<std::string> references_in_force(const QpcrDocument& document,
                                             const QpcrReportRequest& request) {
    if (!request.reference_targets.empty()) return request.reference_targets;
    if (!document.reference_targets.empty()) return document.reference_targets;
    std::vector<std::string> out;
    for (const auto& t : document.targets) {
        if (t.kind == "reference") out.push_back(t.name);
    }
    return out;
}

} // namespace

std::string_view cq_method_name(CqMethod method) {
    return kMethodNames[static_cast<std::size_t>(method)];
}

std::optional<CqMethod> cq_method_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kMethodNames.size(); ++i) {
        if (kMethodNames[i] == name) return static_cast<CqMethod>(i);
    }
    return std::nullopt;
}

bool names_match(std::string_view a, std::string_view b) {
    return core::text::equals_ignore_ascii_case(core::text::trim_white_space(a),
                                                core::text::trim_white_space(b));
}

QpcrRecord new_record(const Run& run, const Reaction& reaction, const ReactionData* data) {
    QpcrRecord r;
    r.run = run.name;
    r.well = dataset::well_name(run, reaction.row, reaction.column);
    r.row = reaction.row == UINT32_MAX ? UINT32_MAX : reaction.row + 1;
    r.col = reaction.column == UINT32_MAX ? UINT32_MAX : reaction.column + 1;
    r.sample = reaction.sample;
    if (reaction.excluded) r.excluded = "omitted";
    if (data == nullptr) {
        r.cq_status = "no result";
        return r;
    }
    const ReactionData& d = *data;
    r.target = d.target;
    r.dye = d.dye;
    r.task = d.task;
    r.quantity = d.quantity;
    r.cq = d.cq;
    r.cq_undetermined = d.undetermined;
    r.cq_status = d.cq ? "determined" : d.undetermined ? "undetermined" : "no result";
    r.cq_stored = d.cq_stored;
    r.cq_mean = d.cq_mean;
    r.cq_sd = d.cq_sd;
    r.tm = d.melt_peaks;
    r.threshold = d.threshold;
    r.auto_threshold = d.automatic_threshold;
    r.baseline_start = d.baseline_start;
    r.baseline_end = d.baseline_end;
    r.amp_status = d.amp_status;
    r.cq_confidence = d.cq_confidence;
    r.calculated_quantity = d.calculated_quantity;
    r.efficiency = d.efficiency;
    if (d.exclusion) r.excluded = d.exclusion;
    r.flags = d.notes;
    r.vendor_delta_cq = d.delta_cq;
    r.vendor_rq = d.vendor_rq;
    if (d.amplification) {
        r.cycles = static_cast<std::uint32_t>(
            std::min<std::size_t>(d.amplification->fluorescence.size(), UINT32_MAX));
    }
    return r;
}

core::Result<QpcrReport> build_report(std::string_view path, std::string_view format,
                                      const QpcrDocument& document,
                                      const QpcrReportRequest& request) {
    const bool window = request.baseline_start || request.baseline_end;
    if (request.cq_method == CqMethod::SecondDerivative && (request.threshold || window))
        return core::fail(core::error::usage_error(
            "the second-derivative Cq method takes no threshold or baseline window: leave them "
            "out, or use the threshold or stored-threshold method"));
    QpcrReport report;
    report.path = std::string(path);
    report.format = std::string(format);
    report.dialect = std::string(dialect_name(document.dialect));
    const Run* first_run = document.runs.empty() ? nullptr : &document.runs.front();
    report.experiment = document.experiment_name;
    if (!report.experiment && first_run) report.experiment = first_run->experiment;
    report.instrument = document.model;
    if (!report.instrument && first_run) report.instrument = first_run->instrument;
    reading_steps(document, report);

    std::vector<QpcrRecord> records;
    std::vector<CqInputs> inputs;
    for (const auto& run : document.runs) {
        if (request.run && !names_match(*request.run, run.name)) continue;
        for (const auto& reaction : run.reactions) {
            if (request.well &&
                !names_match(*request.well, dataset::well_name(run, reaction.row, reaction.column)))
                continue;
            if (!filter_passes(request.sample, reaction.sample)) continue;
            if (reaction.data.empty()) {
                if (request.target) continue;
                records.push_back(new_record(run, reaction, nullptr));
                inputs.push_back({&run, &reaction, nullptr});
                continue;
            }
            for (const auto& d : reaction.data) {
                if (!filter_passes(request.target, d.target)) continue;
                records.push_back(new_record(run, reaction, &d));
                inputs.push_back({&run, &reaction, &d});
            }
        }
    }
    if (records.empty() && (request.well || request.target || request.sample))
        return core::fail(no_match(document));

    if (request.compute_cq) {
        const CqMethod method = choose_method(document, request);
        report.cq_comparison = compute_cq(document, request, method, inputs, records, report.notes);
    }
    report.records = std::move(records);
    const std::optional<double> undetermined_cq =
        request.undetermined_cq && std::isfinite(*request.undetermined_cq) ? request.undetermined_cq
                                                                           : std::nullopt;
    report.undetermined_cq = undetermined_cq;
    summarise(report, undetermined_cq);

    report.reference_targets = references_in_force(document, request);
    report.control_sample =
        request.control_sample ? request.control_sample : document.calibrator_sample;
    if (request.ddcq) {
        TW_TRY(rows, relative_quantities(document, report.reference_targets, report.control_sample,
                                         undetermined_cq, report.notes));
        report.relative_quantities = std::move(rows);
    }
    if (request.standard_curve) standard_curves(document, report);

    report.record_count = report.records.size();
    if (request.max_records && *request.max_records < report.record_count) {
        report.truncated = true;
        report.records.resize(static_cast<std::size_t>(*request.max_records));
    }
    return report;
}

} // namespace tarnwhistle::qpcr::report
