#include "thermo/layout.hpp"

#include <cmath>
#include <cstring>
#include <map>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/text/utf8_decode.hpp"

namespace tarnwhistle::thermo::layout {
namespace {

using bytes::corrupt;
using bytes::RawCursor;

constexpr std::uint8_t kSignature[18] = {0x01, 0xA1, 'F', 0,   'i', 0,   'n', 0,   'n',
                                         0,    'i',  0,   'g', 0,   'a', 0,   'n', 0};
constexpr std::uint32_t kMaxColumns = 10000;
constexpr std::uint32_t kMaxControllers = 64;

core::Result<AuditStamp> parse_stamp(RawCursor& c) {
    AuditStamp s;
    TW_TRY(time, c.read_u64());
    TW_TRY(account, c.read_fixed_text(50));
    TW_TRY(account_2, c.read_fixed_text(50));
    TW_TRY(value, c.read_u32());
    s.time = time;
    s.account = std::move(account);
    s.account_2 = std::move(account_2);
    s.stamp_value = value;
    return s;
}

core::Result<double> f64(RawCursor& c) {
    return c.read_f64();
}

core::Finding finding(core::Severity severity, std::string code, std::string message,
                      std::optional<std::uint64_t> offset = std::nullopt) {
    return core::Finding{severity, std::move(code), std::move(message), offset};
}

// The bytes from start to end (cut to the span cap), read as one labelled region.
core::Result<std::vector<std::uint8_t>> read_span(const core::Source& source, std::string_view name,
                                                  std::uint64_t start, std::uint64_t end,
                                                  std::string_view label) {
    if (end < start)
        return core::fail(
            corrupt(fmt::format("{}: region end {} precedes its start", label, end), start));
    return bytes::read_region(source, name, start, std::min(end - start, kSpanCap), label);
}

} // namespace

bool is_validated_version(std::uint32_t v) {
    return v == 57 || v == 60 || v == 61 || v == 62 || v == 63 || v == 64 || v == 66;
}

core::Result<FileHeader> parse_file_header(RawCursor& c) {
    TW_TRY(sig, c.take(18));
    if (std::memcmp(sig.data(), kSignature, 18) != 0)
        return core::fail(corrupt("missing the Finnigan file signature", 0));
    FileHeader h;
    TW_CHECK(c.skip(2));
    for (auto& w : h.header_words) {
        TW_TRY(v, c.read_u32());
        w = v;
    }
    TW_TRY(version, c.read_u32());
    h.file_version = version;
    TW_TRY(created, parse_stamp(c));
    TW_TRY(modified, parse_stamp(c));
    h.created = std::move(created);
    h.modified = std::move(modified);
    TW_TRY(value, c.read_u32());
    h.header_value = value;
    TW_CHECK(c.skip(60));
    TW_TRY(text, c.read_fixed_text(1028));
    h.header_text = std::move(text);
    return h;
}

core::Result<SequenceRow> parse_sequence_row(RawCursor& c, std::uint32_t version) {
    SequenceRow r;
    TW_TRY(w0, c.read_u32());
    TW_TRY(row, c.read_u32());
    TW_TRY(w1, c.read_u32());
    r.injection_words[0] = w0;
    r.row_number = row;
    r.injection_words[1] = w1;
    TW_TRY(vial, c.read_fixed_text(12));
    r.vial_label = std::move(vial);
    for (double* d : {&r.injection_volume, &r.sample_weight, &r.sample_volume,
                      &r.internal_standard_amount, &r.dilution_factor}) {
        TW_TRY(v, f64(c));
        *d = v;
    }
    auto texts = [&](int n) -> core::Result<void> {
        for (int i = 0; i < n; ++i) {
            TW_TRY(t, c.read_text());
            r.texts.push_back(std::move(t));
        }
        return {};
    };
    TW_CHECK(texts(13));
    if (version >= 57) {
        TW_CHECK(texts(3));
        TW_TRY(rv, c.read_u32());
        r.row_value = rv;
    }
    if (version >= 60) TW_CHECK(texts(15));
    return r;
}

core::Result<SequenceTail> parse_sequence_tail(RawCursor& c) {
    SequenceTail t;
    for (auto& n : t.numbers) {
        TW_TRY(v, c.read_u32());
        n = v;
    }
    TW_TRY(tray, c.read_text());
    t.tray_description = std::move(tray);
    return t;
}

core::Result<RawInfoBlock> parse_info_block(RawCursor& c, std::uint32_t version) {
    RawInfoBlock b;
    const auto p = c.pos();
    TW_TRY(present, c.read_u32());
    b.method_file_present = present;
    for (auto& t : b.utc_time) {
        TW_TRY(v, c.read_u16());
        t = v;
    }
    TW_CHECK(c.skip(4));
    TW_TRY(data32, c.read_u32());
    TW_TRY(count, c.read_u32());
    TW_CHECK(c.skip(4));
    b.controller_count = count;
    const std::uint32_t n = std::clamp<std::uint32_t>(count, 1, kMaxControllers);
    if (version < 64) {
        b.data_address = data32;
        for (std::uint32_t i = 0; i < n; ++i) {
            ControllerEntry e;
            TW_TRY(type, c.read_u32());
            TW_TRY(number, c.read_u32());
            TW_TRY(address, c.read_u32());
            e.controller_type = type;
            e.controller_number = number;
            e.run_header_address = address;
            b.controllers.push_back(e);
        }
    } else {
        TW_CHECK(c.seek(p + 808));
        TW_TRY(data64, c.read_u64());
        b.data_address = data64;
        for (std::uint32_t i = 0; i < n; ++i) {
            ControllerEntry e;
            TW_TRY(type, c.read_u32());
            TW_TRY(number, c.read_u32());
            TW_TRY(address, c.read_u64());
            e.controller_type = type;
            e.controller_number = number;
            e.run_header_address = address;
            b.controllers.push_back(e);
        }
    }
    TW_CHECK(c.seek(p + (version < 64 ? 804 : version == 64 ? 1840 : 1856)));
    for (int i = 0; i < 6; ++i) {
        TW_TRY(t, c.read_text());
        if (i < 5)
            b.label_headings.push_back(std::move(t));
        else
            b.computer_name = std::move(t);
    }
    b.texts_end = c.absolute();
    return b;
}

std::uint64_t main_run_header_address(const RawInfoBlock& block) {
    for (const auto& e : block.controllers)
        if (e.controller_type == 0) return e.run_header_address;
    return block.controllers.empty() ? 0 : block.controllers.front().run_header_address;
}

std::uint64_t run_header_size(std::uint32_t version) {
    return version < 64 ? 7408 : 7576;
}

core::Result<RunHeader> decode_run_header(RawCursor& c, std::uint32_t version) {
    RunHeader h;
    h.address = c.absolute();
    const auto start = c.pos();
    std::uint32_t w[12];
    for (auto& x : w) {
        TW_TRY(v, c.read_u32());
        x = v;
    }
    h.sample_words[0] = w[0];
    h.sample_words[1] = w[1];
    h.first_scan = w[2];
    h.last_scan = w[3];
    h.instrument_log_count = w[4];
    h.error_log_count = w[5];
    h.streams.scan_index = w[7];
    h.streams.scan_data = w[8];
    h.streams.instrument_log = w[9];
    h.streams.error_log = w[10];
    for (double* d :
         {&h.max_total_ion_current, &h.low_mz, &h.high_mz, &h.start_time_min, &h.end_time_min}) {
        TW_TRY(v, f64(c));
        *d = v;
    }
    TW_CHECK(c.skip(56));
    const std::uint64_t sample_widths[3] = {88, 40, 320};
    for (int i = 0; i < 3; ++i) {
        TW_TRY(t, c.read_fixed_text(sample_widths[i]));
        h.sample_texts[static_cast<std::size_t>(i)] = std::move(t);
    }
    for (std::size_t i = 0; i < 6; ++i) {
        TW_TRY(t, c.read_fixed_text(520));
        h.device_files[i] = std::move(t);
    }
    for (double& d : h.run_values) {
        TW_TRY(v, f64(c));
        d = v;
    }
    for (std::size_t i = 6; i < 13; ++i) {
        TW_TRY(t, c.read_fixed_text(520));
        h.device_files[i] = std::move(t);
    }
    std::uint32_t tail[5];
    for (auto& x : tail) {
        TW_TRY(v, c.read_u32());
        x = v;
    }
    h.streams.scan_events = tail[0];
    h.streams.scan_parameters = tail[1];
    h.scan_event_count = tail[2];
    h.scan_parameter_count = tail[3];
    h.segment_count = tail[4];
    TW_CHECK(c.skip(8));
    TW_TRY(own, c.read_u32());
    h.own_address = own;
    TW_TRY(d0, c.read_u32());
    TW_TRY(d1, c.read_u32());
    h.display_words[0] = d0;
    h.display_words[1] = d1;
    if (version >= 64) {
        std::uint64_t s[5];
        for (auto& x : s) {
            TW_TRY(v, c.read_u64());
            x = v;
        }
        h.streams.scan_index = s[0];
        h.streams.scan_data = s[1];
        h.streams.instrument_log = s[2];
        h.streams.error_log = s[3];
        TW_TRY(ev, c.read_u64());
        TW_TRY(par, c.read_u64());
        h.streams.scan_events = ev;
        h.streams.scan_parameters = par;
        TW_CHECK(c.skip(8));
        TW_TRY(own64, c.read_u64());
        h.own_address = own64;
        TW_CHECK(c.skip(96));
    }
    h.length = c.pos() - start;
    return h;
}

core::Result<InstrumentId> decode_instrument_id(RawCursor& c) {
    InstrumentId id;
    for (auto& w : id.id_words) {
        TW_TRY(v, c.read_u32());
        w = v;
    }
    for (auto& t : id.texts) {
        TW_TRY(v, c.read_text());
        t = std::move(v);
    }
    for (auto& t : id.labels) {
        TW_TRY(v, c.read_text());
        t = std::move(v);
    }
    return id;
}

std::uint64_t scan_count(const RunHeader& h) {
    if (h.first_scan >= 1 && h.first_scan <= h.last_scan)
        return std::uint64_t{h.last_scan} - h.first_scan + 1;
    return 0;
}

std::uint64_t index_row_size(std::uint32_t version) {
    return version < 64 ? 72 : version == 64 ? 80 : 88;
}

core::Result<ScanIndexEntry> decode_index_row(RawCursor& c, std::uint32_t version) {
    const auto start = c.pos();
    ScanIndexEntry r;
    TW_TRY(offset32, c.read_u32());
    TW_TRY(position, c.read_u32());
    TW_TRY(event, c.read_u16());
    TW_TRY(segment, c.read_u16());
    TW_TRY(word, c.read_u32());
    TW_TRY(type, c.read_u32());
    TW_TRY(size, c.read_u32());
    r.packet_offset = offset32;
    r.position = position;
    r.event = event;
    r.segment = segment;
    r.index_word = word;
    r.packet_type = type;
    r.packet_size = size;
    for (double* d : {&r.start_time_min, &r.total_ion_current, &r.base_peak_intensity,
                      &r.base_peak_mz, &r.low_mz, &r.high_mz}) {
        TW_TRY(v, f64(c));
        *d = v;
    }
    if (version >= 64) {
        TW_TRY(offset64, c.read_u64());
        r.packet_offset = offset64;
    }
    TW_CHECK(c.seek(start + index_row_size(version)));
    return r;
}

core::Result<RecordColumns> read_record_columns(RawCursor& c) {
    RecordColumns cols;
    const auto p0 = c.absolute();
    TW_TRY(count, c.read_u32());
    if (count > kMaxColumns)
        return core::fail(corrupt(fmt::format("implausible record column count {}", count), p0));
    cols.columns.reserve(std::min<std::uint64_t>(count, c.remaining() / 12));
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto at = c.absolute();
        TW_TRY(kind, c.read_u32());
        TW_TRY(width, c.read_u32());
        TW_TRY(label, c.read_text());
        if (kind > 13)
            return core::fail(corrupt(fmt::format("unknown record value kind {}", kind), at));
        cols.columns.push_back({std::move(label), kind, width});
    }
    cols.offset = p0;
    return cols;
}

