#pragma once
// Rigaku RAS text files, and the pieces of them the RASX archive reader shares: the data-row
// parser, the scan builder, the header facts and the timestamp rule.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/format.hpp"
#include "core/trace_table_dataset.hpp"
#include "xrd/common.hpp"

namespace tarnwhistle::xrd::rigaku {

// The header of one block: keys in ascending byte order; a repeated key keeps its last value.
using RasHeader = std::map<std::string, std::string>;

struct RasRow {
    double position = 0;
    double intensity = 0;
    double attenuation = 1;
};

core::FormatPtr ras_format();
[[nodiscard]] core::Result<core::TraceTableContent> parse_ras(std::string_view bytes);

// One data line: no row for a line without numbers. `label` starts the error messages ("RAS",
// "RASX profile") and chooses their format id.
[[nodiscard]] core::Result<std::optional<RasRow>> parse_data_row(std::string_view line,
                                                                 std::string_view label);
std::optional<double> header_number(const RasHeader& header, std::string_view key);
void note_commented_rows(std::size_t block, std::size_t count, std::vector<core::Finding>& findings,
                         core::VariantFeatures& variants);
common::XrdScan build_scan(const RasHeader& header, std::vector<RasRow> rows, std::size_t block,
                           std::vector<core::Finding>& findings, core::VariantFeatures& variants);
void apply_header_facts(core::Experiment& e, const RasHeader& header, std::string_view label);
std::optional<std::string> normalize_timestamp(std::string_view text);
std::vector<std::string_view> split_date_fields(std::string_view text);
core::JsonValue header_object(const RasHeader& header);

} // namespace tarnwhistle::xrd::rigaku
