#pragma once
// Scan data packets: the bare peak lists of GC ion traps (type 15), the window records of SRM
// scans (type 24), and the standard packet of every other scan (header, mass ranges, profile
// chunks, centroid segments, per-peak flag words).

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "thermo/layout.hpp"

namespace tarnwhistle::thermo::packet {

struct CentroidPeak {
    double mz = 0;
    float intensity = 0;
};

struct PacketHeader {
    std::uint32_t range_count = 0;
    std::uint32_t profile_words = 0;
    std::uint32_t centroid_words = 0;
    std::uint32_t layout_flags = 0; // bit 7: profile chunks carry an m/z offset
    std::uint32_t flag_word_count = 0;
    std::uint32_t skipped_words[3] = {0, 0, 0};
    float first_range_low = 0, first_range_high = 0;
};

struct ProfileChunk {
    std::uint32_t first_bin = 0;
    float mz_offset = 0;
    std::vector<float> intensities;
};

struct ProfileBlock {
    double base = 0, step = 0;
    std::uint32_t bin_count = 0;
    std::vector<ProfileChunk> chunks;
};

struct WindowRecord {
    std::uint32_t word_a = 0, word_b = 0;
    std::uint64_t peak_offset = 0; // relative to the scan-data address
    std::uint32_t word_c = 0, word_d = 0, word_e = 0;
};

struct WindowBlock {
    std::uint32_t lead_word = 0;
    std::vector<WindowRecord> records;
    std::uint64_t trailer[2] = {0, 0};
    std::uint32_t peak_byte_count = 0;
    std::uint32_t trailing_word = 0;
};

struct ScanPacket {
    std::vector<CentroidPeak> centroids;
    std::vector<std::uint32_t> peak_flag_words; // bits 20/21: reference or background ion
    std::vector<std::pair<float, float>> mass_ranges;
    std::vector<std::uint8_t> peak_flag_bytes;
    std::optional<ProfileBlock> profile;
    std::optional<WindowBlock> windows;
    PacketHeader header;
};

std::uint64_t packet_byte_size(const layout::ScanIndexEntry& row);

// Decodes the packet of scan `index` (below the number of index rows).
[[nodiscard]] core::Result<ScanPacket> decode_scan_packet(const layout::RawFile& file,
                                                          std::uint64_t index);

// The decoders over bytes already read; `abs` is the packet's absolute offset and `scan` the scan
// number used in messages.
[[nodiscard]] core::Result<ScanPacket>
decode_standard_packet(std::span<const std::uint8_t> data, std::uint64_t abs, std::uint64_t scan);
[[nodiscard]] ScanPacket decode_peak_list(std::span<const std::uint8_t> data);

} // namespace tarnwhistle::thermo::packet