namespace {
std::optional<std::uint64_t> kind_width(const RecordColumn& col) {
    switch (col.kind) {
    case 0:
        return 0;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
        return 1;
    case 6:
    case 7:
        return 2;
    case 8:
    case 9:
    case 10:
        return 4;
    case 11:
        return 8;
    case 12:
        return col.width;
    case 13:
        return std::uint64_t{col.width} * 2;
    default:
        return std::nullopt;
    }
}

core::json::Value finite_or_null(double v) {
    return std::isfinite(v) ? core::json::Value(v) : core::json::Value(nullptr);
}
} // namespace

std::optional<std::uint64_t> record_width(const RecordColumns& columns) {
    std::uint64_t sum = 0;
    for (const auto& col : columns.columns) {
        const auto w = kind_width(col);
        if (!w || sum > UINT64_MAX - *w) return std::nullopt;
        sum += *w;
    }
    return sum;
}

core::Result<Record> decode_record(const RecordColumns& columns, RawCursor& c) {
    Record out;
    out.reserve(columns.columns.size());
    for (const auto& col : columns.columns) {
        core::json::Value v;
        switch (col.kind) {
        case 0:
            continue;
        case 1: {
            TW_TRY(b, c.read_u8());
            v = static_cast<std::int8_t>(b);
            break;
        }
        case 2:
        case 3:
        case 4: {
            TW_TRY(b, c.read_u8());
            v = b != 0;
            break;
        }
        case 5: {
            TW_TRY(b, c.read_u8());
            v = static_cast<std::uint64_t>(b);
            break;
        }
        case 6: {
            TW_TRY(b, c.read_u16());
            v = static_cast<std::int16_t>(b);
            break;
        }
        case 7: {
            TW_TRY(b, c.read_u16());
            v = static_cast<std::uint64_t>(b);
            break;
        }
        case 8: {
            TW_TRY(b, c.read_u32());
            v = static_cast<std::int32_t>(b);
            break;
        }
        case 9: {
            TW_TRY(b, c.read_u32());
            v = static_cast<std::uint64_t>(b);
            break;
        }
        case 10: {
            TW_TRY(b, c.read_f32());
            v = finite_or_null(static_cast<double>(b));
            break;
        }
        case 11: {
            TW_TRY(b, c.read_f64());
            v = finite_or_null(b);
            break;
        }
        case 12: {
            TW_TRY(s, c.take(col.width));
            std::string_view text(reinterpret_cast<const char*>(s.data()), s.size());
            text = text.substr(0, text.find('\0'));
            v = core::text::well_formed_utf8(text);
            break;
        }
        case 13: {
            TW_TRY(t, c.read_fixed_text(std::uint64_t{col.width} * 2));
            v = std::move(t);
            break;
        }
        default:
            return core::fail(
                corrupt(fmt::format("unknown record value kind {} for '{}'", col.kind, col.label),
                        c.absolute()));
        }
        out.emplace_back(col.label, std::move(v));
    }
    return out;
}

