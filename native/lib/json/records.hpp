#pragma once
// The whole JSON answers that the module returns, each a fresh text built by the record writers.

#include <string>
#include <string_view>
#include <vector>

#include "core/check.hpp"
#include "core/dataset.hpp"
#include "core/format.hpp"
#include "core/info_output.hpp"
#include "core/ls_entry.hpp"
#include "core/registry.hpp"
#include "core/spectrum.hpp"
#include "lib/json/check_report.hpp"
#include "lib/json/detect_output.hpp"
#include "lib/json/export_report.hpp"
#include "lib/json/info_output.hpp"
#include "lib/json/spectrum_meta.hpp"

namespace tarnwhistle::native::json {

std::string detect_output_text(std::string_view path, const core::FormatMatch& match,
                               std::string_view name);
// {"formats":[...]}: every format's descriptor in registry order.
std::string formats_text(const core::FormatRegistry& registry);
std::string info_output_text(const core::InfoOutput& info);
// {"file":…,"vendor":…,"provenance":…}: the info output, the vendor tree only when one was asked
// for (non-null), and the evidence map.
std::string full_text(const core::InfoOutput& info, const core::JsonValue* vendor,
                      const core::ProvenanceMap& provenance);
std::string entries_text(const std::vector<core::LsEntry>& entries);
std::string check_report_text(const core::CheckReport& report);
std::string provenance_text(const core::ProvenanceMap& map);
std::string export_report_text(const ExportReport& report);
std::string spectrum_meta_text(const core::Spectrum& spectrum);
std::string value_text(const core::JsonValue& value);

} // namespace tarnwhistle::native::json
