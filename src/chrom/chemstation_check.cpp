// The check of a ChemStation data set: what the open found about each signal file's structure,
// and every scan record of the spectra files decoded once more.
#include <cmath>

#include <fmt/format.h>

#include "chrom/chemstation_crosscheck.hpp"
#include "chrom/chemstation_dataset.hpp"
#include "chrom/chemstation_spectra.hpp"
#include "chrom/read_span.hpp"
#include "core/error.hpp"

namespace tarnwhistle::chrom {

namespace {

using core::Finding;
using core::Severity;

void check_samples(const ChemStationSignalFile& file, const DecodedBody& body,
                   core::CheckReport& report) {
    const std::string& name = file.name;
    const ChemStationHeader& h = file.header;
    const std::uint64_t n = body.values.size();
    switch (body.end.kind) {
    case EndKind::Complete:
        break;
    case EndKind::FileEnd:
        if (h.encoding == BodyEncoding::DeltaRecords)
            report.push(Finding{Severity::Info, "no_terminator",
                                fmt::format("{}: body ends without the two zero bytes after the "
                                            "last record",
                                            name),
                                std::nullopt});
        break;
    case EndKind::Truncated:
        report.push(
            Finding{Severity::Error, "truncated",
                    fmt::format("{}: body ends inside a value ({} values decoded)", name, n),
                    h.header_len + body.end.position});
        break;
    case EndKind::Invalid:
        report.push(Finding{Severity::Error, "bad_record",
                            fmt::format("{}: {}", name, body.end.message),
                            h.header_len + body.end.position});
        break;
    }
    if (n == 0)
        report.push(Finding{Severity::Warning, "no_samples", fmt::format("{}: no samples", name),
                            std::nullopt});
    if (h.first_time_ms && h.last_time_ms) {
        const double first = *h.first_time_ms;
        const double last = *h.last_time_ms;
        if (last <= first && n >= 2) {
            report.push(Finding{Severity::Warning, "bad_time_range",
                                fmt::format("{}: last retention time {} ms is not after the first "
                                            "{} ms",
                                            name, last, first),
                                std::nullopt});
        } else if (n >= 3) {
            const double d = static_cast<double>(h.version == "81" ? n : n - 1);
            const double interval = (last - first) / d;
            if (std::fabs(interval - std::round(interval)) >= 0.001)
                report.push(Finding{
                    Severity::Info, "time_range_mismatch",
                    fmt::format("{}: {} values over {}\u2013{} ms give a {:.4f} ms interval (not "
                                "a whole number of milliseconds)",
                                name, n, first, last, interval),
                    std::nullopt});
        }
    }
}

core::Result<void> check_records(const core::Fs& fs, const ChemStationSignalFile& file,
                                 const ChemStationRecordIndex& index, core::CheckReport& report) {
    const std::string& name = file.name;
    const ChemStationHeader& h = file.header;
    const std::uint64_t found = index.records.size();
    if (index.end.kind == EndKind::Truncated)
        report.push(Finding{Severity::Error, "truncated",
                            fmt::format("{}: body ends inside scan record {}", name, found),
                            h.header_len + index.end.position});
    if (index.end.kind == EndKind::Invalid)
        report.push(Finding{Severity::Error, "bad_record",
                            fmt::format("{}: scan {}: {}", name, found, index.end.message),
                            h.header_len + index.end.position});
    if (h.declared_records && *h.declared_records != found) {
        const bool short_walk = index.end.kind != EndKind::Complete && found < *h.declared_records;
        report.push(Finding{
            short_walk ? Severity::Error : Severity::Warning,
            short_walk ? "truncated" : "scan_count_mismatch",
            fmt::format("{}: header declares {} scans, {} found", name, *h.declared_records, found),
            std::nullopt});
    }
    if (index.records.empty()) return {};
    auto source = fs.open(file.path);
    if (!source) return core::fail(core::error::io_error(file.path, std::move(source).error()));
    const ChemStationSpectrumRecord& first = index.records.front();
    std::uint64_t grid_changes = 0;
    unsigned failures = 0;
    bool decreasing = false;
    for (std::size_t i = 0; i < index.records.size(); ++i) {
        const ChemStationSpectrumRecord& r = index.records[i];
        if (i > 0 && r.time < index.records[i - 1].time) decreasing = true;
        TW_TRY(bytes, read_span(**source, file.path, r.offset, r.length));
        std::optional<std::string> problem;
        if (h.encoding == BodyEncoding::SpectrumRecords) {
            if (r.first != first.first || r.last != first.last || r.step != first.step)
                ++grid_changes;
            auto points = chemstation_dataset::decode_uv_spectrum(bytes, r.point_count);
            if (!points) problem = points.error();
        } else if (r.length != 28 + 4 * std::uint64_t{r.point_count}) {
            problem = fmt::format("{} bytes for {} pairs", r.length, r.point_count);
        } else if (auto scan = chemstation_dataset::decode_ms_scan(bytes, r.point_count); !scan) {
            problem = scan.error();
        }
        if (problem && failures < 3) {
            ++failures;
            report.push(Finding{Severity::Error, "bad_record",
                                fmt::format("{}: scan {}: {}", name, i, *problem), r.offset});
        }
    }
    if (grid_changes > 0)
        report.push(Finding{Severity::Info, "wavelength_grid_changes",
                            fmt::format("{}: {} scans use a different wavelength range than the "
                                        "first",
                                        name, grid_changes),
                            std::nullopt});
    if (decreasing)
        report.push(Finding{Severity::Warning, "time_not_monotonic",
                            fmt::format("{}: scan times decrease somewhere", name), std::nullopt});
    return {};
}

} // namespace

core::Result<core::CheckReport> ChemStationDataset::check() const {
    core::CheckReport report;
    report.path = content_.name;
    report.format = "chemstation";
    report.checks_performed = {
        "every file: ChemStation version string at byte 0; known versions decoded",
        "header length inside the file",
        ".ch bodies decoded to the end: record tags, escape values, truncation",
        "point count against the header's first/last retention time",
        ".uv/.ms: scan records walked (tag, length) and counted against the header; every record "
        "decoded",
    };
    for (const ChemStationSignalFile& file : content_.signal_files) {
        if (std::holds_alternative<NotDecoded>(file.body)) {
            report.push(Finding{
                Severity::Warning, "unknown_version",
                fmt::format("{}: version {} is not decoded", file.name, file.header.version),
                std::nullopt});
            continue;
        }
        if (file.header.header_len == 0 || file.header.header_len > file.size) {
            report.push(Finding{Severity::Error, "bad_header_length",
                                fmt::format("{}: header length {} does not fit the file ({} bytes)",
                                            file.name, file.header.header_len, file.size),
                                std::nullopt});
            continue;
        }
        if (const auto* decoded = std::get_if<DecodedBody>(&file.body)) {
            check_samples(file, *decoded, report);
        } else {
            TW_CHECK(check_records(*content_.fs, file, std::get<ChemStationRecordIndex>(file.body),
                                   report));
        }
    }
    if (!content_.vendor_tables.empty()) {
        report.checks_performed.emplace_back("vendor peak reports: retention time on our signal's "
                                             "local maximum, height within 10 %");
        cross_check_reports(*this, report);
    }
    return report;
}

core::Result<core::CheckReport> ChemStationDataset::check_structure() const {
    return check();
}

} // namespace tarnwhistle::chrom
