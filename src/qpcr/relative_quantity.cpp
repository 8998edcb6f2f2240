// ΔCq, ΔΔCq and relative quantities per sample × target against reference targets and a control.

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <fmt/format.h>

#include "core/error.hpp"
#include "qpcr/analysis.hpp"
#include "qpcr/report.hpp"

namespace tarnwhistle::qpcr::report {

namespace {

using Key = std::pair<std::string, std::string>; // (sample, target), ordered byte-wise

// Tasks whose wells are no samples of the comparison.
bool control_task(const std::optional<std::string>& task) {
    if (!task) return false;
    static constexpr std::string_view kSkipped[] = {
        "standard", "ntc", "nac", "ntp", "nrt", "negative", "optical calibrator"};
    return std::find(std::begin(kSkipped), std::end(kSkipped), *task) != std::end(kSkipped);
}

std::string target_list(const QpcrDocument& document) {
    std::string out;
    for (const auto& t : document.targets) {
        if (!out.empty()) out += ", ";
        out += t.name;
    }
    return out;
}

bool matches_any(std::string_view name, const std::vector<std::string>& names) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return names_match(name, n); });
}

// An efficiency (fold per cycle) the correction can use.
std::optional<double> usable_efficiency(const QpcrDocument& document, std::string_view name) {
    for (const auto& t : document.targets) {
        if (!names_match(t.name, name)) continue;
        if (t.efficiency && *t.efficiency > 1.0 && *t.efficiency <= 2.5) return t.efficiency;
        return std::nullopt;
    }
    return std::nullopt;
}

struct VendorPair {
    std::optional<double> delta_cq;
    std::optional<double> rq;
};

} // namespace

