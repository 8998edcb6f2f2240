#include "lib/json/qpcr_output.hpp"

namespace tarnwhistle::native::json {

namespace {

using core::json::Writer;
namespace rp = qpcr::report;

void write_record(Writer& w, const rp::QpcrRecord& r) {
    w.begin_object();
    w.field("run", r.run);
    w.field("well", r.well);
    w.field("row", r.row);
    w.field("col", r.col);
    w.optional_field("sample", r.sample);
    w.optional_field("target", r.target);
    w.optional_field("dye", r.dye);
    w.optional_field("task", r.task);
    w.optional_field("quantity", r.quantity);
    w.nullable_field("cq", r.cq);
    w.field("cq_undetermined", r.cq_undetermined);
    w.field("cq_status", r.cq_status);
    w.optional_field("cq_stored", r.cq_stored);
    w.optional_field("cq_mean", r.cq_mean);
    w.optional_field("cq_sd", r.cq_sd);
    w.nonempty_field("tm", r.tm);
    w.optional_field("threshold", r.threshold);
    w.optional_field("auto_threshold", r.auto_threshold);
    w.optional_field("baseline_start", r.baseline_start);
    w.optional_field("baseline_end", r.baseline_end);
    w.optional_field("amp_status", r.amp_status);
    w.optional_field("cq_confidence", r.cq_confidence);
    w.optional_field("calculated_quantity", r.calculated_quantity);
    w.optional_field("efficiency", r.efficiency);
    w.optional_field("excluded", r.excluded);
    w.nonempty_field("flags", r.flags);
    w.optional_field("vendor_delta_cq", r.vendor_delta_cq);
    w.optional_field("vendor_rq", r.vendor_rq);
    w.optional_field("computed_cq", r.computed_cq);
    w.optional_field("computed_threshold", r.computed_threshold);
    w.optional_field("computed_cq_status", r.computed_cq_status);
    w.field("cycles", r.cycles);
    w.end_object();
}

void write_summary(Writer& w, const rp::QpcrTargetSummary& s) {
    w.begin_object();
    w.field("target", s.target);
    write_cq_counts(w, "counts", s.counts);
    w.field("averaged", s.averaged);
    w.nullable_field("cq_mean", s.cq_mean);
    w.nullable_field("cq_sd", s.cq_sd);
    w.nullable_field("cq_min", s.cq_min);
    w.nullable_field("cq_max", s.cq_max);
    w.end_object();
}

void write_comparison(Writer& w, const rp::CqComparison& c) {
    w.begin_object();
    w.field("cq_method", rp::cq_method_name(c.cq_method));
    w.field("method", c.method);
    w.field("curves", c.curves);
    w.field("both_cq", c.both_cq);
    w.field("both_undetermined", c.both_undetermined);
    w.field("only_vendor", c.only_vendor);
    w.field("only_ours", c.only_ours);
    w.field("vendor_threshold_used", c.vendor_threshold_used);
    w.nullable_field("mean_difference", c.mean_difference);
    w.nullable_field("mean_abs_difference", c.mean_abs_difference);
    w.nullable_field("median_abs_difference", c.median_abs_difference);
    w.nullable_field("max_abs_difference", c.max_abs_difference);
    w.nullable_field("within_0_1", c.within_0_1);
    w.nullable_field("within_0_5", c.within_0_5);
    w.nullable_field("pearson_r", c.pearson_r);
    w.end_object();
}

void write_relative(Writer& w, const rp::RelativeQuantity& r) {
    w.begin_object();
    w.field("sample", r.sample);
    w.field("target", r.target);
    w.field("replicates", r.replicates);
    w.field("undetermined", r.undetermined);
    w.field("cq_mean", r.cq_mean);
    w.nullable_field("cq_sd", r.cq_sd);
    w.field("reference_cq_mean", r.reference_cq_mean);
    w.field("delta_cq", r.delta_cq);
    w.nullable_field("delta_cq_sd", r.delta_cq_sd);
    w.nullable_field("delta_delta_cq", r.delta_delta_cq);
    w.nullable_field("rq", r.rq);
    w.nullable_field("rq_min", r.rq_min);
    w.nullable_field("rq_max", r.rq_max);
    w.nullable_field("efficiency_corrected_rq", r.efficiency_corrected_rq);
    w.nullable_field("vendor_delta_cq", r.vendor_delta_cq);
    w.nullable_field("vendor_rq", r.vendor_rq);
    w.end_object();
}

void write_curve(Writer& w, const rp::StandardCurve& c) {
    w.begin_object();
    w.field("target", c.target);
    w.field("points", c.points);
    w.field("levels", c.levels);
    w.field("slope", c.slope);
    w.field("intercept", c.intercept);
    w.field("r2", c.r2);
    w.field("efficiency_percent", c.efficiency_percent);
    w.nullable_field("vendor_slope", c.vendor_slope);
    w.nullable_field("vendor_efficiency_percent", c.vendor_efficiency_percent);
    w.nullable_field("vendor_r2", c.vendor_r2);
    w.end_object();
}

template <class T, class F> void list(Writer& w, std::string_view key, const T& items, F one) {
    w.key(key);
    w.begin_array();
    for (const auto& item : items)
        one(w, item);
    w.end_array();
}

} // namespace

void write_cq_counts(Writer& w, std::string_view key, const rp::QpcrCqCounts& c) {
    w.key(key);
    w.begin_object();
    w.field("records", c.records);
    w.field("determined", c.determined);
    w.field("undetermined", c.undetermined);
    w.field("no_result", c.no_result);
    w.field("excluded", c.excluded);
    w.end_object();
}

void write_qpcr(const rp::QpcrReport& report, std::string& out) {
    Writer w(out);
    w.begin_object();
    w.field("path", report.path);
    w.field("format", report.format);
    w.field("dialect", report.dialect);
    w.optional_field("experiment", report.experiment);
    w.optional_field("instrument", report.instrument);
    w.optional_field("acquisition_temperature_c", report.acquisition_temperature_c);
    w.optional_field("cycles", report.cycles);
    w.field("reference_targets", report.reference_targets);
    w.optional_field("control_sample", report.control_sample);
    w.field("record_count", report.record_count);
    w.field("truncated", report.truncated);
    list(w, "records", report.records, write_record);
    write_cq_counts(w, "cq_counts", report.cq_counts);
    list(w, "targets", report.targets, write_summary);
    w.optional_field("undetermined_cq", report.undetermined_cq);
    if (report.cq_comparison) {
        w.key("cq_comparison");
        write_comparison(w, *report.cq_comparison);
    }
    if (!report.relative_quantities.empty())
        list(w, "relative_quantities", report.relative_quantities, write_relative);
    if (!report.standard_curves.empty())
        list(w, "standard_curves", report.standard_curves, write_curve);
    w.field("notes", report.notes);
    w.end_object();
}

} // namespace tarnwhistle::native::json
