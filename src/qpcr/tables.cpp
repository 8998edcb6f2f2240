// The tables of a qPCR data set and their columns: results (with the document's metadata as its
// extra), amplification, melt and genotypes. Text values are codes into each column's categories.

#include <cmath>
#include <map>

#include "qpcr/dataset.hpp"
#include "qpcr/names.hpp"
#include "qpcr/program_steps.hpp"

namespace tarnwhistle::qpcr::dataset {

namespace {

using core::JsonValue;
using core::json::Array;
using core::json::Object;

JsonValue number(double v) {
    return std::isfinite(v) ? JsonValue(v) : JsonValue(nullptr);
}

JsonValue number(const std::optional<double>& v) {
    return v ? number(*v) : JsonValue(nullptr);
}

JsonValue texts(const std::vector<std::string>& names) {
    Array array;
    array.reserve(names.size());
    for (const auto& name : names)
        array.emplace_back(name);
    return JsonValue(std::move(array));
}

void put(Object& object, std::string_view key, const std::optional<std::string>& text) {
    if (text) object.push_back(std::string(key), JsonValue(*text));
}

void put(Object& object, std::string_view key, const std::optional<double>& value) {
    if (value) object.push_back(std::string(key), number(*value));
}

void put(core::ExtraMap& map, std::string_view key, const std::optional<std::string>& text) {
    if (text) map.emplace(std::string(key), JsonValue(*text));
}

core::ColumnInfo column(std::uint32_t index, std::string_view name, std::string_view dtype,
                        std::optional<std::string_view> unit, std::string_view label,
                        const CategoryList* categories = nullptr) {
    core::ColumnInfo info;
    info.index = index;
    info.name = std::string(name);
    info.label = std::string(label);
    info.dtype = std::string(dtype);
    if (unit) info.unit = std::string(*unit);
    if (categories) info.extra.emplace("categories", texts(categories->names()));
    return info;
}

JsonValue step_json(const Step& step) {
    Object o;
    o.push_back("kind", JsonValue(step.kind));
    put(o, "temperature_c", step.temperature_c);
    put(o, "high_temperature_c", step.high_temperature_c);
    put(o, "low_temperature_c", step.low_temperature_c);
    put(o, "hold_s", step.hold_s);
    put(o, "ramp_c_per_s", step.ramp_c_per_s);
    put(o, "measure", step.measure);
    if (step.goto_) o.push_back("goto", JsonValue(*step.goto_));
    if (step.repeat) o.push_back("repeat", JsonValue(*step.repeat));
    return JsonValue(std::move(o));
}

JsonValue experimenter_json(const Experimenter& e) {
    Object o;
    o.push_back("id", JsonValue(e.id));
    put(o, "first_name", e.first_name);
    put(o, "last_name", e.last_name);
    put(o, "email", e.email);
    put(o, "lab", e.lab);
    return JsonValue(std::move(o));
}

JsonValue target_json(const Target& t) {
    Object o;
    o.push_back("name", JsonValue(t.name));
    put(o, "kind", t.kind);
    put(o, "dye", t.dye);
    put(o, "quencher", t.quencher);
    put(o, "efficiency_method", t.efficiency_method);
    put(o, "description", t.description);
    put(o, "efficiency", t.efficiency);
    put(o, "efficiency_se", t.efficiency_se);
    put(o, "melting_temperature_c", t.melting_temperature_c);
    if (!t.sequences.empty()) {
        Object sequences;
        for (const auto& [kind, sequence] : t.sequences)
            sequences.set(kind, JsonValue(sequence));
        o.push_back("sequences", JsonValue(std::move(sequences)));
    }
    return JsonValue(std::move(o));
}

JsonValue sample_json(const Sample& s) {
    Object o;
    o.push_back("name", JsonValue(s.name));
    put(o, "id", s.id);
    put(o, "kind", s.kind);
    put(o, "quantity", s.quantity);
    put(o, "quantity_unit", s.quantity_unit);
    if (!s.per_target.empty()) {
        Array roles;
        for (const auto& role : s.per_target) {
            Object r;
            r.push_back("target", JsonValue(role.target));
            r.push_back("kind", role.kind ? JsonValue(*role.kind) : JsonValue(nullptr));
            r.push_back("quantity", number(role.quantity));
            roles.emplace_back(std::move(r));
        }
        o.push_back("per_target", JsonValue(std::move(roles)));
    }
    if (!s.annotations.empty()) {
        Object annotations;
        for (const auto& [key, value] : s.annotations)
            annotations.set(key, JsonValue(value));
        o.push_back("annotations", JsonValue(std::move(annotations)));
    }
    return JsonValue(std::move(o));
}

JsonValue run_json(const Run& run, const QpcrDocument& document) {
    Object o;
    o.push_back("name", JsonValue(run.name));
    put(o, "experiment", run.experiment);
    put(o, "description", run.description);
    put(o, "instrument", run.instrument);
    put(o, "software", run.software);
    put(o, "started_at", run.started_at);
    put(o, "cq_method", run.cq_method);
    put(o, "background_method", run.background_method);
    o.push_back("rows", JsonValue(run.plate_rows));
    o.push_back("columns", JsonValue(run.plate_columns));
    o.push_back("wells_used", JsonValue(static_cast<std::uint64_t>(run.reactions.size())));
    if (run.program && *run.program < document.programs.size()) {
        o.push_back("program", JsonValue(document.programs[*run.program].name));
    }
    return JsonValue(std::move(o));
}

JsonValue curve_json(const StandardCurve& c) {
    Object o;
    o.push_back("target", JsonValue(c.target));
    o.push_back("dye", c.dye ? JsonValue(*c.dye) : JsonValue(nullptr));
    o.push_back("slope", number(c.slope));
    o.push_back("intercept", number(c.intercept));
    o.push_back("r2", number(c.r2));
    o.push_back("efficiency_percent", number(c.efficiency_percent));
    return JsonValue(std::move(o));
}

template <class T, class F> JsonValue array_of(const std::vector<T>& items, F convert) {
    Array array;
    array.reserve(items.size());
    for (const auto& item : items)
        array.push_back(convert(item));
    return JsonValue(std::move(array));
}

core::TableInfo curve_table_info(const QpcrContent& content, bool amplification,
                                 std::uint32_t index) {
    const auto& c = content.categories;
    core::TableInfo info;
    info.index = index;
    info.name = amplification ? "amplification" : "melt";
    info.row_count = amplification ? content.amplification_points : content.melt_points;
    std::uint32_t i = 0;
    auto& cols = info.columns;
    cols.push_back(
        column(i++, "well", "uint32", {}, "well name, code into extra.categories", &c.wells));
    cols.push_back(column(i++, "row", "uint16", {}, "plate row, 1-based"));
    cols.push_back(column(i++, "col", "uint16", {}, "plate column, 1-based"));
    cols.push_back(
        column(i++, "target", "uint32", {}, "target, code into extra.categories", &c.targets));
    cols.push_back(
        column(i++, "dye", "uint32", {}, "reporter dye, code into extra.categories", &c.dyes));
    if (amplification) {
        cols.push_back(column(i++, "cycle", "float64", {}, "PCR cycle"));
        cols.push_back(column(i++, "fluorescence", "float64", {},
                              "fluorescence as stored (Rn for Applied Biosystems results, RDML adp "
                              "values, multicomponent signal otherwise)"));
        cols.push_back(column(i++, "corrected", "float64", {},
                              "baseline-corrected fluorescence computed by the vendor software "
                              "(\u0394Rn); NaN when not stored"));
    } else {
        cols.push_back(column(i++, "temperature", "float64", "\u00B0C", "sample temperature"));
        cols.push_back(column(i++, "fluorescence", "float64", {}, "fluorescence during the melt"));
    }
    cols.push_back(
        column(i++, "run", "uint32", {}, "run (plate), code into extra.categories", &c.runs));
    return info;
}

core::TableInfo genotype_table_info(const GenotypeTable& g, std::uint64_t rows,
                                    std::uint32_t index) {
    core::TableInfo info;
    info.index = index;
    info.name = "genotypes";
    info.row_count = rows;
    std::uint32_t i = 0;
    auto& cols = info.columns;
    cols.push_back(
        column(i++, "well", "uint32", {}, "well name, code into extra.categories", &g.wells));
    cols.push_back(column(i++, "row", "uint16", {}, "plate row, 1-based"));
    cols.push_back(column(i++, "col", "uint16", {}, "plate column, 1-based"));
    cols.push_back(
        column(i++, "sample", "uint32", {}, "sample, code into extra.categories", &g.samples));
    cols.push_back(column(i++, "marker", "uint32", {},
                          "SNP assay (marker), code into extra.categories", &g.markers));
    cols.push_back(column(i++, "task", "uint32", {}, "role of the well, code into extra.categories",
                          &g.tasks));
    cols.push_back(
        column(i++, "call", "uint32", {},
               "the vendor's call: allele 1/allele 1, allele 1/allele 2, allele 2/allele "
               "2, negative control, undetermined (code into extra.categories)",
               &g.calls));
    cols.push_back(column(i++, "genotype", "uint32", {},
                          "the call in the marker's allele names (A/T), code into extra.categories",
                          &g.genotypes));
    cols.push_back(column(i++, "call_code", "float64", {},
                          "the call code as the file stores it (1, 2, 3, 0, -1)"));
    cols.push_back(
        column(i++, "rn_x", "float64", {}, "allele-1 reporter signal (normalized, end point)"));
    cols.push_back(
        column(i++, "rn_y", "float64", {}, "allele-2 reporter signal (normalized, end point)"));
    cols.push_back(column(i++, "reference", "float64", {}, "passive-reference signal"));
    cols.push_back(column(i++, "confidence", "float64", {}, "the vendor's call confidence"));
    cols.push_back(column(i++, "method", "uint32", {},
                          "Auto or Manual call, code into extra.categories", &g.methods));
    info.extra.emplace("markers", JsonValue(g.markers_extra));
    info.extra.emplace("source", "vendor");
    return info;
}

} // namespace

JsonValue program_description(const Program& program) {
    Object o;
    o.push_back("name", JsonValue(program.name));
    put(o, "description", program.description);
    put(o, "lid_temperature_c", program.lid_temperature_c);
    put(o, "sample_volume_ul", program.sample_volume_ul);
    put(o, "run_mode", program.run_mode);
    if (const auto cycles = program_cycle_count(program)) o.push_back("cycles", JsonValue(*cycles));
    if (const auto t = report::has_real_time_step(program.stages)) {
        o.push_back("acquisition_temperature_c", number(*t));
    }
    const auto temperatures = report::measure_steps(program.stages);
    if (temperatures.size() >= 2) {
        o.push_back("acquisition_temperatures_c",
                    array_of(temperatures, [](double t) { return number(t); }));
    }
    Array stages;
    for (const auto& stage : program.stages) {
        Object s;
        s.push_back("kind", JsonValue(stage.name));
        s.push_back("repeats", JsonValue(stage.repeats));
        s.push_back("steps", array_of(stage.steps, step_json));
        stages.emplace_back(std::move(s));
    }
    o.push_back("stages", JsonValue(std::move(stages)));
    return JsonValue(std::move(o));
}

core::ExtraMap results_metadata(const QpcrContent& content) {
    const auto& d = content.document;
    core::ExtraMap m;
    put(m, "acquired_at", d.acquired_at);
    put(m, "calibrator_sample", d.calibrator_sample);
    put(m, "chemistry", d.chemistry);
    put(m, "created_at", d.created_at);
    put(m, "description", d.description);
    m.emplace("dialect", JsonValue(dialect_name(d.dialect)));
    m.emplace("dyes", texts(dye_names(d)));
    put(m, "ended_at", d.ended_at);
    put(m, "experiment_name", d.experiment_name);
    put(m, "experiment_type", d.experiment_type);
    if (!d.experimenters.empty())
        m.emplace("experimenters", array_of(d.experimenters, experimenter_json));
    if (d.dialect == Dialect::AppliedBiosystemsExport || d.dialect == Dialect::BioRadCfxExport) {
        if (const auto* vendor = d.vendor.as_object()) {
            if (const auto* container = vendor->find("container");
                container && container->as_string()) {
                m.emplace("export_container", *container);
            }
        }
    }
    Object instrument;
    put(instrument, "manufacturer", d.manufacturer);
    put(instrument, "model", d.model);
    put(instrument, "serial_number", d.serial_number);
    put(instrument, "software", d.software);
    put(instrument, "software_version", d.software_version);
    put(instrument, "firmware_version", d.firmware_version);
    if (!instrument.empty()) m.emplace("instrument", JsonValue(std::move(instrument)));
    put(m, "operator", d.operator_);
    put(m, "passive_reference", d.passive_reference);
    if (!d.runs.empty()) {
        m.emplace("plate_columns", JsonValue(d.runs.front().plate_columns));
        m.emplace("plate_rows", JsonValue(d.runs.front().plate_rows));
    }
    m.emplace("programs", array_of(d.programs, program_description));
    if (!d.reference_targets.empty()) m.emplace("reference_targets", texts(d.reference_targets));
    std::map<std::string, std::uint64_t, core::json::KeyLess> by_task;
    std::uint64_t with_cq = 0;
    std::uint64_t undetermined = 0;
    for (const auto& row : content.results) {
        if (row.entry == kNoEntry) continue;
        const auto& entry = d.runs[row.run].reactions[row.reaction].data[row.entry];
        ++by_task[entry.task.value_or("unassigned")];
        if (entry.cq) ++with_cq;
        if (entry.undetermined) ++undetermined;
    }
    Object tasks;
    for (const auto& [task, count] : by_task)
        tasks.push_back(task, JsonValue(count));
    m.emplace("rows_by_task", JsonValue(std::move(tasks)));
    m.emplace("rows_with_cq", JsonValue(with_cq));
    put(m, "run_state", d.run_state);
    m.emplace("runs", array_of(d.runs, [&](const Run& run) { return run_json(run, d); }));
    m.emplace("samples", array_of(d.samples, sample_json));
    m.emplace("targets", array_of(d.targets, target_json));
    m.emplace("undetermined", JsonValue(undetermined));
    if (!d.vendor_standard_curves.empty()) {
        m.emplace("vendor_standard_curves", array_of(d.vendor_standard_curves, curve_json));
    }
    return m;
}

core::TableInfo results_table_info(const QpcrContent& content) {
    const auto& c = content.categories;
    core::TableInfo info;
    info.index = 0;
    info.name = "results";
    info.row_count = content.results.size();
    std::uint32_t i = 0;
    auto& cols = info.columns;
    const auto f64 = [&](std::string_view name, std::string_view label,
                         std::optional<std::string_view> unit = {}) {
        cols.push_back(column(i++, name, "float64", unit, label));
    };
    cols.push_back(
        column(i++, "well", "uint32", {}, "well name, as a code into extra.categories", &c.wells));
    cols.push_back(column(i++, "row", "uint16", {}, "plate row, 1-based (A = 1)"));
    cols.push_back(column(i++, "col", "uint16", {}, "plate column, 1-based"));
    f64("cq", "quantification cycle (Cq/Ct) as the vendor software or RDML file reports it; NaN = "
              "no Cq (cq_status says whether it is undetermined or there is no result)");
    cols.push_back(column(i++, "target", "uint32", {},
                          "target (assay, detector, gene), code into extra.categories",
                          &c.targets));
    cols.push_back(
        column(i++, "sample", "uint32", {}, "sample, code into extra.categories", &c.samples));
    cols.push_back(
        column(i++, "dye", "uint32", {}, "reporter dye, code into extra.categories", &c.dyes));
    cols.push_back(
        column(i++, "task", "uint32", {},
               "role of the well for this target: unknown, standard, ntc, ... (code into "
               "extra.categories)",
               &c.tasks));
    f64("quantity", "given quantity (standards)");
    f64("cq_mean", "mean Cq of the replicate group (vendor)");
    f64("cq_sd", "standard deviation of the replicate group's Cq (vendor)");
    f64("tm", "melting temperature of the first melt peak (vendor)", "\u00B0C");
    f64("tm2", "melting temperature of a second melt peak (vendor)", "\u00B0C");
    f64("threshold", "fluorescence threshold the Cq was called at (vendor setting or result)");
    f64("baseline_start", "first cycle of the baseline window");
    f64("baseline_end", "last cycle of the baseline window");
    cols.push_back(column(i++, "amp_status", "uint32", {},
                          "amplification status (vendor), code into extra.categories",
                          &c.statuses));
    f64("calculated_quantity", "quantity calculated by the vendor software (standard curve)");
    f64("efficiency", "amplification efficiency of the reaction (fold per cycle, 2 = 100 %)");
    cols.push_back(
        column(i++, "excluded", "uint8", {}, "1 when the well or result is excluded/omitted"));
    f64("cq_confidence", "Cq confidence (vendor)");
    cols.push_back(
        column(i++, "run", "uint32", {}, "run (plate), code into extra.categories", &c.runs));
    static const CategoryList kStatus = [] {
        CategoryList list;
        for (const auto* name : {"determined", "undetermined", "no result"})
            list.append(name);
        return list;
    }();
    cols.push_back(column(i++, "cq_status", "uint8", {},
                          "Cq status: determined (a Cq), undetermined (no amplification; cq is "
                          "NaN), no result; code into extra.categories",
                          &kStatus));
    info.extra = results_metadata(content);
    return info;
}

std::vector<core::TableInfo> table_infos(const QpcrContent& content) {
    std::vector<core::TableInfo> tables;
    tables.push_back(results_table_info(content));
    if (!content.amplification.empty()) {
        tables.push_back(
            curve_table_info(content, true, static_cast<std::uint32_t>(tables.size())));
    }
    if (!content.melt.empty()) {
        tables.push_back(
            curve_table_info(content, false, static_cast<std::uint32_t>(tables.size())));
    }
    if (content.genotypes) {
        tables.push_back(genotype_table_info(*content.genotypes, content.document.genotypes.size(),
                                             static_cast<std::uint32_t>(tables.size())));
    }
    return tables;
}

} // namespace tarnwhistle::qpcr::dataset
