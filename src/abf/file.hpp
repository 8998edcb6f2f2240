#pragma once
// The parsed Axon Binary Format file (ABF 1 with its 2048- or 6144-byte header, ABF 2 with its
// section map): header facts, channels with their scaling, DAC outputs with their epoch tables,
// the sweep layout of the data block, synch array, tags and what parsing found wrong. Samples are
// not read here; the record says where they lie.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/check.hpp"
#include "core/result.hpp"
#include "core/source/fs.hpp"

namespace tarnwhistle::abf::file {

enum class Generation : std::uint8_t { Abf1, Abf2 };

enum class OperationMode : std::uint8_t {
    EventVariableLength = 1,
    EventFixedLength = 2,
    GapFree = 3,
    HighSpeedOscilloscope = 4,
    Episodic = 5,
    Unknown = 0,
};

enum class SampleFormat : std::uint8_t { Int16, Float32 };

enum class EpochKind : std::uint8_t {
    Off,
    Step,
    Ramp,
    PulseTrain,
    TriangleTrain,
    CosineTrain,
    BiphasicTrain,
    Unknown
};

// "event-variable-length" … "episodic", "unknown".
std::string_view mode_text(OperationMode mode);
// "off", "step", "ramp", "pulse-train", … "unknown".
std::string_view epoch_kind_text(EpochKind kind);
EpochKind epoch_kind_of(std::int16_t code);

struct AbfSweep {
    std::optional<double> start_s{}; // seconds from the start of the recording
    std::uint64_t first_frame = 0;   // frames before the sweep's first one
    std::uint64_t frames = 0;        // samples per channel
};

struct AbfTelegraph {
    bool enabled = false;
    std::uint16_t instrument = 0;
    float additional_gain = 1.0F;
    float filter = 0.0F;
    float membrane_capacitance = 0.0F;
    std::int16_t clamp_mode = 0;
};

struct AbfInputChannel {
    std::uint32_t position = 0; // acquisition order
    std::int16_t adc_number = 0;
    std::string name{};
    std::string unit{};
    float programmable_gain = 1.0F;
    float instrument_scale = 1.0F;
    float instrument_offset = 0.0F;
    float signal_gain = 1.0F;
    float signal_offset = 0.0F;
    std::optional<float> lowpass_hz{};
    std::optional<float> highpass_hz{};
    std::optional<AbfTelegraph> telegraph{};
    double scale = 1.0; // physical = raw × scale + offset
    double offset = 0.0;
};

struct AbfEpoch {
    EpochKind kind = EpochKind::Off;
    std::int16_t kind_code = 0;
    std::uint32_t number = 0;
    float level = 0.0F;        // first sweep
    float level_step = 0.0F;   // added per sweep
    std::int32_t duration = 0; // samples per channel, first sweep
    std::int32_t duration_step = 0;
    std::optional<std::int32_t> pulse_period{};
    std::optional<std::int32_t> pulse_width{};
};

struct AbfOutput {
    std::uint32_t number = 0; // DAC number
    std::string name{};
    std::string unit{};
    float holding_level = 0.0F;
    std::int16_t waveform_source = 0; // 0 none, 1 epoch table, else a stimulus file
    bool waveform_enabled = false;
    bool carry_over_level = false;
    bool conditioning_train = false;
    std::optional<std::string> stimulus_file{};
    std::vector<AbfEpoch> epochs{};
};

struct AbfTag {
    std::string comment{};
    double time_s = 0.0;
    std::int32_t raw_time = 0;
    std::int16_t kind_code = 0;
};

struct AbfSection {
    std::string name{};
    std::uint64_t entry_count = 0;
    std::uint64_t offset = 0;
    std::uint64_t byte_len = 0;
    std::uint32_t block = 0;
    std::uint32_t entry_size = 0;
};

struct SynchEntry {
    std::int32_t start = 0;
    std::int32_t length = 0;
};

struct DigitalOutput {
    std::uint32_t epoch = 0;
    std::int16_t value = 0;
};

struct AbfFile {
    Generation generation = Generation::Abf1;
    std::string version_text{};
    OperationMode mode = OperationMode::Unknown;
    std::int32_t mode_code = 0;
    SampleFormat sample_format = SampleFormat::Int16;
    std::uint64_t file_length = 0;
    std::uint64_t header_length = 0;
    std::uint64_t data_start = 0;
    std::uint64_t sample_count = 0; // as declared, all channels together
    std::int64_t declared_sweeps = 0;
    double sample_interval_us = 0.0; // per channel
    double sample_rate_hz = 0.0;     // per channel; 0 when the interval is not positive
    std::optional<double> sweep_interval_s{};
    float adc_range_v = 0.0F;
    std::int32_t adc_resolution = 0;
    float synch_time_unit_us = 0.0F;
    std::optional<std::int16_t> experiment_type{};
    std::optional<std::int16_t> digitizer_type{};
    bool has_user_list = false;
    bool alternating_outputs = false;
    std::vector<AbfInputChannel> channels{};
    std::vector<AbfOutput> outputs{};
    std::vector<DigitalOutput> digital_outputs{};
    std::vector<AbfSweep> sweeps{};
    std::vector<SynchEntry> synch_array{};
    std::vector<AbfTag> tags{};
    std::vector<AbfSection> sections{};
    std::vector<std::string> strings{};
    std::vector<core::Finding> findings{};
    std::optional<std::string> creator{};
    std::optional<std::string> creator_version{};
    std::optional<std::string> protocol_path{};
    std::optional<std::string> comment{};
    std::optional<std::string> recorded_at{};
    std::optional<std::string> guid{};

    std::uint64_t sample_size() const { return sample_format == SampleFormat::Int16 ? 2 : 4; }
    std::uint64_t frame_size() const { return sample_size() * channels.size(); }
};

// Parses the request's input; the source is released when parsing ends.
[[nodiscard]] core::Result<AbfFile> parse_abf(const core::OpenRequest& request);
// The same over an opened source shown as `name` in errors.
[[nodiscard]] core::Result<AbfFile> parse_source(const core::Source& source,
                                                 const std::string& name);

// The inputs of the sweep layout.
struct LayoutInput {
    std::uint64_t sample_count = 0;   // declared, all channels
    std::uint64_t frames_present = 0; // whole frames the file holds from the data start
    std::uint64_t channels = 0;
    std::uint64_t sweep_count = 1; // 1 for gap-free, else the declared count (at least 1)
    std::span<const SynchEntry> synch{};
    float synch_unit_us = 0.0F;
    std::optional<double> sweep_interval_s{};
    double sample_rate_hz = 0.0;
};

// Sweeps over the data block, listed only as far as the file holds frames, so that a damaged
// count cannot make the list longer than the data; warnings go to `findings`.
std::vector<AbfSweep> layout_sweeps(const LayoutInput& in, std::vector<core::Finding>& findings);

// YYYY-MM-DDTHH:MM:SS.mmm, or none for an invalid date.
std::optional<std::string> recording_datetime(std::int64_t date, std::int64_t ms_of_day);
// Registry-style GUID text; none for sixteen zero bytes.
std::optional<std::string> format_guid(std::span<const std::uint8_t> bytes);
// "IV steps" for a protocol path ending in "IV steps.pro"; none otherwise.
std::optional<std::string> protocol_name(const AbfFile& file);

} // namespace tarnwhistle::abf::file