bool match_record_label(std::string_view stored, std::string_view name) {
    while (!stored.empty() && stored.back() == ':')
        stored.remove_suffix(1);
    if (stored.size() != name.size()) return false;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch; };
        if (lower(stored[i]) != lower(name[i])) return false;
    }
    return true;
}

core::Result<Record> scan_parameters(const RawFile& file, std::uint64_t index) {
    if (!file.scan_parameter_columns) return Record{};
    const auto width = record_width(*file.scan_parameter_columns);
    if (!width) return Record{};
    const auto& cols = *file.scan_parameter_columns;
    std::uint64_t offset = UINT64_MAX;
    if (*width == 0 || index <= UINT64_MAX / *width) {
        const auto rel = index * *width;
        if (file.run_header.streams.scan_parameters <= UINT64_MAX - rel)
            offset = file.run_header.streams.scan_parameters + rel;
    }
    TW_TRY(data, bytes::read_region(*file.source, file.path, offset, *width, "scan parameters"));
    RawCursor c(data, offset);
    return decode_record(cols, c);
}

namespace {

// Every scan gets its event: from the per-scan stream, or from the template its index row names.
core::Result<void> assign_scan_events(RawFile& f, std::span<const std::uint8_t> stream,
                                      std::uint64_t stream_at, std::uint32_t stream_count) {
    const auto version = f.header.file_version;
    const auto n = f.scan_index.size();
    if (version <= 65 && f.run_header.scan_event_count != 0 && stream_count != n)
        f.findings.push_back(finding(core::Severity::Warning, "scan_event_count",
                                     fmt::format("scan-event stream says {} events, run header "
                                                 "says {} scans",
                                                 stream_count, n),
                                     stream_at));
    RawCursor c(stream, stream_at);
    TW_CHECK(c.skip(4));
    f.scan_events_end = stream_at + 4;
    if (n == 0) return {};
    f.scan_events.reserve(n);
    if (f.run_header.scan_event_count != 0) {
        std::unordered_map<std::string_view, event::EventPtr> seen;
        for (std::uint64_t i = 0; i < n; ++i) {
            const auto from = c.pos();
            auto e = event::decode_scan_event(c, version);
            if (!e)
                return core::fail(corrupt(
                    fmt::format("scan event {}: {}", i + 1, core::error::display_error(e.error())),
                    c.absolute()));
            const std::string_view key(reinterpret_cast<const char*>(stream.data() + from),
                                       static_cast<std::size_t>(c.pos() - from));
            auto [it, inserted] = seen.try_emplace(key, nullptr);
            if (inserted) it->second = std::make_shared<const event::ScanEvent>(std::move(*e));
            f.scan_events.push_back(it->second);
        }
        f.scan_events_end = c.absolute();
        return {};
    }
    f.events_from_method_table = true;
    if (!f.method_table)
        return core::fail(corrupt("the run stores no scan events and its segment/event table "
                                  "could not be read",
                                  stream_at));
    std::map<std::pair<std::uint32_t, std::uint32_t>, event::EventPtr> templates;
    for (const auto& t : f.method_table->templates)
        templates.try_emplace({t.segment, t.event_number}, t.event);
    for (std::uint64_t i = 0; i < n; ++i) {
        const auto& row = f.scan_index[i];
        auto it = templates.find({row.segment, row.event});
        if (it == templates.end())
            return core::fail(corrupt(fmt::format("scan {}: no scan event stored and no template "
                                                  "for segment {} event {}",
                                                  i + 1, row.segment, row.event),
                                      stream_at));
        f.scan_events.push_back(it->second);
    }
    return {};
}

// Bare peak-list scans carry events that state little: read them as centroided MS1 scans over
// the index row's m/z range.
void complete_scan_events(RawFile& f) {
    const auto n = std::min(f.scan_events.size(), f.scan_index.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto& row = f.scan_index[i];
        if (row.packet_type != 15) continue;
        auto e = std::make_shared<event::ScanEvent>(*f.scan_events[i]);
        bool changed = false;
        if (e->preamble.size() > event::kScanData && e->preamble[event::kScanData] >= 2) {
            e->preamble[event::kScanData] = 0;
            changed = true;
        }
        if (e->reactions.empty() && e->preamble.size() > event::kMsOrder &&
            e->preamble[event::kMsOrder] == 0) {
            e->preamble[event::kMsOrder] = 1;
            changed = true;
        }
        if (e->scan_ranges.empty() && row.high_mz > row.low_mz) {
            e->scan_ranges.emplace_back(row.low_mz, row.high_mz);
            changed = true;
        }
        if (changed) {
            f.scan_events[i] = std::move(e);
            ++f.ion_trap_fixups;
        }
    }
}

core::Result<RawFile> full_parse(const core::OpenRequest& request, core::SourcePtr source,
                                 std::uint64_t length) {
    RawFile f;
    f.path = request.path;
    f.fs = request.fs;
    f.source = source;
    f.file_length = length;
    const auto& name = request.path;
    if (length < kFileHeaderSize)
        return core::fail(bytes::past_end_error(0, kFileHeaderSize, length));
    TW_TRY(head,
           bytes::read_region(*source, name, 0, std::min(length, kHeadReadCap), "file start"));
    RawCursor c(head, 0);
    TW_TRY(header, parse_file_header(c));
    const auto version = header.file_version;
    if (version < 57 || version > 66)
        return core::fail(core::error::unsupported_error(
            fmt::format("file version {}", version),
            "Versions 57, 60, 61, 62, 63, 64 and 66 are validated; 58, 59 and 65 are attempted. "
            "Older (LCQ-era) and newer layouts are not decoded.",
            bytes::kFormat));
    f.header = std::move(header);
    TW_CHECK(c.seek(kFileHeaderSize));
    TW_TRY(row, parse_sequence_row(c, version));
    TW_TRY(tail, parse_sequence_tail(c));
    TW_TRY(block, parse_info_block(c, version));
    f.sequence_row = std::move(row);
    f.sequence_tail = std::move(tail);
    f.info_block = std::move(block);
    if (!is_validated_version(version))
        f.findings.push_back(finding(
            core::Severity::Warning, "unvalidated_version",
            fmt::format("file version {} has not been validated against a reference conversion",
                        version)));
    const auto method_start = f.info_block.texts_end;
    if (f.info_block.method_file_present != 0 && f.info_block.data_address > method_start)
        f.method_region = std::pair{method_start, f.info_block.data_address - method_start};

    const auto rh_address = main_run_header_address(f.info_block);
    const auto rh_size = run_header_size(version);
    TW_TRY(rh_bytes, bytes::read_region(*source, name, rh_address, rh_size, "run header"));
    RawCursor rc(rh_bytes, rh_address);
    TW_TRY(run_header, decode_run_header(rc, version));
    f.run_header = std::move(run_header);
    const auto& rh = f.run_header;
    if (rh.own_address != rh_address)
        f.findings.push_back(finding(core::Severity::Error, "run_header_address",
                                     fmt::format("run header at {} records its own address as {}",
                                                 rh_address, rh.own_address),
                                     rh_address));
    const std::pair<const char*, std::uint64_t> addresses[] = {
        {"scan index", rh.streams.scan_index},
        {"scan data", rh.streams.scan_data},
        {"instrument log", rh.streams.instrument_log},
        {"error log", rh.streams.error_log},
        {"scan events", rh.streams.scan_events},
        {"scan parameters", rh.streams.scan_parameters}};
    for (const auto& [label, address] : addresses)
        if (address > length)
            return core::fail(corrupt(fmt::format("{} address {} lies beyond the end of the "
                                                  "{}-byte file (truncated?)",
                                                  label, address, length),
                                      rh_address));
    const auto n = scan_count(rh);

    // Instrument id and the instrument-log columns after it.
    const auto id_start = rh.address + rh.length;
    if (auto span = read_span(*source, name, id_start, rh.streams.instrument_log, "instrument id");
        !span) {
        f.findings.push_back(finding(core::Severity::Warning, "instrument_id",
                                     core::error::display_error(span.error())));
    } else {
        RawCursor ic(*span, id_start);
        auto id = decode_instrument_id(ic);
        if (!id) {
            f.findings.push_back(finding(core::Severity::Warning, "instrument_id",
                                         core::error::display_error(id.error())));
        } else {
            f.instrument_id = std::move(*id);
            if (auto cols = read_record_columns(ic)) {
                if (ic.absolute() != rh.streams.instrument_log)
                    f.findings.push_back(finding(
                        core::Severity::Warning, "instrument_log_header",
                        fmt::format("instrument-log columns end at {} but records start at {}",
                                    ic.absolute(), rh.streams.instrument_log)));
                f.instrument_log_columns = std::move(*cols);
            }
        }
    }

    // Error log, the segment/event table and the scan-parameter columns, one after the other.
    [&] {
        auto record = [&](const char* code, const core::Error& e) {
            f.findings.push_back(
                finding(core::Severity::Warning, code, core::error::display_error(e)));
        };
        auto span =
            read_span(*source, name, rh.streams.error_log, rh.streams.scan_index, "error log");
        if (!span) return record("error_log", span.error());
        RawCursor ec(*span, rh.streams.error_log);
        auto lead = ec.read_u32();
        if (!lead) return record("error_log", lead.error());
        f.error_log_lead_value = *lead;
        for (std::uint32_t i = 0; i < rh.error_log_count; ++i) {
            auto time = ec.read_f32();
            if (!time) return record("error_log", time.error());
            auto message = ec.read_text();
            if (!message) return record("error_log", message.error());
            f.error_log.push_back({*time, std::move(*message)});
        }
        auto table = event::read_method_table(ec, version);
        if (!table) return record("method_table", table.error());
        f.method_table = std::move(*table);
        auto cols = read_record_columns(ec);
        if (!cols) return record("scan_parameter_header", cols.error());
        f.scan_parameter_columns = std::move(*cols);
    }();

    // Scan index: one read of exactly its size.
    const auto row_size = index_row_size(version);
    if (n > UINT64_MAX / row_size) return core::fail(corrupt("scan count overflows", rh.address));
    TW_TRY(index_bytes,
           bytes::read_region(*source, name, rh.streams.scan_index, n * row_size, "scan index"));
    RawCursor xc(index_bytes, rh.streams.scan_index);
    f.scan_index.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        TW_TRY(entry, decode_index_row(xc, version));
        f.scan_index.push_back(entry);
    }

