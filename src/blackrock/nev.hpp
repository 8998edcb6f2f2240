#pragma once
// Blackrock NEV event files: the basic and extended headers, and the fixed-size data packets
// (digital and serial input, spikes with their waveforms, comments, other kinds).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/check.hpp"
#include "core/result.hpp"
#include "core/source/source.hpp"

namespace tarnwhistle::blackrock::nev {

struct NevElectrode {
    std::uint16_t electrode_id = 0;
    std::uint8_t connector = 0;
    std::uint8_t pin = 0;
    std::uint16_t digitization_factor = 0; // nV per count
    std::uint16_t energy_threshold = 0;
    std::int16_t high_threshold = 0;
    std::int16_t low_threshold = 0;
    std::uint8_t sorted_units = 0;
    std::uint8_t bytes_per_sample = 0;
    std::optional<std::uint16_t> spike_width{};
};

struct NevHeader {
    std::string signature{};
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::uint16_t flags = 0;
    std::uint64_t header_length = 0;
    std::uint64_t packet_size = 0;
    std::uint32_t timestamp_resolution = 0;
    std::uint32_t waveform_rate = 0;
    std::optional<std::string> time_origin{};
    std::string application{};
    std::string comment{};
    std::vector<std::pair<std::string, std::uint64_t>> extended{}; // (id, offset)
    std::map<std::uint16_t, NevElectrode> electrodes{};
    std::map<std::uint16_t, std::string> labels{};
    std::vector<std::pair<std::string, std::uint8_t>> digital_labels{};
    std::vector<core::Finding> findings{};
    std::uint64_t file_length = 0;

    std::uint64_t packet_count() const;
    std::uint64_t waveform_room() const;
};

struct NevPacket {
    std::uint64_t timestamp = 0;
    std::uint16_t id = 0;
    std::uint8_t code = 0;
    std::optional<std::uint16_t> digital{};
    std::vector<std::int32_t> samples{};
    std::optional<std::string> comment{};
};

[[nodiscard]] core::Result<NevHeader>
parse_header(const core::Source& source, const std::string& name, std::uint64_t file_length);

std::uint64_t samples_per_waveform(const NevHeader& header, std::uint16_t electrode);
// Waveform columns of the packet table, capped (see kMaxWaveformColumns).
std::uint64_t waveform_columns(const NevHeader& header);
// The same before the cap, to tell whether it applied.
std::uint64_t waveform_columns_uncapped(const NevHeader& header);
// A spike's scale: µV per count of its electrode, 1 without a waveform header.
double spike_scale(const NevHeader& header, std::uint16_t electrode);

// Packets [first, first + count) in file order (the caller keeps them below the packet count).
[[nodiscard]] core::Result<std::vector<NevPacket>>
read_packets(const NevHeader& header, const core::Source& source, const std::string& name,
             std::uint64_t first, std::uint64_t count);

// Packet sizes go up to 1 MiB, so the waveform columns of the packet table are capped here; longer
// waveforms show their first samples, and info says so.
inline constexpr std::uint64_t kMaxWaveformColumns = 1024;
// Packets read at once are bounded by bytes, whatever their size.
inline constexpr std::uint64_t kBlockBytes = 8 << 20;
// Packets per block of a walk over the whole file.
std::uint64_t packets_per_block(const NevHeader& header);

} // namespace tarnwhistle::blackrock::nev
