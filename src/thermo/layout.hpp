#pragma once
// The structures of a .raw file that the open reads, and the parsed file itself.
//
// File order: file header (1,356 bytes at 0), sequence row, sequence tail, info block with the
// controller table, [instrument-method container], the mass spectrometer's run header (its
// `streams` give every other address), instrument id and instrument-log column header, error log,
// segment/event table and scan-parameter column header, scan index, scan events, per-scan
// parameter records, and the scan data packets.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/check.hpp"
#include "core/json/value.hpp"
#include "core/result.hpp"
#include "core/source/fs.hpp"
#include "thermo/bytes.hpp"
#include "thermo/event.hpp"

namespace tarnwhistle::thermo::layout {

inline constexpr std::uint64_t kFileHeaderSize = 1356;
inline constexpr std::uint64_t kHeadReadCap = 4 * 1024 * 1024;
inline constexpr std::uint64_t kSpanCap = 268'435'456;

struct AuditStamp {
    std::uint64_t time = 0; // Windows file time, 0 for none
    std::string account;
    std::string account_2;
    std::uint32_t stamp_value = 0;
};

struct FileHeader {
    std::array<std::uint32_t, 4> header_words{};
    std::uint32_t file_version = 0;
    AuditStamp created; // its stamp_value is the header checksum
    AuditStamp modified;
    std::uint32_t header_value = 0;
    std::string header_text;
};

struct SequenceRow {
    std::uint32_t injection_words[2] = {0, 0};
    std::uint32_t row_number = 0;
    std::string vial_label;
    double injection_volume = 0, sample_weight = 0, sample_volume = 0, internal_standard_amount = 0,
           dilution_factor = 0;
    // 1 sample name, 2 sample id, 3 comment, 9 instrument method, 11 original file name.
    std::vector<std::string> texts;
    std::uint32_t row_value = 0;
};

struct SequenceTail {
    std::array<std::uint32_t, 6> numbers{};
    std::string tray_description;
};

struct ControllerEntry {
    std::uint32_t controller_type = 0; // 0 is the mass spectrometer
    std::uint32_t controller_number = 0;
    std::uint64_t run_header_address = 0;
};

struct RawInfoBlock {
    std::uint32_t method_file_present = 0;
    std::array<std::uint16_t, 8> utc_time{};
    std::uint64_t data_address = 0;
    std::uint32_t controller_count = 0;
    std::vector<ControllerEntry> controllers;
    std::vector<std::string> label_headings;
    std::string computer_name;
    std::uint64_t texts_end = 0; // absolute offset after the sixth text
};

struct Streams {
    std::uint64_t scan_index = 0, scan_data = 0, instrument_log = 0, error_log = 0, scan_events = 0,
                  scan_parameters = 0;
};

struct RunHeader {
    std::uint64_t address = 0;
    std::uint64_t length = 0;
    std::uint32_t sample_words[2] = {0, 0};
    std::uint32_t first_scan = 0, last_scan = 0;
    std::uint32_t instrument_log_count = 0, error_log_count = 0;
    double max_total_ion_current = 0, low_mz = 0, high_mz = 0, start_time_min = 0, end_time_min = 0;
    std::array<std::string, 3> sample_texts{};
    std::array<std::string, 13> device_files{};
    double run_values[2] = {0, 0};
    Streams streams;
    std::uint32_t scan_event_count = 0, scan_parameter_count = 0, segment_count = 0;
    std::uint64_t own_address = 0;
    std::uint32_t display_words[2] = {0, 0};
};

struct InstrumentId {
    std::uint32_t id_words[3] = {0, 0, 0};
    std::array<std::string, 4> texts{}; // model, second model text, serial number, software version
    std::array<std::string, 4> labels{};
};

struct ScanIndexEntry {
    std::uint64_t packet_offset = 0; // relative to the scan-data address
    std::uint32_t position = 0;
    std::uint16_t event = 0, segment = 0;
    std::uint32_t index_word = 0;
    std::uint32_t packet_type = 0; // 15 peak list, 24 window records, else standard
    std::uint32_t packet_size = 0;
    double start_time_min = 0, total_ion_current = 0, base_peak_intensity = 0, base_peak_mz = 0,
           low_mz = 0, high_mz = 0;
};

struct RecordColumn {
    std::string label;
    std::uint32_t kind = 0; // 0..13
    std::uint32_t width = 0;
};

struct RecordColumns {
    std::vector<RecordColumn> columns;
    std::uint64_t offset = 0;
};

using Record = std::vector<std::pair<std::string, core::json::Value>>;

struct ErrorLogEntry {
    float time_min = 0;
    std::string message;
};

struct StructureError {
    std::string detail;
    std::optional<std::uint64_t> offset;
};

struct RawFile {
    std::string path;
    core::FsPtr fs;
    core::SourcePtr source; // the source opened at open: later reads never reopen by name
    std::uint64_t file_length = 0;
    std::optional<StructureError> structure_error;
    FileHeader header;
    SequenceRow sequence_row;
    SequenceTail sequence_tail;
    RawInfoBlock info_block;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> method_region;
    RunHeader run_header;
    std::optional<InstrumentId> instrument_id;
    std::optional<RecordColumns> instrument_log_columns;
    std::uint32_t error_log_lead_value = 0;
    std::vector<ErrorLogEntry> error_log;
    std::optional<event::MethodTable> method_table;
    std::optional<RecordColumns> scan_parameter_columns;
    std::vector<ScanIndexEntry> scan_index;
    std::vector<event::EventPtr> scan_events;
    bool events_from_method_table = false;
    std::uint64_t scan_events_end = 0;
    std::uint64_t ion_trap_fixups = 0;
    std::vector<core::Finding> findings;
};

[[nodiscard]] core::Result<FileHeader> parse_file_header(bytes::RawCursor& c);
[[nodiscard]] core::Result<SequenceRow> parse_sequence_row(bytes::RawCursor& c,
                                                           std::uint32_t version);
[[nodiscard]] core::Result<SequenceTail> parse_sequence_tail(bytes::RawCursor& c);
[[nodiscard]] core::Result<RawInfoBlock> parse_info_block(bytes::RawCursor& c,
                                                          std::uint32_t version);
std::uint64_t main_run_header_address(const RawInfoBlock& block);

std::uint64_t run_header_size(std::uint32_t version);
[[nodiscard]] core::Result<RunHeader> decode_run_header(bytes::RawCursor& c, std::uint32_t version);
[[nodiscard]] core::Result<InstrumentId> decode_instrument_id(bytes::RawCursor& c);
std::uint64_t scan_count(const RunHeader& header);
std::uint64_t index_row_size(std::uint32_t version);
[[nodiscard]] core::Result<ScanIndexEntry> decode_index_row(bytes::RawCursor& c,
                                                            std::uint32_t version);

[[nodiscard]] core::Result<RecordColumns> read_record_columns(bytes::RawCursor& c);
std::optional<std::uint64_t> record_width(const RecordColumns& columns);
[[nodiscard]] core::Result<Record> decode_record(const RecordColumns& columns, bytes::RawCursor& c);
// Stored label (trailing colons dropped) equals name, ASCII letters compared without case.
bool match_record_label(std::string_view stored, std::string_view name);

// The whole open, with the header-only retry.
[[nodiscard]] core::Result<RawFile> open_raw_file(const core::OpenRequest& request);

// The parameter record of one scan; empty without scan-parameter columns.
[[nodiscard]] core::Result<Record> scan_parameters(const RawFile& file, std::uint64_t index);

bool is_validated_version(std::uint32_t version);

} // namespace tarnwhistle::thermo::layout
