#include "blackrock/nev.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "blackrock/nsx.hpp"
#include "core/byte_cursor.hpp"
#include "core/source/lossy_utf8.hpp"
#include "core/text/single_byte.hpp"
#include "core/text/utf16.hpp"

namespace tarnwhistle::blackrock::nev {

namespace {

constexpr std::uint64_t kBasicHeader = 336;
constexpr std::uint64_t kMaxExtended = 1'048'576;

core::Error corrupt(std::string detail, std::optional<std::uint64_t> offset = std::nullopt) {
    return core::error::corrupt_error(nsx::kFormat, std::move(detail), offset);
}

template <class T> T load_or_zero(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return core::load<T>(bytes, offset, core::Endian::Little).value_or(T{});
}

std::string text_or_empty(std::span<const std::uint8_t> bytes, std::size_t offset,
                          std::size_t width) {
    if (offset >= bytes.size()) return {};
    return core::text::latin1_cstr_to_string(
        bytes.subspan(offset, std::min(width, bytes.size() - offset)));
}

using nsx::read_clamped;

std::uint64_t bytes_per_sample(const NevHeader& h, std::uint16_t electrode) {
    if ((h.flags & 1U) != 0) return 2;
    const auto it = h.electrodes.find(electrode);
    if (it == h.electrodes.end()) return 1;
    return it->second.bytes_per_sample == 0 ? 1 : it->second.bytes_per_sample;
}

} // namespace

std::uint64_t NevHeader::packet_count() const {
    if (file_length < header_length || packet_size == 0) return 0;
    return (file_length - header_length) / packet_size;
}

std::uint64_t NevHeader::waveform_room() const {
    const std::uint64_t head = major <= 2 ? 8 : 12;
    return packet_size > head ? packet_size - head : 0;
}

std::uint64_t samples_per_waveform(const NevHeader& h, std::uint16_t electrode) {
    const std::uint64_t n = h.waveform_room() / bytes_per_sample(h, electrode);
    const auto it = h.electrodes.find(electrode);
    if (it != h.electrodes.end() && it->second.spike_width && *it->second.spike_width != 0 &&
        *it->second.spike_width <= n) {
        return *it->second.spike_width;
    }
    return n;
}

std::uint64_t waveform_columns_uncapped(const NevHeader& h) {
    if (h.electrodes.empty())
        return (h.flags & 1U) != 0 ? h.waveform_room() / 2 : h.waveform_room();
    std::uint64_t most = 0;
    for (const auto& [id, electrode] : h.electrodes)
        most = std::max(most, samples_per_waveform(h, id));
    return most;
}

std::uint64_t waveform_columns(const NevHeader& h) {
    return std::min(waveform_columns_uncapped(h), kMaxWaveformColumns);
}

double spike_scale(const NevHeader& h, std::uint16_t electrode) {
    const auto it = h.electrodes.find(electrode);
    return it == h.electrodes.end() ? 1.0 : nsx::uv_per_count(it->second.digitization_factor);
}

std::uint64_t packets_per_block(const NevHeader& h) {
    return std::clamp<std::uint64_t>(kBlockBytes / std::max<std::uint64_t>(h.packet_size, 1), 1,
                                     65'536);
}

core::Result<NevHeader> parse_header(const core::Source& source, const std::string& name,
                                     std::uint64_t file_length) {
    TW_TRY(basic, read_clamped(source, name, file_length, 0, kBasicHeader));
    const std::string_view id =
        basic.size() >= 8 ? std::string_view(reinterpret_cast<const char*>(basic.data()), 8) : "";
    if (id != "NEURALEV" && id != "BREVENTS") {
        return core::fail(corrupt("no NEV signature (`NEURALEV`, `BREVENTS`) at byte 0", 0));
    }
    if (basic.size() < kBasicHeader) {
        return core::fail(corrupt(
            fmt::format("file ends inside the {}-byte basic header", kBasicHeader), file_length));
    }
    NevHeader h;
    h.file_length = file_length;
    h.signature = core::source::lossy_utf8(id);
    h.major = basic[8];
    h.minor = basic[9];
    h.flags = load_or_zero<std::uint16_t>(basic, 10);
    h.header_length = load_or_zero<std::uint32_t>(basic, 12);
    h.packet_size = load_or_zero<std::uint32_t>(basic, 16);
    h.timestamp_resolution = load_or_zero<std::uint32_t>(basic, 20);
    h.waveform_rate = load_or_zero<std::uint32_t>(basic, 24);
    h.time_origin = nsx::time_origin_text(basic, 28);
    h.application = text_or_empty(basic, 44, 32);
    h.comment = text_or_empty(basic, 76, 256);
    const std::uint32_t count = load_or_zero<std::uint32_t>(basic, 332);
    const std::uint64_t expected = kBasicHeader + 32 * static_cast<std::uint64_t>(count);
    if (expected != h.header_length) {
        h.findings.push_back({core::Severity::Warning, "header_length_mismatch",
                              fmt::format("header says {} bytes; 336 + 32 × {} extended headers "
                                          "= {}",
                                          h.header_length, count, expected),
                              std::nullopt});
    }
    if (h.packet_size < 8 || h.packet_size > 1'048'576) {
        return core::fail(
            corrupt(fmt::format("data packet size {} is not plausible", h.packet_size), 16));
    }
    const std::uint64_t visit = std::min<std::uint64_t>(count, kMaxExtended);
    TW_TRY(ext, read_clamped(source, name, file_length, kBasicHeader, visit * 32));
    const bool spike_width = h.major > 2 || (h.major == 2 && h.minor >= 3);
    for (std::uint64_t i = 0; i < visit; ++i) {
        const std::size_t o = static_cast<std::size_t>(32 * i);
        if (o + 8 > ext.size()) {
            h.findings.push_back({core::Severity::Error, "truncated",
                                  "the file ends inside the extended headers", kBasicHeader + o});
            break;
        }
        const std::span<const std::uint8_t> e = std::span<const std::uint8_t>(ext).subspan(
            o, std::min<std::size_t>(32, ext.size() - o));
        const std::string kind = text_or_empty(e, 0, 8);
        if (kind == "NEUEVWAV") {
            NevElectrode el;
            el.electrode_id = load_or_zero<std::uint16_t>(e, 8);
            el.connector = load_or_zero<std::uint8_t>(e, 10);
            el.pin = load_or_zero<std::uint8_t>(e, 11);
            el.digitization_factor = load_or_zero<std::uint16_t>(e, 12);
            el.energy_threshold = load_or_zero<std::uint16_t>(e, 14);
            el.high_threshold = load_or_zero<std::int16_t>(e, 16);
            el.low_threshold = load_or_zero<std::int16_t>(e, 18);
            el.sorted_units = load_or_zero<std::uint8_t>(e, 20);
            el.bytes_per_sample = load_or_zero<std::uint8_t>(e, 21);
            if (spike_width) el.spike_width = load_or_zero<std::uint16_t>(e, 22);
            h.electrodes.insert_or_assign(el.electrode_id, el);
        } else if (kind == "NEUEVLBL") {
            h.labels.insert_or_assign(load_or_zero<std::uint16_t>(e, 8), text_or_empty(e, 10, 16));
        } else if (kind == "DIGLABEL") {
            h.digital_labels.emplace_back(text_or_empty(e, 8, 16),
                                          load_or_zero<std::uint8_t>(e, 24));
        }
        h.extended.emplace_back(kind, kBasicHeader + o);
    }
    if (file_length < h.header_length) {
        h.findings.push_back(
            {core::Severity::Error, "truncated", "the file ends inside the headers", file_length});
    } else if (const std::uint64_t r = (file_length - h.header_length) % h.packet_size; r != 0) {
        h.findings.push_back(
            {core::Severity::Warning, "partial_packet",
             fmt::format("{} bytes after the last whole data packet are ignored", r),
             file_length - r});
    }
    return h;
}

core::Result<std::vector<NevPacket>> read_packets(const NevHeader& h, const core::Source& source,
                                                  const std::string& name, std::uint64_t first,
                                                  std::uint64_t count) {
    const std::uint64_t start = h.header_length + first * h.packet_size;
    TW_TRY(bytes, read_clamped(source, name, h.file_length, start, count * h.packet_size));
    const std::span<const std::uint8_t> all = bytes;
    const bool v3 = h.major >= 3;
    const std::size_t id_at = v3 ? 8 : 4;
    const std::size_t code_at = v3 ? 10 : 6;
    const std::size_t payload = v3 ? 12 : 8;
    std::vector<NevPacket> out;
    out.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t o = start + i * h.packet_size;
        const std::size_t base = static_cast<std::size_t>(i * h.packet_size);
        const std::size_t have = base < all.size() ? all.size() - base : 0;
        const auto p =
            all.subspan(std::min(base, all.size()),
                        std::min<std::size_t>(have, static_cast<std::size_t>(h.packet_size)));
        if (p.size() < code_at + 1) return core::fail(corrupt("data packet cut off", o));
        NevPacket packet;
        packet.timestamp =
            v3 ? load_or_zero<std::uint64_t>(p, 0) : load_or_zero<std::uint32_t>(p, 0);
        packet.id = load_or_zero<std::uint16_t>(p, id_at);
        packet.code = p[code_at];
        if (packet.id == 0) {
            if (const auto v = core::load<std::uint16_t>(p, payload, core::Endian::Little)) {
                packet.digital = *v;
            }
        } else if (packet.id == 0xFFFF) {
            const std::size_t text_at = payload + 4;
            if (p.size() < h.packet_size || text_at > p.size()) {
                return core::fail(corrupt("data packet cut off", o));
            }
            const auto text = p.subspan(text_at);
            if (packet.code == 1) {
                packet.comment = core::text::decode_utf16z(text);
            } else {
                packet.comment = core::text::latin1_cstr_to_string(text);
            }
        } else if (packet.id < 0x8000) {
            const std::uint64_t n = samples_per_waveform(h, packet.id);
            const std::uint64_t b = bytes_per_sample(h, packet.id);
            const std::uint64_t keep = std::min(n, kMaxWaveformColumns);
            if (payload + n * b > p.size()) return core::fail(corrupt("data packet cut off", o));
            packet.samples.reserve(static_cast<std::size_t>(keep));
            for (std::uint64_t k = 0; k < keep; ++k) {
                const std::size_t at = payload + static_cast<std::size_t>(k * b);
                std::int32_t v = 0;
                if (b == 1) {
                    v = static_cast<std::int8_t>(p[at]);
                } else if (b == 2) {
                    v = load_or_zero<std::int16_t>(p, at);
                } else {
                    v = load_or_zero<std::int32_t>(p, at);
                }
                packet.samples.push_back(v);
            }
        }
        out.push_back(std::move(packet));
    }
    return out;
}

} // namespace tarnwhistle::blackrock::nev
