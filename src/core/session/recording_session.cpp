#include "core/session/recording_session.hpp"

#include "core/assurance/features.hpp"
#include "core/assurance/inputs.hpp"

#include <fmt/format.h>

namespace tarnwhistle::core {

namespace {

std::string prefixed(const std::string& name, const std::string& text) {
    return fmt::format("{}: {}", name, text);
}

JsonValue entry_object(const LsEntry& entry) {
    json::Object o;
    o.push_back("kind", entry.kind);
    o.push_back("name", entry.name);
    if (entry.offset) o.push_back("offset", *entry.offset);
    if (entry.size) o.push_back("size", *entry.size);
    if (entry.image) o.push_back("image", *entry.image);
    if (entry.details && !entry.details->is_null()) o.push_back("details", *entry.details);
    return o;
}

} // namespace

Result<JsonValue> RecordingSession::vendor() const {
    json::Array trees;
    trees.reserve(members_.size());
    for (std::size_t i = 0; i < members_.size(); ++i) {
        TW_TRY(tree, members_[i]->vendor());
        json::Object member;
        member.push_back("file", member_names_[i]);
        member.push_back("metadata", std::move(tree));
        trees.emplace_back(std::move(member));
    }
    json::Object out;
    out.push_back("members", std::move(trees));
    return out;
}

ProvenanceMap RecordingSession::provenance() const {
    ProvenanceMap merged;
    for (const DatasetPtr& member : members_) {
        // emplace keeps the evidence of the first member that named the path.
        for (auto& [path, kind] : member->provenance())
            merged.emplace(path, kind);
    }
    return merged;
}

Result<std::vector<LsEntry>> RecordingSession::entries() const {
    std::vector<LsEntry> out;
    out.reserve(members_.size());
    for (std::size_t i = 0; i < members_.size(); ++i) {
        TW_TRY(info, members_[i]->info());
        TW_TRY(listed, members_[i]->entries());
        json::Array inner;
        inner.reserve(listed.size());
        for (const LsEntry& entry : listed)
            inner.push_back(entry_object(entry));
        json::Object details;
        details.push_back("traces", static_cast<std::uint64_t>(info.traces.size()));
        details.push_back("tables", static_cast<std::uint64_t>(info.tables.size()));
        details.push_back("entries", std::move(inner));
        LsEntry entry;
        entry.kind = "file";
        entry.name = member_names_[i];
        entry.size = info.size_bytes;
        entry.details = JsonValue(std::move(details));
        out.push_back(std::move(entry));
    }
    return out;
}

Result<Plane> RecordingSession::read_plane(std::uint32_t, PlaneIndex) const {
    return fail(error::unsupported_error(
        "image planes",
        "A recording session holds sampled signals and event tables: use `tarnwhistle trace` for "
        "signals and `tarnwhistle export --format csv --table N` for tables.",
        format_));
}

Result<CheckReport> RecordingSession::merged_report(bool full) const {
    CheckReport report;
    report.path = info_.path;
    report.format = std::string(format_);
    if (full) {
        report.checks_performed = {
            "every member file checked by its own reader (findings prefixed with the file)",
            "channels combined into one trace share rate, sweep count, sweep lengths and sweep "
            "start stamps"};
    } else {
        report.checks_performed = {"every member file's headers checked by its own reader"};
    }
    for (std::size_t i = 0; i < members_.size(); ++i) {
        TW_TRY(member, full ? members_[i]->check() : members_[i]->check_structure());
        const std::string& name = member_names_[i];
        if (full) {
            for (const std::string& text : member.checks_performed)
                report.checks_performed.push_back(prefixed(name, text));
        }
        for (Finding& finding : member.findings) {
            finding.message = prefixed(name, finding.message);
            report.push(std::move(finding));
        }
    }
    return report;
}

Result<CheckReport> RecordingSession::check() const {
    return merged_report(true);
}

Result<CheckReport> RecordingSession::check_structure() const {
    return merged_report(false);
}

Result<TableSlice> RecordingSession::read_table(std::uint32_t table, std::uint64_t first_row,
                                                std::uint64_t max_rows) const {
    if (table >= table_sources_.size()) {
        return fail(error::usage_error(fmt::format("table {} out of range (session has {} tables)",
                                                   table, table_sources_.size())));
    }
    const auto [member, own] = table_sources_[table];
    TW_TRY(slice, members_[member]->read_table(own, first_row, max_rows));
    slice.table = table;
    return slice;
}

Result<TraceSlice> RecordingSession::read_trace(std::uint32_t trace, std::uint32_t sweep,
                                                std::uint64_t first_sample,
                                                std::uint64_t max_samples) const {
    if (trace >= trace_sources_.size()) {
        return fail(error::usage_error(fmt::format("trace {} out of range (session has {} traces)",
                                                   trace, trace_sources_.size())));
    }
    TraceSlice out;
    out.trace = trace;
    out.sweep = sweep;
    out.first_sample = first_sample;
    std::optional<std::size_t> reference;
    for (const auto& [member, own] : trace_sources_[trace]) {
        TW_TRY(slice, members_[member]->read_trace(own, sweep, first_sample, max_samples));
        for (std::vector<double>& channel : slice.channels) {
            if (!reference) reference = channel.size();
            if (channel.size() != *reference) {
                return fail(error::corrupt_error(
                    format_,
                    fmt::format("{}: {} samples where the other files of the trace gave {}",
                                member_names_[member], channel.size(), *reference)));
            }
            out.channels.push_back(std::move(channel));
        }
    }
    return out;
}

VariantFeatures RecordingSession::variant_features() const {
    VariantFeatures merged;
    for (const DatasetPtr& member : members_) {
        if (assurance_.merge_features)
            assurance_.merge_features(merged, member->variant_features());
        else
            assurance::merge_features(merged, member->variant_features());
    }
    return merged;
}

std::optional<Assurance> RecordingSession::assurance() const {
    if (!assurance_.assess) return assurance::dataset_assurance(*this);
    return assurance_.assess(*this);
}

} // namespace tarnwhistle::core
