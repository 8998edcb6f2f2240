#pragma once
// The binary header at the start of every ChemStation signal file (.ch chromatograms, .uv
// diode-array spectra, .ms mass spectra). A length byte at offset 0 and up to three ASCII digits
// name the version, which decides the field layout, the body encoding and the text encoding
// (8-bit texts below version 100, UTF-16LE from 100). Header numbers are big-endian.
//
// Layout of the fields read (offsets from the start of the file):
//   short table (8-bit texts): 4 file_type, 24 sample_name, 86 description, 148 operator,
//     178 acquired_text, 208 instrument_model, 218 separation, 228 method, 320 signal (.ms only),
//     580 units and 596 signal (not .ms)
//   long table (UTF-16 texts): 326 version, 347 file_type, 858 sample_name, 1880 operator,
//     2391 acquired_text, 2492 instrument_model, 2533 separation, 2574 method,
//     3089 instrument_name, 3093 units (.uv), 3601 software, 3802 software_revision,
//     4055 vial_text, 4172 units and 4213 signal (not .uv)
//   252 u16 sequence line, 254 u16 vial, 256 u16 replicate
//   264 u32 first 512-byte block of the body (266 u16 first word for .ms)
//   278 u32 record count (.uv, .ms; GC/MS files: 322 u16 little-endian)
//   282/286 first and last time in ms (i32 for 30/130, f32 for 81/179/181)
//   636 f64 offset, 644 f64 scale (30, 81); 3085 f64 scale (131); 4732 f64 scale (130/179/181)

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/extra_map.hpp"

namespace tarnwhistle::chrom {

enum class SignalKind : std::uint8_t { Signal = 0, Spectra = 1, MassSpectra = 2, Other = 3 };

enum class BodyEncoding : std::uint8_t {
    DeltaRecords = 0,
    SecondDifference = 1,
    Float64 = 2,
    SpectrumRecords = 3,
    MassSpectrumRecords = 4,
    NotDecoded = 5,
};

// The name used in outputs: "delta_records", "second_difference", ...
std::string_view encoding_name(BodyEncoding encoding);

struct HeaderString {
    std::string name{}; // empty for a text found by the scan between the known fields
    std::uint64_t position = 0;
    std::string text{};
};

struct ChemStationHeader {
    std::optional<double> first_time_ms{};
    std::optional<double> last_time_ms{};
    std::optional<std::uint32_t> declared_records{};
    std::string version{};
    std::vector<HeaderString> strings{}; // sorted by position
    std::optional<std::string> file_type{}, sample_name{}, description{}, operator_name{},
        acquired_text{}, acquired_at{}, instrument_model{}, separation{}, method{},
        instrument_name{}, software{}, software_revision{}, units{}, signal{};
    std::uint64_t header_len = 0; // where the body starts
    double scale = 1.0;
    double offset = 0.0;
    std::optional<std::uint16_t> vial{}, sequence_line{}, replicate{};
    SignalKind kind = SignalKind::Other;
    BodyEncoding encoding = BodyEncoding::NotDecoded;
};

// Rounds to 12 significant digits, halves away from zero; 0 and non-finite values unchanged.
double round12(double x);

// The digits after the length byte at offset 0, or nothing (no file-type test).
std::optional<std::string> version_text(std::span<const std::uint8_t> head);

namespace chemstation_header {

// The version text when the head is the head of a ChemStation signal file.
std::optional<std::string> sniff_version(std::span<const std::uint8_t> head);

// The header of a head; nothing when byte 0 does not start a version text. Fields beyond the
// head are absent.
std::optional<ChemStationHeader> parse(std::span<const std::uint8_t> head);

// The header as a JSON object for the vendor tree.
core::JsonValue vendor_tree(const ChemStationHeader& header);

// ISO 8601 text of a free-form acquisition date such as "14-Mar-19, 09:12:33 AM".
std::optional<std::string> parse_acquired_text(std::string_view text);

} // namespace chemstation_header

// The two numbers after `key` ("Sig=" or "Ref=") in a signal description; the second is NaN when
// missing.
std::optional<std::pair<double, double>> parse_signal_pair(std::string_view text,
                                                           std::string_view key);

// "YYYY-MM-DDThh:mm:ss" with an optional "+hh:mm" offset; nothing for out-of-range fields.
std::optional<std::string> format_timestamp(std::uint32_t year, std::uint32_t month,
                                            std::uint32_t day, std::uint32_t hour,
                                            std::uint32_t minute, std::uint32_t second,
                                            std::optional<std::int32_t> utc_offset_min);

} // namespace tarnwhistle::chrom
