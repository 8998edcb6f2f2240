// The check of an OpenLab CDS injection: the container re-read member by member, the ChemStation
// check over every spectra part, the decoded parts against their manifest entries and the
// vendor's peak limits against the signals they belong to.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "chrom/openlab_dataset.hpp"
#include "core/error.hpp"
#include "core/number_text.hpp"
#include "core/source/lossy_utf8.hpp"
#include "core/zip/archive.hpp"

namespace tarnwhistle::chrom::openlab_dataset {

namespace {

using core::Finding;
using core::Severity;

void add(core::CheckReport& report, Severity severity, std::string code, std::string message) {
    report.push(Finding{severity, std::move(code), std::move(message), std::nullopt});
}

core::Result<void> check_spectra(const OpenLabDataset& ds, core::CheckReport& report) {
    const auto& parts = ds.injection.parts;
    const auto& spectra = ds.injection.spectra;
    for (std::size_t j = 0; j < spectra.size(); ++j) {
        const auto part = std::find_if(parts.begin(), parts.end(), [&](const SignalPart& p) {
            const auto* s = std::get_if<PartSpectra>(&p.content);
            return s && s->index == j;
        });
        const std::string name = part == parts.end() ? std::string() : part->signal.channel_name;
        TW_TRY(inner, spectra[j]->check());
        for (Finding& f : inner.findings) {
            f.message = fmt::format("spectra {}: {}", name, f.message);
            report.push(std::move(f));
        }
        auto info = spectra[j]->info();
        if (!info || info->traces.empty() || part == parts.end() || !part->signal.number_of_records)
            continue;
        const std::uint64_t held = info->traces.front().sample_count;
        if (held != *part->signal.number_of_records)
            add(report, Severity::Warning, "record_count_mismatch",
                fmt::format("spectra {}: the part holds {} spectra, the manifest declares {}", name,
                            held, *part->signal.number_of_records));
    }
    if (!spectra.empty())
        report.checks_performed.push_back(
            fmt::format("{} spectra part(s): every record decoded (ChemStation .uv layout, tag 67 "
                        "or 70) and counted against the manifest's NumberOfRecords",
                        spectra.size()));
    return {};
}

void check_part(const SignalPart& part, core::CheckReport& report) {
    const std::string& channel = part.signal.channel_name;
    if (const auto* body = std::get_if<DecodedBody>(&part.content)) {
        if (body->end.kind == EndKind::Invalid)
            add(report, Severity::Error, "bad_record",
                fmt::format("{}: {} at body byte {}", channel, body->end.message,
                            body->end.position));
        else if (body->end.kind == EndKind::Truncated)
            add(report, Severity::Error, "truncated",
                fmt::format("{}: body ends inside a value ({} values decoded) at body byte {}",
                            channel, body->values.size(), body->end.position));
    } else if (const auto* curve = std::get_if<InstrumentCurve>(&part.content)) {
        if (curve->end.kind == EndKind::Truncated)
            add(report, Severity::Error, "truncated",
                fmt::format("{}: body ends inside a sample at body byte {}", channel,
                            curve->end.position));
        const auto& t = curve->times_ms;
        for (std::size_t k = 1; k < t.size(); ++k)
            if (!(t[k] > t[k - 1])) {
                add(report, Severity::Warning, "time_not_increasing",
                    fmt::format("{}: sample times do not increase", channel));
                break;
            }
    } else if (std::holds_alternative<PartNotDecoded>(part.content)) {
        const std::string_view encoding = part.signal.encoding;
        const std::size_t slash = encoding.rfind('/');
        const std::string_view kind =
            slash == std::string_view::npos ? encoding : encoding.substr(slash + 1);
        add(report, Severity::Info, "not_decoded",
            fmt::format("{}: {} parts are listed, not decoded", channel, kind));
        return;
    } else if (std::holds_alternative<PartMissing>(part.content)) {
        add(report, Severity::Warning, "missing_part",
            fmt::format("{}: the manifest lists trace {} but the container has no part for it",
                        channel, part.signal.trace_id));
        return;
    } else {
        return;
    }
    const std::size_t count = stored_value_count(part.content);
    if (part.signal.number_of_values && *part.signal.number_of_values != count)
        add(report, Severity::Warning, "value_count_mismatch",
            fmt::format("{}: the part holds {} values, the manifest declares {}", channel, count,
                        *part.signal.number_of_values));
    if (count == 0)
        add(report, Severity::Warning, "no_samples", fmt::format("{}: no samples", channel));
    if (part.signal.slope && part.header) {
        const double slope = *part.signal.slope;
        const double scale = part.header->scale;
        if (std::abs(slope - scale) > std::max(std::abs(slope), 1e-300) * 1e-9)
            add(report, Severity::Warning, "scale_mismatch",
                fmt::format("{}: header scale {} differs from the manifest slope {}", channel,
                            core::plain_decimal(scale), core::plain_decimal(slope)));
    }
}

void check_peak_limits(const OpenLabDataset& ds, core::CheckReport& report) {
    const auto exposed = exposed_signals(ds.injection.parts);
    for (const ResultPeakRow& row : ds.peak_rows) {
        if (!row.trace || *row.trace >= exposed.size()) continue;
        const SignalPart& part = ds.injection.parts[exposed[*row.trace]];
        if (!part.header || !part.header->first_time_ms || !part.header->last_time_ms) continue;
        const std::uint64_t count = stored_value_count(part.content);
        const std::uint64_t n = part.header->version == "81" ? count : (count == 0 ? 0 : count - 1);
        const double first = *part.header->first_time_ms;
        const double header_last = *part.header->last_time_ms;
        if (n == 0 || header_last <= first) continue;
        const double last = first + (header_last - first) / static_cast<double>(n) *
                                        static_cast<double>(count == 0 ? 0 : count - 1);
        const auto outside = [&](const std::optional<double>& minutes) {
            if (!minutes) return false;
            const double ms = *minutes * 60000.0;
            return !(ms >= first - 1.0 && ms <= last + 1.0);
        };
        if (outside(row.peak.start_min) || outside(row.peak.end_min))
            add(report, Severity::Warning, "peak_outside_signal",
                fmt::format("{}: vendor peak at {:.3f} min has limits outside the signal's "
                            "{:.3f}\u2013{:.3f} min",
                            row.signal, row.peak.rt_min, first / 60000.0, last / 60000.0));
    }
}

} // namespace

core::Result<core::CheckReport> check(const OpenLabDataset& ds) {
    core::CheckReport report;
    report.path = core::source::lossy_utf8(ds.path);
    report.format = "openlab-cds";
    report.checks_performed = {
        "container: zip central directory; every member inflated and checked against its CRC-32",
        "manifest (injection.acmd) parsed; every listed signal matched to its part",
        "signal parts: header, body decoded to the end, value count against the manifest, scale "
        "against the manifest's slope",
        "instrument curves: whole 16-byte samples, times increasing",
    };
    TW_CHECK(check_spectra(ds, report));
    report.checks_performed.emplace_back("result package (.rx): results document parsed, peaks "
                                         "matched to signals, peak limits inside the signal's "
                                         "time range");
    if (ds.injection.container_path) {
        TW_TRY(archive,
               core::zip::ZipArchive::open(*ds.fs, *ds.injection.container_path, "openlab-cds"));
        for (const core::zip::ZipMember& member : archive.members())
            if (auto read = archive.read(member); !read)
                add(report, Severity::Error, "bad_member",
                    fmt::format("{}: {}", member.name, core::error::display_error(read.error())));
    }
    for (const SignalPart& part : ds.injection.parts)
        check_part(part, report);
    if (ds.result_error) add(report, Severity::Error, "bad_results", *ds.result_error);
    if (ds.acaml && !ds.peak_rows.empty()) {
        if (ds.association == Association::Unmapped)
            add(report, Severity::Info, "results_unmapped",
                "the vendor peaks could not be matched to a signal of the container");
        check_peak_limits(ds, report);
    }
    return report;
}

} // namespace tarnwhistle::chrom::openlab_dataset
