// The integrity check of a Bruker experiment: what opening found in the parameter files, the
// time-domain data and the processed data, as findings.
#include "core/checked_math.hpp"
#include "nmr/bruker_dataset.hpp"
#include "nmr/bruker_facts.hpp"

namespace tarnwhistle::nmr::bruker {
namespace {

using core::Finding;
using core::Severity;

void push(core::CheckReport& report, Severity severity, std::string code, std::string message,
          std::optional<std::uint64_t> offset = std::nullopt) {
    report.push(Finding{severity, std::move(code), std::move(message), offset});
}

void acquisition_file_findings(core::CheckReport& report, const ParameterFile& f) {
    for (const auto& w : f.warnings)
        push(report, Severity::Warning, "parameter_syntax", f.name + ": " + w);
    if (!f.saw_end) {
        push(report, Severity::Warning, "parameter_unterminated",
             f.name + " has no ##END= (truncated or hand-edited)");
    }
    if (f.not_utf8)
        push(report, Severity::Info, "non_utf8", f.name + " is not UTF-8; read as Latin-1");
}

void data_file_findings(core::CheckReport& report, const BrukerExperiment& e,
                        const FidLayout& layout) {
    for (const auto& note : layout.notes)
        push(report, Severity::Info, "layout", note);
    const auto n = [](std::uint64_t v) { return std::to_string(v); };
    if (layout.data_file != "fid") {
        if (e.acqu_dims.empty()) {
            push(report, Severity::Warning, "missing_dimension",
                 "ser without acqu2s: the number of rows is taken from the file size");
        }
        if (layout.file_rows < layout.declared_rows) {
            push(report, Severity::Error, "truncated",
                 "ser holds " + n(layout.file_rows) + " of " + n(layout.declared_rows) + " rows (" +
                     n(layout.file_len) + " bytes, " + n(layout.row_stride) +
                     "-byte rows): a truncated copy or a stopped acquisition",
                 core::checked_mul(layout.file_rows, layout.row_stride).value_or(UINT64_MAX));
        } else if (layout.file_rows > layout.declared_rows) {
            push(report, Severity::Warning, "extra_rows",
                 "ser holds " + n(layout.file_rows) + " rows; the parameters declare " +
                     n(layout.declared_rows));
        }
        return;
    }
    const std::uint64_t width = layout.float64 ? 8 : 4;
    const std::uint64_t needed = core::checked_mul(layout.td, width).value_or(UINT64_MAX);
    if (layout.file_len < needed) {
        push(report, Severity::Error, "truncated",
             "fid has " + n(layout.file_len) + " bytes but TD " + n(layout.td) + " × " + n(width) +
                 " bytes needs " + n(needed),
             layout.file_len);
    } else if (layout.file_len > needed) {
        push(report, Severity::Info, "fid_padding",
             "fid has " + n(layout.file_len - needed) +
                 " bytes after the TD values (block padding)");
    }
}

void nus_findings(core::CheckReport& report, const BrukerExperiment& e) {
    if (e.nuslist_note) push(report, Severity::Warning, "nuslist_unreadable", *e.nuslist_note);
    if (param_int(e.acqus, "FnTYPE") != 2) return;
    if (e.nuslist_lines) {
        if (e.acqu_dims.empty()) return;
        const auto td2 = param_int(e.acqu_dims.front(), "TD");
        const auto lines = static_cast<std::int64_t>(*e.nuslist_lines);
        if (td2 && lines * 2 != *td2 && lines != *td2) {
            push(report, Severity::Warning, "nuslist_mismatch",
                 "nuslist has " + std::to_string(lines) + " entries but acqu2s TD is " +
                     std::to_string(*td2));
        }
    } else {
        push(report, Severity::Warning, "nuslist_missing",
             "FnTYPE = 2 (non-uniform sampling) but no nuslist file");
    }
}

} // namespace

core::Result<core::CheckReport> BrukerDataset::check() const {
    core::CheckReport report;
    report.path = e_.input_name;
    report.format = std::string(kFormatId);
    report.checks_performed = {
        "parameter files (acqus, acquNs, procs, procNs) parse: records, (0..n) arrays, <strings>, "
        "##END=",
        "required acquisition parameters present (TD, and DTYPA/BYTORDA/AQ_mod when given are "
        "known values)",
        "fid/ser length against TD (ser rows on 1024-byte boundaries) and the declared number of "
        "rows",
        "processed files (1D/2D/3D components) length against SI and XDIM tiling",
        "digital-filter group delay determinable from GRPDLY or DSPFVS/DECIM",
    };
    acquisition_file_findings(report, e_.acqus);
    for (const auto& f : e_.acqu_dims)
        acquisition_file_findings(report, f);
    if (e_.acqus.name == "acqu") {
        push(report, Severity::Warning, "acqus_missing",
             "no acqus (status parameters); acqu (setup parameters) used instead");
    }
    if (!e_.fid) {
        push(report, Severity::Error, "missing_data",
             "no fid or ser file in the experiment directory");
    } else if (const auto* refusal = std::get_if<DataRefusal>(&*e_.fid)) {
        if (const auto* u = std::get_if<UnsupportedRefusal>(&refusal->reason)) {
            push(report, Severity::Error, "unsupported_sample_type", u->what);
        } else {
            push(report, Severity::Error, "bad_parameters", refusal->reason_text());
        }
    } else {
        data_file_findings(report, e_, std::get<FidLayout>(*e_.fid));
        nus_findings(report, e_);
    }
    if (!param_int(e_.acqus, "TD"))
        push(report, Severity::Error, "missing_parameter", "acqus has no TD");
    const ParamValue* sw = find_param(e_.acqus, "SW_h");
    if (!sw || (!sw->as_int() && !sw->as_float()))
        push(report, Severity::Warning, "missing_parameter", "acqus has no SW_h: no sampling rate");
    if (const GroupDelay delay = group_delay(e_.acqus);
        !delay.points && find_param(e_.acqus, "DSPFVS")) {
        push(report, Severity::Info, "group_delay", "digital-filter group delay " + delay.source);
    }
    for (const auto& set : e_.processed_sets) {
        const std::string where = "pdata/" + std::to_string(set.procno) + "/";
        for (const auto& f : set.proc_files) {
            for (const auto& w : f.warnings)
                push(report, Severity::Warning, "parameter_syntax", where + f.name + ": " + w);
            if (!f.saw_end)
                push(report, Severity::Warning, "parameter_unterminated",
                     where + f.name + " has no ##END=");
        }
        if (set.proc_files.empty() && !set.present.empty()) {
            push(report, Severity::Error, "missing_parameters",
                 "pdata/" + std::to_string(set.procno) + " has processed data but no procs");
        }
    }
    for (const auto& entry : e_.processed) {
        const std::string where = "pdata/" + std::to_string(entry.procno);
        if (const auto* refusal = std::get_if<DataRefusal>(&entry.layout)) {
            push(report, Severity::Error, "bad_processed_data",
                 where + ": " + refusal->reason_text());
            continue;
        }
        const auto& layout = std::get<ProcessedLayout>(entry.layout);
        std::uint64_t needed = 1;
        for (const auto s : layout.si)
            needed = core::checked_mul(needed, s).value_or(UINT64_MAX);
        needed =
            core::checked_mul<std::uint64_t>(needed, layout.float64 ? 8 : 4).value_or(UINT64_MAX);
        for (const auto& c : layout.components) {
            const std::string message = where + "/" + c.file + " has " + std::to_string(c.size) +
                                        " bytes; SI needs " + std::to_string(needed);
            if (c.size < needed) {
                push(report, Severity::Error, "truncated", message, c.size);
            } else if (c.size > needed) {
                push(report, Severity::Warning, "size_mismatch", message);
            }
        }
    }
    return report;
}

} // namespace tarnwhistle::nmr::bruker
