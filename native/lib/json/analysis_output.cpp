#include "lib/json/analysis_output.hpp"

#include "core/json/writer.hpp"
#include "lib/json/assay_sections.hpp"
#include "lib/json/gate_report.hpp"

namespace tarnwhistle::native::json {

namespace {

using core::json::Writer;

void write_read(Writer& w, const assay::ReadSummary& r) {
    w.begin_object();
    w.field("number", r.number);
    w.field("label", r.label);
    w.optional_field("mode", r.mode);
    w.optional_field("unit", r.unit);
    if (r.calculated) w.field("calculated", true);
    w.field("kinetic", r.kinetic);
    w.optional_field("time_points", r.time_points);
    w.optional_field("wavelength_nm", r.wavelength_nm);
    w.field("wells_measured", r.wells_measured);
    w.end_object();
}

void write_layout(Writer& w, const assay::LayoutSummary& l) {
    w.begin_object();
    w.field("sources", l.sources);
    w.field("wells_assigned", l.wells_assigned);
    w.key("roles");
    w.begin_object();
    for (const auto& [role, count] : l.roles)
        w.field(role, count);
    w.end_object();
    w.optional_field("concentration_unit", l.concentration_unit);
    w.end_object();
}

void write_outliers(Writer& w, const assay::OutlierSummary& o) {
    w.begin_object();
    w.field("rule", o.rule);
    w.optional_field("threshold", o.threshold);
    w.field("flagged", o.flagged);
    w.field("excluded", o.excluded);
    w.end_object();
}

} // namespace

void write_assay(const assay::AssayReport& report, std::string& out) {
    Writer w(out);
    w.begin_object();
    w.field("path", report.path);
    w.field("format", report.format);
    w.field("analysis", report.analysis);
    w.field("table", report.table);
    w.optional_field("plate", report.plate);
    w.key("read");
    write_read(w, report.read);
    w.optional_field("reduce", report.reduce);
    w.key("layout");
    write_layout(w, report.layout);
    if (report.blank) {
        w.key("blank");
        write_blank(w, *report.blank);
    }
    w.key("outliers");
    write_outliers(w, report.outliers);
    const auto list = [&](std::string_view key, const auto& items, auto write_one) {
        if (items.empty()) return;
        w.key(key);
        w.begin_array();
        for (const auto& item : items)
            write_one(w, item);
        w.end_array();
    };
    list("wells", report.wells, write_well_result);
    list("samples", report.samples, write_group);
    if (report.curve) {
        w.key("curve");
        write_curve(w, *report.curve);
    }
    list("compounds", report.compounds, write_compound);
    list("kinetics", report.kinetics, write_kinetics_row);
    list("growth", report.growth, write_growth_row);
    if (report.quality) {
        w.key("quality");
        write_quality(w, *report.quality);
    }
    w.nonempty_field("written", report.written);
    w.nonempty_field("notes", report.notes);
    w.nonempty_field("warnings", report.warnings);
    w.end_object();
}

void write_analysis(const analyze::AnalysisOutput& output, std::string& out) {
    if (const auto* gate = std::get_if<fcs::analysis::GateReport>(&output))
        write_gate_report(*gate, out);
    else
        write_assay(std::get<assay::AssayReport>(output), out);
}

} // namespace tarnwhistle::native::json
