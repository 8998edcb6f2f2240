#include "lib/rdml_export.hpp"

#include "core/json/writer.hpp"
#include "qpcr/dataset.hpp"

namespace tarnwhistle::native::rdml_export {

core::Result<qpcr::rdml_write::RdmlExportReport>
export_path(const core::FormatRegistry& registry, const std::string& path,
            const std::optional<std::string>& output, bool overwrite) {
    TW_TRY(loaded, qpcr::dataset::load_document(registry, path));
    const std::string target = output ? *output : qpcr::rdml_write::default_output(path);
    return qpcr::rdml_write::export_rdml(loaded->path(), loaded->document(), target, overwrite);
}

std::string report_json(const qpcr::rdml_write::RdmlExportReport& r) {
    std::string out;
    core::json::Writer w(out);
    w.begin_object();
    w.field("input", r.input);
    w.field("output", r.output);
    w.field("format", "rdml");
    w.field("rdml_version", "1.3");
    w.field("runs", r.runs);
    w.field("reactions", r.reactions);
    w.field("data_elements", r.data_elements);
    w.field("cq_values", r.cq_values);
    w.field("amplification_points", r.amplification_points);
    w.field("melt_points", r.melt_points);
    w.field("samples", r.samples);
    w.field("targets", r.targets);
    w.field("dyes", r.dyes);
    w.field("bytes_written", r.bytes_written);
    w.field("verified", r.verified);
    w.field("notes", r.notes);
    w.end_object();
    return out;
}

} // namespace tarnwhistle::native::rdml_export
