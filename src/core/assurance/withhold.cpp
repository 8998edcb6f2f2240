#include "core/assurance/withhold.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/assurance/assess.hpp"
#include "core/assurance/field_path.hpp"
#include "core/experiment/experiment_of.hpp"
#include "core/info/null_at_path.hpp"
#include "core/info/output_value.hpp"
#include "core/info/read_back.hpp"
#include "core/plate/plate_summary.hpp"

namespace tarnwhistle::core::assurance {
namespace {

bool describes_something(const Experiment& e) {
    return e.sample || e.instrument || e.method || e.acquisition || !e.measurements.empty();
}

std::string joined(const std::vector<std::string>& fields) {
    return fmt::format("{}", fmt::join(fields, ", "));
}

struct Withholding {
    std::optional<InfoOutput> output{}; // the read-back output, when anything was withheld
    std::uint64_t count = 0;
    std::vector<std::string> applied{}; // fields whose values were withheld or matched nothing
    std::vector<std::string> refused{}; // fields whose values the output cannot show as null
};

// Every entry at once: the usual case, where every withheld value may be null.
Withholding withhold_all(const InfoOutput& out, const std::vector<Withheld>& entries) {
    Withholding w;
    json::Value tree = info::output_to_value(out);
    for (const Withheld& entry : entries) {
        w.count += info::null_at_path(tree, parse_field_path(entry.field));
        w.applied.push_back(entry.field);
    }
    if (w.count == 0) return w;
    auto back = info::output_from_value(std::move(tree));
    if (back) {
        w.output = std::move(*back);
    } else {
        w.count = 0;
        w.applied.clear();
    }
    return w;
}

// Entry by entry: keeps each null that reads back and sets aside the fields that do not.
Withholding withhold_each(const InfoOutput& out, const std::vector<Withheld>& entries) {
    Withholding w;
    json::Value tree = info::output_to_value(out);
    for (const Withheld& entry : entries) {
        json::Value trial = tree;
        const std::uint64_t changed = info::null_at_path(trial, parse_field_path(entry.field));
        if (changed != 0) {
            if (!info::output_from_value(json::Value(trial))) {
                w.refused.push_back(entry.field);
                continue;
            }
            tree = std::move(trial);
            w.count += changed;
        }
        w.applied.push_back(entry.field);
    }
    if (w.count == 0) return w;
    auto back = info::output_from_value(std::move(tree));
    if (back) {
        w.output = std::move(*back);
    } else { // not expected: each null read back on its own
        w.count = 0;
        for (const Withheld& entry : entries)
            w.refused.push_back(entry.field);
    }
    return w;
}

} // namespace

InfoOutput withhold_unconfirmed(const Dataset& dataset, const FileInfo& info) {
    Experiment experiment = experiment::experiment_of(dataset, info);
    Assurance assurance =
        assess(info, dataset.variant_features(), dataset.provenance(), experiment);

    InfoOutput out;
    out.path = info.path;
    out.size_bytes = info.size_bytes;
    out.format = info.format;
    out.format_version = info.format_version;
    out.images = info.images;
    out.tables = info.tables;
    out.spectra = info.spectra;
    out.traces = info.traces;
    out.plane_count = info.plane_count;
    out.notes = info.notes;
    if (describes_something(experiment)) out.experiment = std::move(experiment);
    out.plate = dataset.plate_layout();
    if (!out.plate) out.plate = plate::build_plate_summary(info.images);
    out.assurance = std::move(assurance);

    if (!dataset.is_strict() || out.assurance->strict_withholds.empty()) return out;
    const std::vector<Withheld>& entries = out.assurance->strict_withholds;
    Withholding w = withhold_all(out, entries);
    if (w.count == 0 && w.applied.empty()) w = withhold_each(out, entries);

    InfoOutput result = w.output ? std::move(*w.output) : std::move(out);
    if (w.count > 0) {
        result.notes.push_back(fmt::format("--strict withheld {} value(s) (null here) that no "
                                           "independent reader has confirmed: {}; rerun without "
                                           "--strict to see them",
                                           w.count, joined(w.applied)));
    }
    if (!w.refused.empty()) {
        result.notes.push_back(fmt::format(
            "--strict could not withhold {}: the info output needs a value there, so the "
            "unconfirmed value is shown; treat it as unverified",
            joined(w.refused)));
    }
    return result;
}

} // namespace tarnwhistle::core::assurance
