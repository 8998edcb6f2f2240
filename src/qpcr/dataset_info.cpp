// What a qPCR data set says about its file: the summary, the vendor tree, where each value comes
// from, and the file's entries (zip members, runs). The plane operations are refused.

#include "core/zip/archive.hpp"
#include "qpcr/dataset.hpp"
#include "qpcr/formats.hpp"

namespace tarnwhistle::qpcr::dataset {

core::Result<core::FileInfo> QpcrDataset::info() const {
    core::FileInfo info;
    info.path = request_.path;
    info.size_bytes = size_;
    info.format = descriptor(format_);
    info.format_version = content_->document.format_version;
    info.tables = table_infos(*content_);
    info.traces.reserve(content_->traces.size());
    for (std::uint32_t i = 0; i < content_->traces.size(); ++i) {
        info.traces.push_back(trace_info(*content_, i));
    }
    info.plane_count = 0;
    info.notes = content_->document.notes;
    return info;
}

core::Result<core::JsonValue> QpcrDataset::vendor() const {
    return content_->document.vendor;
}

core::ProvenanceMap provenance_of(Dialect dialect) {
    using core::EvidenceKind;
    const bool rdml = dialect == Dialect::Rdml;
    const EvidenceKind setup = rdml ? EvidenceKind::Spec : EvidenceKind::Inferred;
    EvidenceKind measured = EvidenceKind::Inferred;
    if (rdml) {
        measured = EvidenceKind::Spec;
    } else if (dialect == Dialect::EdsJson || dialect == Dialect::Rex) {
        measured = EvidenceKind::PriorArt;
    }
    core::ProvenanceMap map;
    const auto column = [](std::string_view name) {
        return "tables[0].columns[name=" + std::string(name) + "]";
    };
    for (const std::string_view name :
         {"well", "row", "col", "target", "sample", "dye", "task", "quantity"}) {
        map.emplace(column(name), setup);
    }
    for (const std::string_view name :
         {"cq", "cq_mean", "cq_sd", "tm", "tm2", "threshold", "baseline_start", "baseline_end",
          "amp_status", "calculated_quantity", "efficiency", "excluded", "cq_confidence", "run",
          "cq_status"}) {
        map.emplace(column(name), measured);
    }
    map.emplace("tables[0].extra.programs", setup);
    if (!rdml) map.emplace("tables[0].extra.instrument", EvidenceKind::Inferred);
    map.emplace("traces[].channels", setup);
    map.emplace("traces[].extra.axis", setup);
    map.emplace("traces[].extra.derivative", EvidenceKind::Inferred);
    return map;
}

core::ProvenanceMap QpcrDataset::provenance() const {
    return provenance_of(content_->document.dialect);
}

core::Result<std::vector<core::LsEntry>> QpcrDataset::entries() const {
    std::vector<core::LsEntry> entries;
    for (const auto& member : content_->members) {
        core::LsEntry entry;
        entry.kind = "member";
        entry.name = member.name;
        entry.size = member.size;
        core::json::Object details;
        details.push_back("compressed_size", core::JsonValue(member.compressed_size));
        details.push_back("encrypted", core::JsonValue(member.encrypted));
        entry.details = core::JsonValue(std::move(details));
        entries.push_back(std::move(entry));
    }
    for (const auto& run : content_->document.runs) {
        core::LsEntry entry;
        entry.kind = "run";
        entry.name = run.name;
        std::uint64_t assays = 0;
        for (const auto& reaction : run.reactions)
            assays += reaction.data.size();
        core::json::Object details;
        details.push_back("rows", core::JsonValue(run.plate_rows));
        details.push_back("columns", core::JsonValue(run.plate_columns));
        details.push_back("wells_used",
                          core::JsonValue(static_cast<std::uint64_t>(run.reactions.size())));
        details.push_back("assays", core::JsonValue(assays));
        entry.details = core::JsonValue(std::move(details));
        entries.push_back(std::move(entry));
    }
    return entries;
}

core::Result<core::Plane> QpcrDataset::read_plane(std::uint32_t, core::PlaneIndex) const {
    return core::fail(core::error::unsupported_error(
        "images",
        "qPCR files hold tables and curves: read them with `table`, `trace` or `analyze qpcr`.",
        format_));
}

} // namespace tarnwhistle::qpcr::dataset
