// The summary of a Bruker experiment: the time-domain trace, one trace per processed data set,
// the nuslist table and the notes. Built from the parameter files and layouts kept at open; no
// data byte is read.
#include <algorithm>
#include <cmath>

#include "core/time/civil_time.hpp"
#include "nmr/bruker_dataset.hpp"
#include "nmr/bruker_facts.hpp"

namespace tarnwhistle::nmr::bruker {
namespace {

constexpr std::string_view kEncodings[] = {"undefined", "QF",          "QSEQ",         "TPPI",
                                           "States",    "States-TPPI", "Echo-Antiecho"};

std::uint32_t saturate_u32(std::uint64_t v) {
    return v > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(v);
}

double scale_of(std::int64_t exponent) {
    return std::ldexp(1.0, static_cast<int>(exponent));
}

const char* sample_type(bool float64) {
    return float64 ? "float64" : "int32";
}
const char* byte_order(bool big_endian) {
    return big_endian ? "big-endian" : "little-endian";
}

core::JsonValue indirect_dimensions(const std::vector<ParameterFile>& dims) {
    core::json::Array list;
    for (std::size_t i = 0; i < dims.size(); ++i) {
        const ParameterFile& f = dims[i];
        core::ExtraMap m;
        m.emplace("dimension", core::JsonValue(static_cast<std::uint64_t>(i + 2)));
        m.emplace("parameter_file", core::JsonValue(f.name));
        put_extra(m, "nucleus", param_text(f, "NUC1"));
        put_extra(m, "time_domain_size", param_number(f, "TD"));
        put_extra(m, "spectral_width_hz", param_number(f, "SW_h"));
        put_extra(m, "spectral_width_ppm", param_number(f, "SW"));
        put_extra(m, "spectrometer_frequency_mhz", param_number(f, "SFO1"));
        if (const auto mode = param_int(f, "FnMODE"); mode && *mode >= 0 && *mode <= 6)
            m.emplace("encoding", core::JsonValue(kEncodings[*mode]));
        core::json::Object o;
        for (auto& [k, v] : m)
            o.push_back(k, std::move(v));
        list.push_back(core::JsonValue(std::move(o)));
    }
    return core::JsonValue(std::move(list));
}

core::TraceInfo time_domain_trace(const BrukerExperiment& e) {
    const ParameterFile& acqus = e.acqus;
    const FidLayout* layout = e.fid_layout();
    core::TraceInfo t;
    t.name = *e.data_file;
    t.start_s = 0.0;
    const auto aq_mod = param_int(acqus, "AQ_mod");
    const bool complex = aq_mod == 1 || aq_mod == 3;
    const auto sw = param_float(acqus, "SW_h");
    if (sw && std::isfinite(*sw) && *sw > 0) t.sample_rate_hz = complex ? *sw : 2 * *sw;
    if (layout) {
        t.sample_count = layout->complex ? layout->td >> 1 : layout->td;
        t.sweep_count = saturate_u32(layout->declared_rows);
    } else {
        const auto td = param_int(acqus, "TD");
        if (td && *td >= 0)
            t.sample_count =
                complex ? static_cast<std::uint64_t>(*td) >> 1 : static_cast<std::uint64_t>(*td);
        t.sweep_count = 1;
    }
    const std::int64_t nc = normalization_exponent(acqus, "NC");
    const char* dtype = layout && layout->float64 ? "float64" : "int32";
    t.channels.push_back({0, "real", std::nullopt, dtype, scale_of(nc), 0.0, {}});
    if (complex) t.channels.push_back({1, "imag", std::nullopt, dtype, scale_of(nc), 0.0, {}});

    core::ExtraMap& x = t.extra;
    x.emplace("kind", "time_domain");
    x.emplace("file", *e.data_file);
    if (t.sample_rate_hz > 0) {
        core::json::Object axis;
        axis.push_back("quantity", "time");
        axis.push_back("unit", "s");
        axis.push_back("first", 0.0);
        axis.push_back("step", 1.0 / t.sample_rate_hz);
        axis.push_back("size", t.sample_count);
        x.emplace("axis", std::move(axis));
    }
    const std::pair<const char*, const char*> texts[] = {
        {"nucleus", "NUC1"},    {"pulse_program", "PULPROG"}, {"experiment", "EXP"},
        {"solvent", "SOLVENT"}, {"instrument", "INSTRUM"},    {"probe", "PROBHD"}};
    for (const auto& [key, name] : texts)
        put_extra(x, key, param_text(acqus, name));
    const std::pair<const char*, const char*> numbers[] = {{"spectrometer_frequency_mhz", "SFO1"},
                                                           {"base_frequency_mhz", "BF1"},
                                                           {"carrier_offset_hz", "O1"},
                                                           {"spectral_width_hz", "SW_h"},
                                                           {"spectral_width_ppm", "SW"},
                                                           {"time_domain_size", "TD"},
                                                           {"scans", "NS"},
                                                           {"dummy_scans", "DS"},
                                                           {"receiver_gain", "RG"},
                                                           {"temperature_k", "TE"},
                                                           {"acquisition_mode_code", "AQ_mod"},
                                                           {"decimation", "DECIM"},
                                                           {"dsp_firmware", "DSPFVS"}};
    for (const auto& [key, name] : numbers)
        put_extra(x, key, param_number(acqus, name));
    if (const auto date = param_int(acqus, "DATE"); date && *date >= 1) {
        if (auto text = core::time::format_unix_seconds(*date, 0)) x.emplace("acquired_at", *text);
    }
    if (const auto software = software_from_title(acqus)) {
        x.emplace("software", software->name);
        if (software->version) x.emplace("software_version", *software->version);
    }
    x.emplace("quadrature", complex ? "complex" : "real");
    x.emplace("normalization_exponent", nc);
    if (layout) {
        x.emplace("sample_type", sample_type(layout->float64));
        x.emplace("byte_order", byte_order(layout->big_endian));
        if (layout->data_file == "ser") x.emplace("row_stride_bytes", layout->row_stride);
    }
    const GroupDelay delay = group_delay(acqus);
    if (delay.points) {
        x.emplace("group_delay_points", std::isfinite(*delay.points)
                                            ? core::JsonValue(*delay.points)
                                            : core::JsonValue(nullptr));
    }
    x.emplace("group_delay_source", delay.source);
    if (!e.acqu_dims.empty()) x.emplace("indirect_dimensions", indirect_dimensions(e.acqu_dims));
    if (param_int(acqus, "FnTYPE") == 2) {
        core::ExtraMap nus;
        if (e.nuslist_lines) nus.emplace("nuslist_entries", *e.nuslist_lines);
        put_extra(nus, "amount_percent", param_number(acqus, "NusAMOUNT"));
        if (!e.acqu_dims.empty())
            put_extra(nus, "full_time_domain_size", param_number(e.acqu_dims.front(), "NusTD"));
        core::json::Object o;
        for (auto& [k, v] : nus)
            o.push_back(k, std::move(v));
        x.emplace("non_uniform_sampling", std::move(o));
    }
    return t;
}

core::TraceInfo processed_trace(const BrukerExperiment& e, const ProcessedEntry& entry) {
    const ProcessedSet& set = e.processed_sets[entry.set];
    const ParameterFile* procs = set.proc_files.empty() ? nullptr : &set.proc_files.front();
    core::TraceInfo t;
    t.name = "pdata/" + std::to_string(entry.procno);
    const std::int64_t nc = procs ? normalization_exponent(*procs, "NC_proc") : 0;
    core::ExtraMap& x = t.extra;
    x.emplace("kind", "processed_spectrum");
    x.emplace("procno", entry.procno);
    x.emplace("normalization_exponent", nc);
    const auto* layout = std::get_if<ProcessedLayout>(&entry.layout);
    if (layout) {
        t.sample_count = layout->si[0];
        std::uint64_t rows = 1;
        for (std::size_t d = 1; d < layout->si.size(); ++d) {
            rows = rows > UINT64_MAX / layout->si[d] ? UINT64_MAX : rows * layout->si[d];
        }
        t.sweep_count = saturate_u32(rows);
        core::json::Array files;
        for (std::size_t c = 0; c < layout->components.size(); ++c) {
            const auto& comp = layout->components[c];
            core::ExtraMap cx;
            cx.emplace("file", comp.file);
            t.channels.push_back({static_cast<std::uint32_t>(c), comp.label, std::nullopt,
                                  sample_type(layout->float64), scale_of(nc), 0.0, std::move(cx)});
            files.push_back(core::JsonValue(comp.file));
        }
        x.emplace("sample_type", sample_type(layout->float64));
        x.emplace("byte_order", byte_order(layout->big_endian));
        x.emplace("files", std::move(files));
        if (layout->dims >= 2) {
            core::json::Array submatrix, shape;
            for (std::size_t d = layout->si.size(); d-- > 0;) {
                submatrix.push_back(core::JsonValue(layout->xdim[d]));
                shape.push_back(core::JsonValue(layout->si[d]));
            }
            x.emplace("submatrix", std::move(submatrix));
            x.emplace("shape", std::move(shape));
            core::json::Array indirect;
            const std::size_t last = std::min<std::size_t>(layout->dims, set.proc_files.size());
            for (std::size_t d = 2; d <= last; ++d) {
                auto axis = chemical_shift_axis(set.proc_files[d - 1], layout->si[d - 1]);
                indirect.push_back(axis ? std::move(*axis) : core::JsonValue(nullptr));
            }
            x.emplace("indirect_axes", std::move(indirect));
        }
    } else {
        t.sample_count = 0;
        t.sweep_count = 1;
    }
    if (procs) {
        put_extra(x, "axis", chemical_shift_axis(*procs, t.sample_count));
        put_extra(x, "nucleus", param_text(*procs, "AXNUC"));
        const std::pair<const char*, const char*> numbers[] = {
            {"spectral_width_hz", "SW_p"},  {"spectrometer_frequency_mhz", "SF"},
            {"transform_size", "FTSIZE"},   {"phase0_deg", "PHC0"},
            {"phase1_deg", "PHC1"},         {"line_broadening_hz", "LB"},
            {"window_function_code", "WDW"}};
        for (const auto& [key, name] : numbers)
            put_extra(x, key, param_number(*procs, name));
    }
    if (set.proc_files.size() > 1 && layout && layout->dims == 2) {
        const ParameterFile& proc2 = set.proc_files[1];
        core::ExtraMap sweep;
        put_extra(sweep, "axis", chemical_shift_axis(proc2, t.sweep_count));
        put_extra(sweep, "nucleus", param_text(proc2, "AXNUC"));
        put_extra(sweep, "spectral_width_hz", param_number(proc2, "SW_p"));
        put_extra(sweep, "spectrometer_frequency_mhz", param_number(proc2, "SF"));
        core::json::Object o;
        for (auto& [k, v] : sweep)
            o.push_back(k, std::move(v));
        x.emplace("sweep_axis", std::move(o));
    }
    return t;
}

bool has_problems(const ParameterFile& f) {
    return !f.warnings.empty() || !f.saw_end;
}

} // namespace

core::Result<core::FileInfo> BrukerDataset::info() const {
    core::FileInfo info;
    info.path = e_.input_name;
    info.size_bytes = e_.files_total_bytes;
    info.format = bruker_descriptor();
    if (const auto software = software_from_title(e_.acqus)) {
        info.format_version =
            software->version ? software->name + " " + *software->version : software->name;
    }
    if (e_.nuslist) {
        core::TableInfo table;
        table.index = 0;
        table.name = "nuslist";
        table.row_count = e_.nuslist->size();
        const std::size_t columns = e_.nuslist->empty() ? 0 : e_.nuslist->front().size();
        for (std::size_t i = 0; i < columns; ++i) {
            core::ColumnInfo column;
            column.index = static_cast<std::uint32_t>(i);
            column.name = "index_" + std::to_string(i + 1);
            column.dtype = "uint32";
            table.columns.push_back(std::move(column));
        }
        table.extra.emplace("kind", "sampling_schedule");
        table.extra.emplace("note", "increments acquired, in acquisition order; the ser rows are "
                                    "these increments (NUS reconstruction is not performed)");
        info.tables.push_back(std::move(table));
    }
    for (std::size_t i = 0; i < e_.traces.size(); ++i) {
        const TraceRef& ref = e_.traces[i];
        core::TraceInfo t =
            ref.processed ? processed_trace(e_, e_.processed[ref.index]) : time_domain_trace(e_);
        t.index = static_cast<std::uint32_t>(i);
        info.traces.push_back(std::move(t));
    }
    if (const FidLayout* layout = e_.fid_layout()) {
        for (const auto& note : layout->notes)
            info.notes.push_back(note);
        if (layout->file_rows < layout->declared_rows) {
            info.notes.push_back(layout->data_file + " holds " + std::to_string(layout->file_rows) +
                                 " of " + std::to_string(layout->declared_rows) +
                                 " rows (truncated or a stopped acquisition); run `check`");
        }
    } else if (e_.fid) {
        info.notes.push_back("time-domain data not readable: " +
                             std::get<DataRefusal>(*e_.fid).reason_text());
    }
    for (const auto& entry : e_.processed) {
        if (const auto* refusal = std::get_if<DataRefusal>(&entry.layout)) {
            info.notes.push_back("pdata/" + std::to_string(entry.procno) +
                                 " not readable: " + refusal->reason_text());
        }
    }
    if (!e_.data_file)
        info.notes.emplace_back("no fid or ser file: only processed data is available");
    info.notes.emplace_back(
        "time-domain values are scaled by 2^NC and processed values by 2^NC_proc (each "
        "channel's `scale`); the digital-filter group delay is reported in "
        "extra.group_delay_points, not removed");
    std::size_t problems = has_problems(e_.acqus) ? 1 : 0;
    for (const auto& f : e_.acqu_dims)
        problems += has_problems(f) ? 1 : 0;
    for (const auto& set : e_.processed_sets)
        for (const auto& f : set.proc_files)
            problems += has_problems(f) ? 1 : 0;
    if (problems > 0) {
        info.notes.push_back(std::to_string(problems) +
                             " parameter file(s) have syntax problems; run `check`");
    }
    return info;
}

} // namespace tarnwhistle::nmr::bruker
