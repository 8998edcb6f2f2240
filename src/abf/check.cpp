// The ABF check: the parse findings, then what the parsed layout says about the file's regions,
// data size, scaling factors, channel names and tags. It never reads the file again.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "abf/dataset.hpp"
#include "core/checked_math.hpp"

namespace tarnwhistle::abf::dataset {

using core::Finding;
using core::Severity;

namespace {

bool unusable(float v) {
    return v == 0.0F || !std::isfinite(v);
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    return core::checked_mul(a, b).value_or(UINT64_MAX);
}

} // namespace

core::CheckReport check_file(const file::AbfFile& f, const std::string& path) {
    core::CheckReport report;
    report.path = path;
    report.format = "abf";
    const bool abf1 = f.generation == file::Generation::Abf1;
    report.checks_performed = {
        "signature (`ABF ` / `ABF2`), version, operation mode, sample format and interval",
        abf1 ? "ABF 1 header length (2048 or 6144 bytes) inside the file; data, synch array and "
               "tag regions inside the file"
             : "ABF 2 section map: every section lies inside the file; required sections "
               "(protocol, ADC, data) present",
        "data size: samples = channels × sweeps × samples per sweep (or the synch-array "
        "lengths), and the data region ends inside the file",
        "per-channel scaling factors finite and non-zero; channel names and units present",
        "tags fall inside the recording",
    };
    for (const Finding& x : f.findings)
        report.push(x);

    for (const auto& s : f.sections) {
        if (s.name == "header" || s.byte_len == 0) continue;
        const std::uint64_t end = core::saturating_add(s.offset, s.byte_len);
        if (end <= f.file_length) continue;
        const bool starts_inside = s.offset < f.file_length;
        report.push({Severity::Error, starts_inside ? "truncated" : "section_out_of_bounds",
                     fmt::format("section {} (bytes {}..{}) {} ({} bytes)", s.name, s.offset, end,
                                 starts_inside ? "is cut off by the end of the file"
                                               : "starts past the end of the file",
                                 f.file_length),
                     s.offset});
    }
    if (abf1 && f.data_start < f.header_length) {
        report.push({Severity::Error, "bad_offset",
                     fmt::format("data starts at byte {} inside the {}-byte header", f.data_start,
                                 f.header_length),
                     std::nullopt});
    }
    const std::uint64_t size = f.sample_size();
    const std::uint64_t need = saturating_mul(f.sample_count, size);
    if (core::saturating_add(f.data_start, need) > f.file_length) {
        const std::uint64_t available =
            f.data_start < f.file_length ? (f.file_length - f.data_start) / size : 0;
        const std::uint64_t missing = f.sample_count > available ? f.sample_count - available : 0;
        const double percent = static_cast<double>(missing) * 100.0 /
                               static_cast<double>(std::max<std::uint64_t>(f.sample_count, 1));
        report.push(
            {Severity::Error, "truncated",
             fmt::format("the header declares {} samples ({} bytes from byte {}) but the "
                         "file ends at byte {}: {} samples ({:.1f}%) are missing",
                         f.sample_count, need, f.data_start, f.file_length, missing, percent),
             f.file_length});
    }
    std::uint64_t frames = 0;
    for (const auto& s : f.sweeps)
        frames = core::saturating_add(frames, s.frames);
    const std::uint64_t covered = saturating_mul(frames, f.channels.size());
    const bool layout_noted = std::any_of(f.findings.begin(), f.findings.end(), [](const auto& x) {
        return x.code == "partial_sample_group" || x.code == "sweep_length_mismatch" ||
               x.code == "synch_length_mismatch";
    });
    if (covered != f.sample_count && !layout_noted) {
        report.push({Severity::Warning, "data_length_mismatch",
                     fmt::format("{} sweeps × {} channels cover {} of the {} samples in the data",
                                 f.sweeps.size(), f.channels.size(), covered, f.sample_count),
                     std::nullopt});
    }
    if (f.sample_count == 0) {
        report.push({Severity::Warning, "no_samples", "the data section is empty", std::nullopt});
    }
    if (f.declared_sweeps > 0 && !f.synch_array.empty() &&
        static_cast<std::int64_t>(f.synch_array.size()) != f.declared_sweeps &&
        f.mode != file::OperationMode::GapFree) {
        report.push({Severity::Info, "synch_count_mismatch",
                     fmt::format("the synch array has {} entries for {} sweeps",
                                 f.synch_array.size(), f.declared_sweeps),
                     std::nullopt});
    }
    if (f.sample_format == file::SampleFormat::Int16) {
        if (unusable(f.adc_range_v) || f.adc_resolution < 1) {
            report.push({Severity::Error, "bad_scaling",
                         fmt::format("ADC range {} V / resolution {} cannot scale samples",
                                     fmt::format("{}", f.adc_range_v), f.adc_resolution),
                         std::nullopt});
        }
        for (const auto& ch : f.channels) {
            std::vector<std::string> bad;
            if (unusable(ch.instrument_scale)) bad.emplace_back("instrument_scale");
            if (unusable(ch.signal_gain)) bad.emplace_back("signal_gain");
            if (unusable(ch.programmable_gain)) bad.emplace_back("programmable_gain");
            if (bad.empty() && (!std::isfinite(ch.scale) || !std::isfinite(ch.offset))) {
                bad.emplace_back("offset");
            }
            if (!bad.empty()) {
                report.push({Severity::Warning, "bad_scaling",
                             fmt::format("channel {} ({}): {} unusable; scaled values are not "
                                         "finite",
                                         ch.position, ch.name, fmt::join(bad, ", ")),
                             std::nullopt});
            }
        }
    }
    for (const auto& ch : f.channels) {
        if (ch.name.empty()) {
            report.push(
                {Severity::Info, "unnamed_channel",
                 fmt::format("channel {} has no name (reported as ch{})", ch.position, ch.position),
                 std::nullopt});
        }
    }
    double duration = 0.0;
    if (f.sample_rate_hz > 0.0 && !f.sweeps.empty()) {
        const auto& last = f.sweeps.back();
        duration = last.start_s.value_or(0.0) + static_cast<double>(last.frames) / f.sample_rate_hz;
    }
    for (const auto& tag : f.tags) {
        if (tag.time_s < 0.0 || (duration > 0.0 && tag.time_s > duration * 1.01 + 1.0)) {
            report.push({Severity::Warning, "tag_outside_recording",
                         fmt::format("tag \"{}\" at {:.3f} s lies outside the recording "
                                     "(0..{:.3f} s)",
                                     tag.comment, tag.time_s, duration),
                         std::nullopt});
        }
    }
    return report;
}

} // namespace tarnwhistle::abf::dataset
