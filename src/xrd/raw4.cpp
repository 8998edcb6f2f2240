// The RAW4.00 layout of DIFFRAC.SUITE: a 61-byte file header, then a stream of typed records —
// text records, instrument records and range headers, each range followed by its drive records
// and its data records.

#include <fmt/format.h>

#include <cmath>

#include "core/checked_math.hpp"
#include "core/experiment/setters.hpp"
#include "core/info/values.hpp"
#include "core/text/utf8_decode.hpp"
#include "core/text/white_space.hpp"
#include "xrd/raw.hpp"

namespace tarnwhistle::xrd::raw {

namespace cj = core::json;
namespace ex = core::experiment;

namespace {

constexpr std::string_view kFormat = "bruker-raw";
constexpr std::uint64_t kHeaderSize = 61;
constexpr std::uint64_t kRangeHeader = 160;
constexpr std::size_t kMaxRanges = 4096;
constexpr std::uint64_t kMaxDriveBlock = 1'048'576;

core::Error corrupt(std::string detail, std::uint64_t offset) {
    return core::error::corrupt_error(kFormat, std::move(detail), offset);
}

// A text record's value: invalid sequences replaced, trailing NUL/LF/CR dropped, trimmed.
std::string record_value(Bytes value) {
    std::string text = core::text::well_formed_utf8(
        std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return std::string(core::text::trim_white_space(text));
}

struct Walk {
    Bytes bytes;
    core::Experiment& e;
    cj::Object& header;
    cj::Object text_records{};
    std::vector<RawRange> ranges{};

    core::Result<std::uint64_t> range(std::uint64_t p) {
        if (ranges.size() >= kMaxRanges) return core::fail(corrupt("too many ranges", p));
        TW_CHECK(read_slice(bytes, p, kRangeHeader));
        TW_TRY(scan_type, read_text(bytes, p + 0x20, 24));
        TW_TRY(start, read_f64(bytes, p + 0x48));
        TW_TRY(step, read_f64(bytes, p + 0x50));
        if (!std::isfinite(start) || !std::isfinite(step))
            return core::fail(corrupt("range start or step is not a finite number", p));
        TW_TRY(points, read_u32(bytes, p + 0x58));
        TW_TRY(record, read_u32(bytes, p + 0x88));
        TW_TRY(drive_bytes, read_u32(bytes, p + 0x8C));
        if (record != 4 && record != 8)
            return core::fail(core::error::unsupported_error(
                fmt::format("RAW4.00 data records of {} bytes", record),
                "Only ranges whose records hold a float32 intensity (4 bytes, or 8 with a second "
                "value) are read.",
                kFormat));
        if (drive_bytes > kMaxDriveBlock)
            return core::fail(corrupt("drive records too long", p + 0x8C));
        TW_CHECK(read_slice(bytes, p + kRangeHeader, drive_bytes));
        const std::uint64_t data_offset = p + kRangeHeader + drive_bytes;
        const auto size = core::checked_mul<std::uint64_t>(points, record);
        if (!size) return core::fail(corrupt("range size overflows", p));
        TW_CHECK(read_slice(bytes, data_offset, *size));

        cj::Array drives;
        std::vector<std::string> candidates;
        for (std::uint64_t q = p + kRangeHeader; q + 8 <= data_offset;) {
            TW_TRY(kind, read_u32(bytes, q));
            TW_TRY(length, read_u32(bytes, q + 4));
            if (length < 8 || length > data_offset - q)
                return core::fail(corrupt(
                    fmt::format("drive record of kind {} declares length {}", kind, length), q));
            if (kind == 50 && length >= 64) {
                TW_TRY(flag, read_u32(bytes, q + 8));
                TW_TRY(name, read_text(bytes, q + 12, 24));
                TW_TRY(position, read_f64(bytes, q + 0x38));
                cj::Object drive;
                drive.push_back("name", cj::Value(name));
                drive.push_back("flag", cj::Value(static_cast<std::uint64_t>(flag)));
                drive.push_back("position", core::info::json_number(position));
                drives.emplace_back(std::move(drive));
                if (flag != 0 && std::fabs(position - start) <= std::fabs(start) * 1e-5 + 1e-6)
                    candidates.push_back(std::move(name));
            }
            q += length;
        }
        TW_TRY(kv, read_f32(bytes, p + 0x64));
        TW_TRY(ma, read_f32(bytes, p + 0x68));
        TW_TRY(wavelength, read_f64(bytes, p + 0x70));
        RawRange r;
        r.entries.emplace("scan_type", cj::Value(scan_type));
        r.entries.emplace("drives", cj::Value(std::move(drives)));
        r.entries.emplace("tube_voltage_kv", core::info::json_number(kv));
        r.entries.emplace("tube_current_ma", core::info::json_number(ma));
        r.entries.emplace("range_wavelength_angstrom", core::info::json_number(wavelength));
        if (ranges.empty()) {
            ex::set_method_parameter(e, "tube_voltage", "kV", "RAW4.00 range header (+100)", kv);
            ex::set_method_parameter(e, "tube_current", "mA", "RAW4.00 range header (+104)", ma);
        }
        if (candidates.size() == 1) r.scanned_drive = std::move(candidates.front());
        r.scan_type = std::move(scan_type);
        r.start = start;
        r.step = step;
        r.points = points;
        r.record_size = record;
        r.data_offset = data_offset;
        ranges.push_back(std::move(r));
        return data_offset + *size;
    }

    core::Result<void> instrument(std::uint64_t p) {
        TW_TRY(anode, read_text(bytes, p + 0x74, 4));
        TW_TRY(average, read_f64(bytes, p + 0x48));
        TW_TRY(kalpha1, read_f64(bytes, p + 0x50));
        TW_TRY(kalpha2, read_f64(bytes, p + 0x58));
        TW_TRY(kbeta, read_f64(bytes, p + 0x60));
        TW_TRY(ratio, read_f64(bytes, p + 0x68));
        common::set_text_parameter(e, "anode", anode, "RAW4.00 instrument record (kind 30, +0x74)");
        if (kalpha1 > 0) {
            ex::set_method_parameter(e, "wavelength_kalpha1", "\u00c5",
                                     "RAW4.00 instrument record (+0x50)", kalpha1);
            ex::set_method_parameter(e, "wavelength_kalpha2", "\u00c5",
                                     "RAW4.00 instrument record (+0x58)", kalpha2);
            ex::set_method_parameter(e, "wavelength_kbeta", "\u00c5",
                                     "RAW4.00 instrument record (+0x60)", kbeta);
            common::set_number_parameter(e, "kalpha2_kalpha1_ratio",
                                         "RAW4.00 instrument record (+0x68)", ratio);
        }
        header.set("anode", cj::Value(anode));
        cj::Object waves;
        waves.push_back("kalpha_average", core::info::json_number(average));
        waves.push_back("kalpha1", core::info::json_number(kalpha1));
        waves.push_back("kalpha2", core::info::json_number(kalpha2));
        waves.push_back("kbeta", core::info::json_number(kbeta));
        waves.push_back("ratio", core::info::json_number(ratio));
        header.set("wavelengths_angstrom", cj::Value(std::move(waves)));
        return {};
    }
};

} // namespace

core::Result<std::vector<RawRange>> parse_raw4(Bytes bytes, core::Experiment& e,
                                               cj::Object& header) {
    TW_CHECK(read_slice(bytes, 0, kHeaderSize));
    TW_TRY(date, read_text(bytes, 12, 12));
    TW_TRY(time, read_text(bytes, 24, 12));
    if (const auto ts = parse_date_time(date, time))
        ex::set_text(e, "acquisition.started_at", *ts,
                     "RAW4.00 date and time (0x0C, 0x18; local time)");
    header.push_back("date", cj::Value(date));
    header.push_back("time", cj::Value(time));

    Walk walk{bytes, e, header};
    std::uint64_t p = kHeaderSize;
    while (p < bytes.size()) {
        const std::uint64_t left = bytes.size() - p;
        if (left < 8) {
            bool zeros = true;
            for (std::uint64_t i = p; i < bytes.size(); ++i)
                zeros = zeros && bytes[static_cast<std::size_t>(i)] == 0;
            if (zeros) break;
        }
        TW_TRY(kind, read_u32(bytes, p));
        if (kind == 0 || kind == 160) {
            TW_TRY(next, walk.range(p));
            p = next;
            continue;
        }
        TW_TRY(length, read_u32(bytes, p + 4));
        if (length < 8 || length > left)
            return core::fail(
                corrupt(fmt::format("record of kind {} declares length {}", kind, length), p));
        if (kind == 10 && length >= 36) {
            TW_TRY(name, read_text(bytes, p + 12, 24));
            TW_TRY(value, read_slice(bytes, p + 36, length - 36));
            walk.text_records.set(std::move(name), cj::Value(record_value(value)));
        } else if (kind == 30 && length >= 120) {
            TW_CHECK(walk.instrument(p));
        }
        p += length;
    }
    static constexpr std::pair<std::string_view, std::string_view> kFacts[] = {
        {"USER", "acquisition.operator"},
        {"SAMPLEID", "sample.id"},
        {"COMMENT", "acquisition.comment"},
        {"CREATOR", "instrument.software"},
        {"CREATOR_VERSION", "instrument.software_version"}};
    for (const auto& [name, path] : kFacts) {
        const cj::Value* v = walk.text_records.find(name);
        if (const std::string* text = v ? v->as_string() : nullptr)
            ex::set_text(e, path, *text, fmt::format("RAW4.00 text record {}", name));
    }
    header.push_back("text_records", cj::Value(std::move(walk.text_records)));
    if (walk.ranges.empty()) return core::fail(corrupt("no measurement range", kHeaderSize));
    return std::move(walk.ranges);
}

} // namespace tarnwhistle::xrd::raw
