#pragma once
// The `bruker-raw` format: binary scan files of Bruker diffractometers in the RAW1.01
// (DIFFRACplus) and RAW4.00 (DIFFRAC.SUITE) layouts; the older RAW and RAW2 versions are
// recognised only to be refused by name.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/format.hpp"
#include "core/trace_table_dataset.hpp"
#include "xrd/common.hpp"

namespace tarnwhistle::xrd::raw {

// One measurement range as either layout's parser finds it.
struct RawRange {
    std::string scan_type{};
    std::optional<std::string> scanned_drive{};
    double start = 0;
    double step = 0;
    std::uint64_t points = 0;
    std::uint64_t record_size = 0;
    std::uint64_t data_offset = 0;
    core::ExtraMap entries{};
    bool measured_two_theta = false;
};

using Bytes = std::span<const std::uint8_t>;

core::FormatPtr raw_format();
// The data-set contents of a whole file.
[[nodiscard]] core::Result<core::TraceTableContent> parse(Bytes bytes);
[[nodiscard]] core::Result<std::vector<RawRange>> parse_raw1(Bytes bytes, core::Experiment& e,
                                                             core::json::Object& header);
[[nodiscard]] core::Result<std::vector<RawRange>> parse_raw4(Bytes bytes, core::Experiment& e,
                                                             core::json::Object& header);
// Local time "YYYY-MM-DDTHH:MM:SS" (or the date alone) from month/day/year and h:m:s texts.
std::optional<std::string> parse_date_time(std::string_view date, std::string_view time);
// A fixed-width text field: up to the first NUL, UTF-8 or else Latin-1, trimmed.
[[nodiscard]] core::Result<std::string> read_text(Bytes bytes, std::uint64_t offset,
                                                  std::uint64_t width);

// Bounds-checked little-endian reads; past the end they fail with the file's length named.
[[nodiscard]] core::Result<std::uint32_t> read_u32(Bytes bytes, std::uint64_t offset);
[[nodiscard]] core::Result<double> read_f32(Bytes bytes, std::uint64_t offset);
[[nodiscard]] core::Result<double> read_f64(Bytes bytes, std::uint64_t offset);
[[nodiscard]] core::Result<Bytes> read_slice(Bytes bytes, std::uint64_t offset, std::uint64_t n);

} // namespace tarnwhistle::xrd::raw