    // Scan events.
    const auto events_end =
        rh.streams.scan_parameters > rh.streams.scan_events ? rh.streams.scan_parameters : length;
    TW_TRY(stream, read_span(*source, name, rh.streams.scan_events, events_end, "scan events"));
    RawCursor sc(stream, rh.streams.scan_events);
    TW_TRY(stream_count, sc.read_u32());
    TW_CHECK(assign_scan_events(f, stream, rh.streams.scan_events, stream_count));
    complete_scan_events(f);
    return f;
}

core::Result<RawFile> header_only(const core::OpenRequest& request, core::SourcePtr source,
                                  std::uint64_t length, StructureError first) {
    TW_TRY(head, bytes::read_region(*source, request.path, 0, std::min(length, kFileHeaderSize),
                                    "file start"));
    RawCursor c(head, 0);
    TW_TRY(header, parse_file_header(c));
    RawFile f;
    f.path = request.path;
    f.fs = request.fs;
    f.source = std::move(source);
    f.file_length = length;
    f.header = std::move(header);
    f.structure_error = std::move(first);
    return f;
}

} // namespace

core::Result<RawFile> open_raw_file(const core::OpenRequest& request) {
    auto source = request.fs->open(request.path);
    if (!source) return core::fail(core::error::io_error(request.path, source.error()));
    auto length = (*source)->len();
    if (!length) return core::fail(core::error::io_error(request.path, length.error()));
    auto full = full_parse(request, *source, *length);
    if (full) return full;
    const auto* corrupt_error = full.error().as<core::CorruptError>();
    if (!corrupt_error) return full;
    return header_only(request, *source, *length,
                       StructureError{corrupt_error->detail, corrupt_error->offset});
}

} // namespace tarnwhistle::thermo::layout
