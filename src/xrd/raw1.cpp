// The RAW1.01 layout of DIFFRACplus: a 712-byte file header with the user, sample and tube facts,
// then ranges of a variable-length header, a skipped supplementary block and fixed-size records.

#include <fmt/format.h>

#include <bit>
#include <cmath>

#include "core/checked_math.hpp"
#include "core/experiment/setters.hpp"
#include "core/info/values.hpp"
#include "xrd/raw.hpp"

namespace tarnwhistle::xrd::raw {

namespace cj = core::json;
namespace ex = core::experiment;

namespace {

constexpr std::string_view kFormat = "bruker-raw";
constexpr std::uint64_t kHeaderSize = 712;
constexpr std::uint32_t kMaxRanges = 4096;
constexpr std::uint64_t kMaxBlock = 1'048'576;

core::Error corrupt(std::string detail, std::uint64_t offset) {
    return core::error::corrupt_error(kFormat, std::move(detail), offset);
}

std::string scan_type_name(std::uint32_t code) {
    switch (code) {
    case 0:
        return "locked coupled";
    case 1:
        return "unlocked coupled";
    case 2:
        return "detector scan";
    default:
        return fmt::format("scan type {}", code);
    }
}

} // namespace

core::Result<std::vector<RawRange>> parse_raw1(Bytes bytes, core::Experiment& e,
                                               cj::Object& header) {
    TW_CHECK(read_slice(bytes, 0, kHeaderSize));
    TW_TRY(count, read_u32(bytes, 12));
    if (count < 1 || count > kMaxRanges)
        return core::fail(corrupt(fmt::format("range count {}", count), 12));
    TW_TRY(date, read_text(bytes, 0x10, 10));
    TW_TRY(time, read_text(bytes, 0x1A, 10));
    TW_TRY(user, read_text(bytes, 0x24, 72));
    TW_TRY(site, read_text(bytes, 0x6C, 218));
    TW_TRY(sample, read_text(bytes, 0x146, 60));
    TW_TRY(anode, read_text(bytes, 0x260, 4));
    TW_TRY(kalpha1, read_f64(bytes, 0x270));
    TW_TRY(kalpha2, read_f64(bytes, 0x278));
    TW_TRY(kbeta, read_f64(bytes, 0x280));
    TW_TRY(ratio, read_f64(bytes, 0x288));
    TW_TRY(radius, read_f32(bytes, 0x234));
    TW_TRY(goniometer, read_u32(bytes, 0x224));
    TW_TRY(stage, read_u32(bytes, 0x228));

    ex::set_text(e, "acquisition.operator", user, "RAW1.01 user (0x24)");
    ex::set_text(e, "sample.id", sample, "RAW1.01 sample (0x146)");
    if (const auto ts = parse_date_time(date, time))
        ex::set_text(e, "acquisition.started_at", *ts,
                     "RAW1.01 date and time (0x10, 0x1A; local time)");
    common::set_text_parameter(e, "anode", anode, "RAW1.01 anode (0x260)");
    if (kalpha1 > 0) {
        ex::set_method_parameter(e, "wavelength_kalpha1", "\u00c5", "RAW1.01 K\u03b11 (0x270)",
                                 kalpha1);
        ex::set_method_parameter(e, "wavelength_kalpha2", "\u00c5", "RAW1.01 K\u03b12 (0x278)",
                                 kalpha2);
        ex::set_method_parameter(e, "wavelength_kbeta", "\u00c5", "RAW1.01 K\u03b2 (0x280)", kbeta);
        common::set_number_parameter(e, "kalpha2_kalpha1_ratio",
                                     "RAW1.01 K\u03b12/K\u03b11 (0x288)", ratio);
    }
    if (radius > 0)
        ex::set_method_parameter(e, "goniometer_radius", "mm", "RAW1.01 goniometer radius (0x234)",
                                 radius);
    header.push_back("date", cj::Value(date));
    header.push_back("time", cj::Value(time));
    header.push_back("user", cj::Value(user));
    header.push_back("site", cj::Value(site));
    header.push_back("sample", cj::Value(sample));
    header.push_back("anode", cj::Value(anode));
    cj::Object waves;
    waves.push_back("kalpha1", core::info::json_number(kalpha1));
    waves.push_back("kalpha2", core::info::json_number(kalpha2));
    waves.push_back("kbeta", core::info::json_number(kbeta));
    waves.push_back("ratio", core::info::json_number(ratio));
    header.push_back("wavelengths_angstrom", cj::Value(std::move(waves)));
    header.push_back("goniometer_code", cj::Value(static_cast<std::uint64_t>(goniometer)));
    header.push_back("stage_code", cj::Value(static_cast<std::uint64_t>(stage)));

    std::vector<RawRange> ranges;
    std::uint64_t p = kHeaderSize;
    for (std::uint32_t n = 1; n <= count; ++n) {
        TW_TRY(h, read_u32(bytes, p));
        if (h < 260 || h > kMaxBlock)
            return core::fail(corrupt(fmt::format("range {} header size {}", n, h), p));
        TW_CHECK(read_slice(bytes, p, h));
        TW_TRY(points, read_u32(bytes, p + 4));
        TW_TRY(start_theta, read_f64(bytes, p + 8));
        TW_TRY(start, read_f64(bytes, p + 0x10));
        TW_TRY(step, read_f64(bytes, p + 0xB0));
        if (!std::isfinite(start) || !std::isfinite(step))
            return core::fail(corrupt("range start or step is not a finite number", p));
        TW_TRY(code, read_u32(bytes, p + 0xC4));
        TW_TRY(bits, read_u32(bytes, p + 0xF8));
        TW_TRY(record, read_u32(bytes, p + 0xFC));
        TW_TRY(extra, read_u32(bytes, p + 0x100));
        if (record != 4 + 8 * static_cast<std::uint64_t>(std::popcount(bits)))
            return core::fail(corrupt(
                fmt::format("range {}: record size {} disagrees with the varying-parameter bits "
                            "{:#x}",
                            n, record, bits),
                p + 0xFC));
        if (bits >= 2)
            return core::fail(core::error::unsupported_error(
                fmt::format("per-point varying parameters {:#x} other than 2\u03b8", bits),
                "Only ranges whose records hold the intensity and optionally the measured 2\u03b8 "
                "are read.",
                kFormat));
        if (extra > kMaxBlock) return core::fail(corrupt("extra record too long", p + 0x100));
        const auto data_offset = core::checked_add<std::uint64_t>(p, std::uint64_t{h} + extra);
        if (!data_offset) return core::fail(corrupt("offset overflow", p));
        const auto size = core::checked_mul<std::uint64_t>(points, record);
        if (!size) return core::fail(corrupt("range size overflows", p));
        TW_CHECK(read_slice(bytes, *data_offset, *size));
        TW_TRY(step_time, read_f32(bytes, p + 0xC0));
        TW_TRY(kv, read_u32(bytes, p + 0xE0));
        TW_TRY(ma, read_u32(bytes, p + 0xE4));
        TW_TRY(wavelength, read_f64(bytes, p + 0xF0));
        TW_TRY(high_voltage, read_f32(bytes, p + 100));
        TW_TRY(gain, read_f32(bytes, p + 104));
        TW_TRY(lower, read_f32(bytes, p + 108));
        TW_TRY(upper, read_f32(bytes, p + 112));
        RawRange r;
        r.entries.emplace("start_theta", core::info::json_number(start_theta));
        r.entries.emplace("step_time_s", core::info::json_number(step_time));
        r.entries.emplace("scan_type_code", cj::Value(static_cast<std::uint64_t>(code)));
        r.entries.emplace("tube_voltage_kv", cj::Value(static_cast<std::uint64_t>(kv)));
        r.entries.emplace("tube_current_ma", cj::Value(static_cast<std::uint64_t>(ma)));
        r.entries.emplace("range_wavelength_angstrom", core::info::json_number(wavelength));
        cj::Object detector;
        detector.push_back("high_voltage", core::info::json_number(high_voltage));
        detector.push_back("gain", core::info::json_number(gain));
        detector.push_back("lower_discriminator", core::info::json_number(lower));
        detector.push_back("upper_discriminator", core::info::json_number(upper));
        r.entries.emplace("detector", cj::Value(std::move(detector)));
        if (n == 1) {
            ex::set_method_parameter(e, "step_time", "s", "RAW1.01 range step time (+192)",
                                     step_time);
            ex::set_method_parameter(e, "tube_voltage", "kV", "RAW1.01 range kV (+224)", kv);
            ex::set_method_parameter(e, "tube_current", "mA", "RAW1.01 range mA (+228)", ma);
        }
        r.scan_type = scan_type_name(code);
        r.start = start;
        r.step = step;
        r.points = points;
        r.record_size = record;
        r.data_offset = *data_offset;
        r.measured_two_theta = (bits & 1u) != 0;
        ranges.push_back(std::move(r));
        p = *data_offset + *size;
    }
    return ranges;
}

} // namespace tarnwhistle::xrd::raw
