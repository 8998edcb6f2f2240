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
#include "core/zip/archive.hpp"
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

// RASX archives: one profile text per scan, each paired with its measurement conditions.
core::FormatPtr rasx_format();
[[nodiscard]] core::Result<core::DatasetPtr> open_rasx(const core::OpenRequest& request,
                                                       const core::FormatDescriptor& descriptor);
[[nodiscard]] core::Result<core::TraceTableContent>
parse_rasx(const core::zip::ZipArchive& archive);
// The index of the first profile member at or after `from`, in archive order.
std::optional<std::size_t> next_profile_member(const std::vector<core::zip::ZipMember>& members,
                                               std::size_t from);
bool is_profile_member(std::string_view name);
// Profile order: folder number, then file number, then the name's bytes.
bool member_order(std::string_view a, std::string_view b);
// The value of the ASCII digits ending the text; the largest value when there are none or they
// do not fit.
std::uint64_t trailing_number(std::string_view text);

} // namespace tarnwhistle::xrd::rigaku