core::Result<std::vector<RelativeQuantity>>
relative_quantities(const QpcrDocument& document, const std::vector<std::string>& references,
                    const std::optional<std::string>& control,
                    std::optional<double> undetermined_cq, std::vector<std::string>& notes) {
    if (references.empty())
        return core::fail(core::error::usage_error(fmt::format(
            "ΔΔCq needs a reference target (endogenous control): pass --reference-target TARGET "
            "(MCP: reference_targets); this file's targets: {}",
            target_list(document))));
    for (const auto& ref : references) {
        const bool known = std::any_of(document.targets.begin(), document.targets.end(),
                                       [&](const Target& t) { return names_match(t.name, ref); });
        if (!known)
            return core::fail(core::error::usage_error(
                fmt::format("reference target {} is not in this file; targets: {}", ref,
                            target_list(document))));
    }

    std::map<Key, std::vector<double>> cq_lists;
    std::map<Key, std::uint32_t> undetermined_counts;
    std::map<Key, VendorPair> vendor_values;
    for (const auto& run : document.runs) {
        for (const auto& reaction : run.reactions) {
            if (!reaction.sample) continue;
            for (const auto& d : reaction.data) {
                if (!d.target || control_task(d.task) || reaction.excluded || d.exclusion) continue;
                Key key{*reaction.sample, *d.target};
                std::optional<double> value = d.cq;
                if (!value && d.undetermined) {
                    ++undetermined_counts[key];
                    value = undetermined_cq;
                }
                if (!value) continue;
                cq_lists[key].push_back(*value);
                VendorPair& vendor = vendor_values[key];
                if (!vendor.delta_cq) vendor.delta_cq = d.delta_cq;
                if (!vendor.rq) vendor.rq = d.vendor_rq;
            }
        }
    }

    std::string lost;
    for (const auto& [key, count] : undetermined_counts) {
        if (cq_lists.contains(key)) continue;
        if (!lost.empty()) lost += ", ";
        lost += fmt::format("{} / {} ({})", key.first, key.second, count);
    }
    if (!lost.empty())
        notes.push_back(fmt::format(
            "every replicate is undetermined (no Cq) for sample / target {}: no ΔCq for them",
            lost));

    std::vector<std::string> samples;
    for (const auto& [key, values] : cq_lists) {
        if (samples.empty() || samples.back() != key.first) samples.push_back(key.first);
    }
    if (control) {
        const bool present = std::any_of(samples.begin(), samples.end(), [&](const std::string& s) {
            return names_match(s, *control);
        });
        if (!present) {
            std::string list;
            for (const auto& s : samples) {
                if (!list.empty()) list += ", ";
                list += s;
            }
            return core::fail(core::error::usage_error(
                fmt::format("control sample {} has no usable Cq; samples: {}", *control, list)));
        }
    }

    // The first cq_lists entry, in key order, of a sample (exact) and a target (matched).
    const auto entry_of = [&](std::string_view sample_exact, std::string_view target,
                              bool sample_matched) -> const std::vector<double>* {
        for (const auto& [key, values] : cq_lists) {
            const bool sample_ok =
                sample_matched ? names_match(key.first, sample_exact) : key.first == sample_exact;
            if (sample_ok && names_match(key.second, target)) return &values;
        }
        return nullptr;
    };

    struct Level {
        double level;
        std::optional<double> sd;
    };
    std::map<std::string, Level> reference_levels;
    for (const auto& sample : samples) {
        double sum = -0.0;
        std::size_t got = 0;
        std::vector<double> pooled;
        for (const auto& ref : references) {
            const auto* values = entry_of(sample, ref, false);
            if (values == nullptr) continue;
            pooled.insert(pooled.end(), values->begin(), values->end());
            if (const auto m = analysis::mean_sd(*values)) {
                sum += m->mean;
                ++got;
            }
        }
        if (got != references.size()) continue;
        const auto pooled_stats = analysis::mean_sd(pooled);
        reference_levels[sample] = Level{sum / static_cast<double>(references.size()),
                                         pooled_stats ? pooled_stats->sd : std::nullopt};
    }

    std::vector<RelativeQuantity> rows;
    std::set<std::string> left_out;
    for (const auto& [key, values] : cq_lists) {
        if (matches_any(key.second, references)) continue;
        const auto level = reference_levels.find(key.first);
        if (level == reference_levels.end()) {
            left_out.insert(key.first);
            continue;
        }
        const auto stats = analysis::mean_sd(values);
        if (!stats) continue;
        RelativeQuantity row;
        row.sample = key.first;
        row.target = key.second;
        row.replicates = static_cast<std::uint32_t>(std::min<std::size_t>(stats->n, UINT32_MAX));
        if (const auto u = undetermined_counts.find(key); u != undetermined_counts.end())
            row.undetermined = u->second;
        row.cq_mean = stats->mean;
        row.cq_sd = stats->sd;
        row.reference_cq_mean = level->second.level;
        row.delta_cq = stats->mean - level->second.level;
        if (stats->sd && level->second.sd) {
            row.delta_cq_sd =
                std::sqrt(*stats->sd * *stats->sd + *level->second.sd * *level->second.sd);
        } else if (stats->sd) {
            row.delta_cq_sd = stats->sd;
        } else {
            row.delta_cq_sd = level->second.sd;
        }
        const auto& vendor = vendor_values[key];
        row.vendor_delta_cq = vendor.delta_cq;
        row.vendor_rq = vendor.rq;
        rows.push_back(std::move(row));
    }
    if (!left_out.empty()) {
        std::string list;
        for (const auto& s : left_out) {
            if (!list.empty()) list += ", ";
            list += s;
        }
        notes.push_back(fmt::format(
            "no usable Cq of every reference target in sample(s) {}; they are left out", list));
    }
    if (!control) {
        notes.emplace_back("no control (calibrator) sample: ΔCq only; pass --control-sample "
                           "SAMPLE (MCP: control_sample) for ΔΔCq and RQ");
        return rows;
    }

    std::map<std::string, double> control_delta_cq;
    for (const auto& row : rows) {
        if (names_match(row.sample, *control)) control_delta_cq[row.target] = row.delta_cq;
    }
    std::map<std::string, double> control_cq;
    for (const auto& [key, values] : cq_lists) {
        if (!names_match(key.first, *control)) continue;
        if (const auto m = analysis::mean_sd(values)) control_cq[key.second] = m->mean;
    }
    if (rows.empty() || control_delta_cq.empty()) return rows;

    for (auto& row : rows) {
        const auto base = control_delta_cq.find(row.target);
        if (base == control_delta_cq.end()) continue;
        const double ddcq = row.delta_cq - base->second;
        row.delta_delta_cq = ddcq;
        row.rq = std::exp2(-ddcq);
        if (row.delta_cq_sd) {
            row.rq_min = std::exp2(-(ddcq + *row.delta_cq_sd));
            row.rq_max = std::exp2(-(ddcq - *row.delta_cq_sd));
        }
        const auto e_target = usable_efficiency(document, row.target);
        const auto own_control = control_cq.find(row.target);
        if (!e_target || own_control == control_cq.end()) continue;
        double log_sum = -0.0;
        bool complete = true;
        for (const auto& ref : references) {
            const double* control_ref = nullptr;
            for (const auto& [target, mean] : control_cq) {
                if (names_match(target, ref)) {
                    control_ref = &mean;
                    break;
                }
            }
            const auto e_ref = usable_efficiency(document, ref);
            const auto* sample_values = entry_of(row.sample, ref, true);
            const auto sample_ref =
                sample_values ? analysis::mean_sd(*sample_values) : std::nullopt;
            if (control_ref == nullptr || !e_ref || !sample_ref) {
                complete = false;
                break;
            }
            log_sum += std::log(std::pow(*e_ref, *control_ref - sample_ref->mean));
        }
        if (!complete) continue;
        const double geometric = std::exp(log_sum / static_cast<double>(references.size()));
        row.efficiency_corrected_rq =
            std::pow(*e_target, own_control->second - row.cq_mean) / geometric;
    }
    return rows;
}

} // namespace tarnwhistle::qpcr::report
