#pragma once
// Reading the scan filter of a scan listing from its JSON text: an object of the filter's fields
// (unknown names skipped, a field named twice refused, null the same as absent) or an array of
// them in declaration order, missing trailing elements absent.

#include <string>
#include <string_view>

#include "core/json/reader.hpp"
#include "core/spectrum.hpp"

namespace tarnwhistle::native::json {

[[nodiscard]] core::json::ParseResult<core::ScanFilter> read_scan_filter(std::string_view text);

// "scan filter: {fault} at line {line} column {column}".
std::string scan_filter_fault_message(const core::json::ParseError& fault);

// The JSON Schema of the scan filter.
std::string scan_filter_schema();

} // namespace tarnwhistle::native::json
