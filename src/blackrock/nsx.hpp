#pragma once
// Blackrock NSx continuous-signal files (spec 2.1 "NEURALSG", 2.2/2.3 "NEURALCD", 3.0
// "BRSMPGRP"): the header, the channels with their scaling, the index of the data packets and
// the sweeps built from them. No sample is read here.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/check.hpp"
#include "core/result.hpp"
#include "core/source/source.hpp"

namespace tarnwhistle::blackrock::nsx {

inline constexpr std::string_view kFormat = "blackrock";

enum class NsxVariant : std::uint8_t { Spec21, Spec22, Spec30 };

// "2.1", "2.2/2.3", "3.0".
std::string_view variant_text(NsxVariant variant);

struct NsxFilter {
    std::uint32_t corner_mhz = 0;
    std::uint32_t order = 0;
    std::uint16_t type = 0;
};

struct NsxChannel {
    std::uint32_t index = 0;
    std::uint16_t electrode_id = 0;
    std::string label{};
    std::string units{};
    std::optional<std::uint8_t> connector{};
    std::optional<std::uint8_t> pin{};
    std::optional<std::int16_t> min_digital{};
    std::optional<std::int16_t> max_digital{};
    std::optional<std::int16_t> min_analog{};
    std::optional<std::int16_t> max_analog{};
    std::optional<NsxFilter> highpass{};
    std::optional<NsxFilter> lowpass{};
    double scale = 1.0; // physical = raw × scale + offset
    double offset = 0.0;
};

struct NsxPacket {
    std::uint64_t header_offset = 0;
    std::uint64_t data_offset = 0;
    std::uint64_t timestamp = 0;
    std::uint64_t sample_count = 0; // frames the file really holds
};

struct NsxSweep {
    std::uint64_t first_packet = 0;
    std::uint64_t packet_count = 0;
    std::uint64_t sample_count = 0;
    std::uint64_t start_timestamp = 0;
};

// The digitisation factors (nV per count) of a spec 2.1 file's companion .nev, by electrode.
struct NevScaling {
    std::string name{};
    std::map<std::uint16_t, std::uint16_t> factors{};
};

struct NsxFile {
    NsxVariant variant = NsxVariant::Spec21;
    bool has_version = false;
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::string label{};
    std::string comment{};
    std::uint32_t period = 0;
    std::uint32_t timestamp_resolution = 30000;
    std::optional<std::string> time_origin{};
    std::vector<NsxChannel> channels{};
    std::uint64_t data_offset = 0;
    std::uint64_t file_size = 0;
    std::vector<NsxPacket> packets{};
    std::vector<NsxSweep> sweeps{};
    std::optional<std::uint64_t> ptp_stride{};
    std::uint64_t ptp_packet_count = 0;
    bool timestamps_probed = false;
    std::optional<std::string> scaling_source{};
    std::vector<core::Finding> findings{};
};

[[nodiscard]] core::Result<NsxFile> parse(const core::Source& source, const std::string& name,
                                          std::uint64_t file_size,
                                          const std::optional<NevScaling>& companion,
                                          bool full_scan);

// min(length, file_size − offset) bytes at `offset` in one exact read (none past the end); a
// failed read is the I/O error naming the file.
[[nodiscard]] core::Result<std::vector<std::uint8_t>>
read_clamped(const core::Source& source, const std::string& name, std::uint64_t file_size,
             std::uint64_t offset, std::uint64_t length);

// YYYY-MM-DDTHH:MM:SS.mmmZ of the 16-byte SYSTEMTIME at `offset`; none when out of range.
std::optional<std::string> time_origin_text(std::span<const std::uint8_t> header,
                                            std::size_t offset);
// "chan{id}" up to 128, "ainp{id - 128}" above.
std::string channel_name_2_1(std::uint32_t electrode_id);
// µV per count of a stored digitisation factor (21516 stands for 152.592547 nV per count).
double uv_per_count(std::uint16_t factor);

// Most packets (and sweeps of one-sample packets) listed.
inline constexpr std::uint64_t kMaxListed = 10'000'000;
// Bytes read at once when packets are walked or samples read.
inline constexpr std::uint64_t kBlockBytes = 8 << 20;

} // namespace tarnwhistle::blackrock::nsx
