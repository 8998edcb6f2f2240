#pragma once
// Axon Text Files: the tab-separated export of a recording (signature line, two counts, quoted
// key=value records, column titles, one row per sample time). The text is kept whole with the
// offset of every row; rows are parsed when read.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/check.hpp"
#include "core/dataset.hpp"
#include "core/format.hpp"

namespace tarnwhistle::abf::atf {

struct AtfHeaderRecord {
    std::string key{};
    std::vector<std::string> values{};
};

struct AtfColumn {
    std::string title{};
    std::optional<std::string> unit{};
    std::uint64_t channel = 0;
    std::uint64_t sweep = 0;
};

struct AtfFile {
    std::string path{};
    std::string text{};
    std::string version{};
    std::uint64_t record_count = 0; // R
    std::uint64_t column_count = 0; // C
    std::vector<AtfHeaderRecord> header{};
    std::string time_title{};
    std::vector<AtfColumn> columns{};
    std::vector<std::string> channel_names{};
    std::vector<std::uint64_t> row_offsets{};
    std::vector<core::Finding> findings{};
    double time_scale = 1.0;
    std::uint64_t sweep_count = 0;
    double first_time = 0.0;
    double second_time = 0.0;
};

// Building blocks of the parse.
std::string unquote(std::string_view field);
std::optional<std::string> title_unit(std::string_view title);
std::vector<std::uint64_t> header_counts(std::string_view line);
// A decimal float (sign, digits with an optional point, exponent; inf/infinity/nan).
std::optional<double> parse_float(std::string_view text);

// Largest file read whole.
inline constexpr std::uint64_t kMaxBytes = 2'147'483'648ULL;

[[nodiscard]] core::Result<AtfFile> parse(const core::OpenRequest& request);
// The values of data row i (element 0 the time in the file's unit), unscaled.
[[nodiscard]] core::Result<std::vector<double>> read_row(const AtfFile& file, std::uint64_t row);

// Recognition from the head: a definite match, an extension-only one, or none (GenePix results
// files are left to their own format).
std::optional<core::FormatMatch> detect(std::span<const std::uint8_t> head, std::string_view name);

core::FormatDescriptor descriptor();
core::FormatPtr atf_format();

} // namespace tarnwhistle::abf::atf
