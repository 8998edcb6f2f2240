#include "mzml/container_dataset.hpp"

namespace tarnwhistle::mzml {

core::Result<core::FileInfo> ContainerDataset::info() const {
    TW_TRY(info, inner_->info());
    info.path = facts_.name;
    info.size_bytes = facts_.size;
    if (facts_.format_override) info.format = *facts_.format_override;
    const std::string key(facts_.facts_key);
    for (auto& run : info.spectra)
        run.extra[key] = facts_.facts;
    for (auto& trace : info.traces)
        trace.extra[key] = facts_.facts;
    std::vector<std::string> notes = facts_.notes;
    notes.insert(notes.end(), info.notes.begin(), info.notes.end());
    info.notes = std::move(notes);
    return info;
}

core::Result<core::JsonValue> ContainerDataset::vendor() const {
    TW_TRY(tree, inner_->vendor());
    if (auto* object = tree.as_object()) object->set(std::string(facts_.facts_key), facts_.facts);
    return tree;
}

core::Result<core::CheckReport>
ContainerDataset::adjust(core::Result<core::CheckReport> report) const {
    if (!report) return report;
    report->path = facts_.name;
    if (facts_.format_override) report->format = facts_.format_override->id;
    report->checks_performed.insert(report->checks_performed.end(), facts_.checks.begin(),
                                    facts_.checks.end());
    for (const auto& f : facts_.findings)
        report->push(f);
    return report;
}

} // namespace tarnwhistle::mzml
