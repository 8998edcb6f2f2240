#pragma once
// Reads the options of the qPCR analysis: the fourteen query keys (filters, Cq computation,
// relative quantification, standard curves) and, for analyze_json, the record limit.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "qpcr/report.hpp"

namespace tarnwhistle::native::json {

struct QpcrOptions {
    qpcr::report::QpcrReportRequest query{}; // max_records left absent
    std::optional<std::uint64_t> max_records{};
};

// The names a qPCR options object may hold, sorted; `max_records` only for analyze_json.
const std::vector<std::string>& qpcr_option_names(bool with_max_records);

// The name check, then the values: "`{kind}` has no option …" or "`{kind}` options: {detail}".
[[nodiscard]] core::Result<QpcrOptions>
read_qpcr_options(std::string_view kind, const core::json::Object& options, bool with_max_records);

} // namespace tarnwhistle::native::json
