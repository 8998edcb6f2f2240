// The qPCR check: the zip container re-read member by member, the reader's notes as findings,
// stored curves whose cycle and value counts differ, and a file without reactions.

#include <fmt/format.h>

#include "core/zip/archive.hpp"
#include "qpcr/dataset.hpp"

namespace tarnwhistle::qpcr::dataset {

core::Result<core::CheckReport> QpcrDataset::check() const {
    using core::Severity;
    core::CheckReport report;
    report.path = request_.path;
    report.format = std::string(format_);
    const auto& content = *content_;
    if (!content.members.empty()) {
        report.checks_performed.push_back("zip central directory and every member's CRC-32");
        TW_TRY(archive, core::zip::ZipArchive::open(*request_.fs, request_.path, format_));
        for (const auto& member : archive.members()) {
            if (member.encrypted) {
                report.push({Severity::Error, "encrypted_member",
                             fmt::format("member {} is encrypted", member.name), std::nullopt});
                continue;
            }
            // One member in memory at a time: its bytes are dropped as soon as they are checked.
            if (auto bytes = archive.read(member); !bytes) {
                report.push({Severity::Error, "member_unreadable",
                             core::error::display_error(bytes.error()), std::nullopt});
            }
        }
    }
    report.checks_performed.push_back("parsed setup, results and curves");
    for (const auto& note : content.document.notes) {
        if (note.find("could not be read") != std::string::npos) {
            report.push({Severity::Error, "part_unreadable", note, std::nullopt});
        } else {
            report.push({Severity::Info, "note", note, std::nullopt});
        }
    }
    report.checks_performed.push_back("curve lengths against the cycle count");
    bool any_reaction = false;
    for (std::size_t r = 0; r < content.document.runs.size(); ++r) {
        const auto& run = content.document.runs[r];
        any_reaction = any_reaction || !run.reactions.empty();
        for (std::size_t i = 0; i < run.reactions.size(); ++i) {
            for (const auto& entry : run.reactions[i].data) {
                if (!entry.amplification) continue;
                const auto n = entry.amplification->cycles.size();
                const auto m = entry.amplification->fluorescence.size();
                if (n == m) continue;
                report.push({Severity::Warning, "curve_length",
                             fmt::format("{} {}: {} cycles but {} values", content.well_names[r][i],
                                         entry.target.value_or("?"), n, m),
                             std::nullopt});
            }
        }
    }
    if (!any_reaction) {
        report.push(
            {Severity::Warning, "no_reactions", "the file holds no reactions", std::nullopt});
    }
    return report;
}

core::Result<core::CheckReport> QpcrDataset::check_structure() const {
    return check();
}

} // namespace tarnwhistle::qpcr::dataset
