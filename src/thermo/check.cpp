#include "thermo/check.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/number_text.hpp"
#include "thermo/packet.hpp"

namespace tarnwhistle::thermo::check {
namespace {

constexpr std::uint64_t kChecksumSpan = 10'485'760;
constexpr std::uint64_t kIndexProblemsListed = 20;
constexpr std::uint64_t kPacketProblemsListed = 10;

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

core::Finding finding(core::Severity s, std::string code, std::string message,
                      std::optional<std::uint64_t> offset = std::nullopt) {
    return {s, std::move(code), std::move(message), offset};
}

std::string shortest_with_point(double v) {
    if (!std::isfinite(v)) return fmt::format("{}", v);
    auto text = core::plain_decimal(v);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

} // namespace

std::uint32_t header_checksum(std::span<const std::uint8_t> data) {
    std::uint32_t a = 0, b = 0;
    std::size_t i = 0;
    while (i < data.size()) {
        // 5552 bytes keep both sums below 2^32 before the modulus.
        const std::size_t end = std::min(data.size(), i + 5552);
        for (; i < end; ++i) {
            a += data[i];
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    return (b << 16) | a;
}

core::Result<core::CheckReport> check_file(const layout::RawFile& f) {
    core::CheckReport report;
    report.path = f.path;
    report.format = std::string(bytes::kFormat);
    if (f.structure_error) {
        report.checks_performed = {"file signature and version",
                                   "header chain, run header and stream addresses"};
        const auto& d = f.structure_error->detail;
        const bool truncated = d.find("truncated") != std::string::npos ||
                               d.find("beyond the end") != std::string::npos;
        report.push(finding(core::Severity::Error, truncated ? "truncated" : "structure_unreadable",
                            d, f.structure_error->offset));
        return report;
    }
    for (const auto& x : f.findings)
        report.push(x);
    report.checks_performed.push_back("file signature and version");

    report.checks_performed.push_back(
        "header checksum (Adler-32 over the first 10 MiB, checksum field zeroed)");
    const auto span = std::min(f.file_length, kChecksumSpan);
    TW_TRY(head, bytes::read_region(*f.source, f.path, 0, span, "checksum span"));
    for (std::size_t i = 148; i < 152 && i < head.size(); ++i)
        head[i] = 0;
    const auto computed = header_checksum(head);
    const auto stored = f.header.created.stamp_value;
    if (computed != stored)
        report.push(finding(core::Severity::Error, "checksum_mismatch",
                            fmt::format("stored header checksum {:08x}, computed {:08x}: the "
                                        "first {} bytes changed after writing",
                                        stored, computed, span),
                            148));

    const auto& rh = f.run_header;
    report.checks_performed.push_back(
        "run header self-address and stream addresses within the file");
    const auto rows = f.scan_index.size();
    if (!(rows == rh.scan_parameter_count &&
          (rows == rh.scan_event_count || f.events_from_method_table)))
        report.push(
            finding(core::Severity::Warning, "count_mismatch",
                    fmt::format("run header: {} scans, {} scan events, {} parameter records", rows,
                                rh.scan_event_count, rh.scan_parameter_count)));

    report.checks_performed.push_back(
        "scan index: sequence numbers, retention-time order, packet bounds");
    std::uint64_t stream_end = f.file_length;
    bool found = false;
    for (auto a : {rh.address, rh.streams.scan_index, rh.streams.instrument_log,
                   rh.streams.error_log, rh.streams.scan_events, rh.streams.scan_parameters})
        if (a > rh.streams.scan_data && (!found || a < stream_end)) stream_end = a, found = true;
    std::uint64_t problems = 0;
    auto problem = [&](core::Finding x, std::uint64_t& counter, std::uint64_t listed) {
        ++counter;
        if (counter <= listed) report.push(std::move(x));
    };
    double previous = -std::numeric_limits<double>::infinity();
    for (std::uint64_t i = 0; i < rows; ++i) {
        const auto& row = f.scan_index[i];
        const auto scan = i + rh.first_scan;
        if (!f.events_from_method_table && row.position != i)
            problem(finding(core::Severity::Error, "index_sequence",
                            fmt::format("index row {} carries position {}", i, row.position)),
                    problems, kIndexProblemsListed);
        if (previous > row.start_time_min)
            problem(finding(core::Severity::Warning, "rt_order",
                            fmt::format("scan {}: retention time decreases", scan)),
                    problems, kIndexProblemsListed);
        previous = row.start_time_min;
        const std::uint64_t length =
            row.packet_type == 15 ? std::uint64_t{row.packet_size} * 8
            : row.packet_type == 24
                ? std::uint64_t{std::max<std::uint32_t>(row.packet_size, 1)} * 28
                : row.packet_size;
        const auto start = sat_add(rh.streams.scan_data, row.packet_offset);
        const auto end = sat_add(start, length);
        if (end > stream_end || end > f.file_length)
            problem(finding(core::Severity::Error, "packet_out_of_bounds",
                            fmt::format("scan {}: packet {}..{} runs past the scan-data stream "
                                        "(ends {}) or the file ({})",
                                        scan, start, end, stream_end, f.file_length),
                            start),
                    problems, kIndexProblemsListed);
        if (f.events_from_method_table && i < f.scan_events.size()) {
            const auto& e = *f.scan_events[i];
            const double lo = e.scan_ranges.empty() ? 0.0 : e.scan_ranges.front().first;
            const double hi = e.scan_ranges.empty() ? 0.0 : e.scan_ranges.back().second;
            const auto differs = [](double a, double b) { return !(std::fabs(a - b) <= 0.05); };
            if (differs(lo, row.low_mz) || differs(hi, row.high_mz))
                problem(
                    finding(core::Severity::Warning, "template_mismatch",
                            fmt::format("scan {}: template {}/{} covers [{}, {}], the index "
                                        "row [{}, {}]",
                                        scan, row.segment, row.event, shortest_with_point(lo),
                                        shortest_with_point(hi), shortest_with_point(row.low_mz),
                                        shortest_with_point(row.high_mz))),
                    problems, kIndexProblemsListed);
        }
    }
    if (problems > kIndexProblemsListed)
        report.push(finding(core::Severity::Error, "more_problems",
                            fmt::format("{} further scan-index problems not listed",
                                        problems - kIndexProblemsListed)));

    report.checks_performed.push_back(
        "scan events decode and end exactly where the per-scan parameters begin");
    if (rh.streams.scan_parameters > rh.streams.scan_events &&
        f.scan_events_end != rh.streams.scan_parameters)
        report.push(finding(core::Severity::Error, "scan_events_length",
                            fmt::format("scan events end at {} but parameters start at {}",
                                        f.scan_events_end, rh.streams.scan_parameters),
                            f.scan_events_end));

    report.checks_performed.push_back("per-scan parameter records fit in the file");
    if (f.scan_parameter_columns) {
        if (const auto width = layout::record_width(*f.scan_parameter_columns)) {
            const auto end = sat_add(rh.streams.scan_parameters, sat_mul(*width, rows));
            if (end > f.file_length)
                report.push(finding(core::Severity::Error, "truncated",
                                    fmt::format("per-scan parameters need {} bytes, file has {} "
                                                "(truncated?)",
                                                end, f.file_length),
                                    rh.streams.scan_parameters));
        }
    }

    report.checks_performed.push_back("instrument log records fill the space before the error log");
    if (f.instrument_log_columns) {
        if (const auto width = layout::record_width(*f.instrument_log_columns)) {
            const auto size = sat_add(4, *width);
            const auto end =
                sat_add(rh.streams.instrument_log, sat_mul(rh.instrument_log_count, size));
            if (end != rh.streams.error_log)
                report.push(
                    finding(core::Severity::Warning, "instrument_log_length",
                            fmt::format("{} log records of {} bytes end at {}, error log "
                                        "starts at {}",
                                        rh.instrument_log_count, size, end, rh.streams.error_log)));
        }
    }

    report.checks_performed.push_back("every scan's packet header agrees with its index size");
    std::uint64_t packet_problems = 0;
    for (std::uint64_t i = 0; i < rows; ++i) {
        const auto& row = f.scan_index[i];
        const auto scan = i + rh.first_scan;
        if (row.packet_type == 15 || row.packet_type == 24) {
            auto p = packet::decode_scan_packet(f, i);
            if (!p)
                problem(finding(core::Severity::Error, "packet_size",
                                core::error::display_error(p.error()),
                                sat_add(rh.streams.scan_data, row.packet_offset)),
                        packet_problems, kPacketProblemsListed);
            continue;
        }
        const auto start = sat_add(rh.streams.scan_data, row.packet_offset);
        if (sat_add(start, 40) > f.file_length) {
            ++packet_problems;
            continue;
        }
        TW_TRY(bytes40, bytes::read_region(*f.source, f.path, start, 40, "packet header"));
        bytes::RawCursor c(bytes40, start);
        std::uint32_t w[8];
        for (auto& x : w) {
            TW_TRY(v, c.read_u32());
            x = v;
        }
        const std::uint64_t r = w[0] >= 2 && w[0] <= 64 ? 2 * std::uint64_t{w[0]} - 2 : 0;
        std::uint64_t sum = r;
        for (int k = 1; k < 8; ++k)
            if (k != 3) sum += w[k];
        const auto described = 40 + 4 * sum;
        if (described != row.packet_size)
            problem(finding(core::Severity::Error, "packet_size",
                            fmt::format("scan {}: packet header describes {} bytes, index says {}",
                                        scan, described, row.packet_size),
                            start),
                    packet_problems, kPacketProblemsListed);
    }
    if (packet_problems > kPacketProblemsListed)
        report.push(finding(core::Severity::Error, "more_problems",
                            fmt::format("{} further packet problems not listed",
                                        packet_problems - kPacketProblemsListed)));

    if (!layout::is_validated_version(f.header.file_version))
        report.push(finding(
            core::Severity::Info, "unvalidated_version",
            fmt::format("version {} layouts are inferred, not validated", f.header.file_version)));
    return report;
}

} // namespace tarnwhistle::thermo::check
