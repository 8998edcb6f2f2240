#pragma once
// The `panalytical-xrdml` format: XRDML documents of Malvern Panalytical diffractometers, one
// trace per 1-D scan.

#include "core/format.hpp"
#include "core/trace_table_dataset.hpp"

namespace tarnwhistle::xrd::xrdml {

core::FormatPtr xrdml_format();
// The data-set contents of a whole document.
[[nodiscard]] core::Result<core::TraceTableContent> parse(std::string_view bytes);
// Numbers separated by white space; none when one token does not read.
std::optional<std::vector<double>> parse_number_list(std::string_view text);

} // namespace tarnwhistle::xrd::xrdml
